// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include <util/platform.h>

#include "handed.h"
#include "list_change.h"
#include "list_state.h"
#include "now_playing.h"
#include "recovery.h"
#include "resume.h"
#include "tracks.h"
#include "walk.h"
#include "queue.h"
#include "../../bridge/handover.h"
#include "../../bridge/video.h"
#include "../../libvlc/libvlc_binding.h"

/* The worker's side of playback: every command and event, one at a time, turned into an input of
 * the playlist's state (list_state.h). Nothing else commands the players, so the order of a stop
 * and an error's move is the order they came in. The host runs signal handlers at once, and a
 * handler's call of a control posts a job that runs after this one. */

/* A stop, a restart or a new list queued after this job makes a move now pointless: what the
 * host asked for last acts at once, and the position never moves under a stop. An edit that keeps
 * the item playing goes on from wherever the move led. */
static bool superseded(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->queue_mutex);
	for (const job &j : ctx->jobs) {
		switch (j.kind) {
		case JOB_STOP:
		case JOB_RESTART:
			return true;
		case JOB_UPDATE:
			if (!j.update || !j.update->keep_playing_on_edit)
				return true;
			break;
		case JOB_DEACTIVATE:
			if (ctx->w.behavior == BEHAVIOR_STOP_RESTART)
				return true;
			break;
		default:
			break;
		}
	}
	return false;
}

static void item_taken(playlist_source *ctx, bool ended);

/* A move the user asked for: nothing happens when the walk has no such item. */
static void user_move(playlist_source *ctx, int step)
{
	if (superseded(ctx) || !walk_can_step(ctx, step))
		return;
	const bool prepared = walk_steps_to_prepared(ctx, step);
	list_apply(ctx, list_input::move, [&] { walk_step(ctx, step); });
	/* The prepared item opened already: the host hears of its start now. */
	if (prepared)
		item_taken(ctx, false);
}

/* True when the item at hand went on untouched (an edit that kept it playing). */
static bool carry_out_command(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	switch (j.kind) {
	case JOB_UPDATE:
		return playlist_apply_update(ctx, j.update);
	case JOB_ACTIVATE:
		w.active = true;
		if (w.behavior == BEHAVIOR_ALWAYS_PLAY)
			return false;
		list_apply(ctx, w.behavior == BEHAVIOR_PAUSE_UNPAUSE ? list_input::unhide : list_input::show);
		return false;
	case JOB_DEACTIVATE:
		w.active = false;
		if (w.behavior == BEHAVIOR_ALWAYS_PLAY)
			return false;
		/* Under pause/unpause not the toggle: hiding a source the user had paused leaves it
		 * paused. */
		list_apply(ctx, w.behavior == BEHAVIOR_STOP_RESTART ? list_input::hide_stop : list_input::pause);
		return false;
	case JOB_PLAY:
		recovery_rewatch(ctx);
		list_apply(ctx, list_input::play);
		return false;
	case JOB_PAUSE:
		/* A request to pause pauses; the toggle would start a source that is already paused. */
		recovery_rewatch(ctx);
		list_apply(ctx, list_input::pause);
		return false;
	case JOB_RESTART:
		if (superseded(ctx))
			return false;
		if (playlist_restart_refresh(ctx))
			return false;
		list_apply(ctx, list_input::restart);
		return false;
	case JOB_STOP:
		list_apply(ctx, list_input::stop);
		return false;
	case JOB_NEXT:
		user_move(ctx, 1);
		return false;
	case JOB_PREVIOUS:
		user_move(ctx, -1);
		return false;
	case JOB_SET_TIME:
		recovery_rewatch(ctx);
		vlc.libvlc_media_player_set_time(player_at_hand(ctx).player, j.value);
		publish_seek(ctx, j.value);
		handed_seek(ctx);
		return false;
	case JOB_PLAY_INDEX:
		if (j.value < 0 || (size_t)j.value >= w.entries.num || superseded(ctx))
			return false;
		list_apply(ctx, list_input::move, [&] { walk_start_at(ctx, (long)j.value); });
		return false;
	case JOB_SHUFFLE:
		playlist_shuffle_now(ctx);
		return false;
	default:
		return false;
	}
}

/* libVLC opens an item: the host hears of it; an item held at its start is paused here, by the
 * worker itself (the state says which). */
static void opening(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	w.openings++;
	w.item_length_ms = 0;
	player_at_hand(ctx).bridge.item = w.openings;
	host_media_started(ctx);
	/* The player left this item before the worker got here (a user's next): its pause would land
	 * on the item that plays now. */
	if (j.item_change != ctx->item_changes.load())
		return;
	list_apply(ctx, list_input::opened);
}

/* How long before the item at hand ends its next item is prepared, and how long before the
 * item's sound runs out the prepared one is started: libVLC takes about 31 ms from a held first
 * picture to its first sound (about 20 to its first picture). The worker's wake-up may come a
 * little early or late: its sound is joined on where the item before's ends (the bridge moves
 * its stamps by the difference). */
constexpr int64_t prepare_lead_ms = 1500;
constexpr int64_t start_lead_us = 31'000;

/* The walk may prepare the next item while the list plays on: a looping list that reads its
 * playlist afresh at the wrap does not know its next item ahead. */
static void prepare_next(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	if (!w.seamless || w.phase != list_phase::playing)
		return;
	const bool refreshes = w.settings && w.settings->refresh_on_restart && w.entries.num > 1;
	walk_prepare(ctx, !refreshes);
}

/* The walk took the prepared item, which opened long before: its start counts now. */
static void item_taken(playlist_source *ctx, bool ended)
{
	worker_state &w = ctx->w;
	/* Its length came while it was prepared, when the list was not at it. */
	const int64_t length = vlc.libvlc_media_player_get_length(player_at_hand(ctx).player);
	if (length > 0) {
		w.item_length_ms = length;
		publish_length(ctx, length);
	}
	w.openings++;
	if (ended)
		host_media_ended(ctx);
	host_media_started(ctx);
	handed_item_opened(ctx);
	recovery_on_opening(ctx, ctx->item_changes.load());
}

/* The item at hand ends and the next one, prepared, takes over: started a moment ago so that
 * its first sound is due now, or held at its first picture (the state says whether it starts).
 * `left_ended`: libVLC ended the item left. */
static void take_prepared(playlist_source *ctx, bool left_ended)
{
	walk_take_prepared(ctx, left_ended);
	item_taken(ctx, !ctx->w.loop);
	list_apply(ctx, list_input::took_prepared);
}

/* The item that plays ended: the walk goes on, into the items of a playlist file or to the next
 * item. An end of an item the player has left since, or from before a stop, moves nothing. */
static void end_reached(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	if (at_rest(w.phase) || j.item_change != ctx->item_changes.load())
		return;
	if (walk_has_prepared(ctx) && (w.phase == list_phase::playing || w.phase == list_phase::paused) &&
	    !superseded(ctx)) {
		take_prepared(ctx, true);
		return;
	}
	if (!w.loop)
		host_media_ended(ctx);
	if (superseded(ctx) || recovery_on_end(ctx))
		return;
	item_log_on_end(ctx);
	switch (walk_item_ended(ctx)) {
	case WALK_PLAYED_OUT:
		list_apply(ctx, list_input::played_out, {}, (uint64_t)j.value);
		return;
	case WALK_WRAPS:
		/* A looping list starting over by itself is a restart: read and shuffled afresh when
		 * the settings ask for it. */
		if (w.entries.num > 1 && playlist_restart_refresh(ctx))
			return;
		walk_wrap(ctx);
		break;
	case WALK_MOVED:
		break;
	}
	list_apply(ctx, list_input::walk_moved);
}

static bool of_item_at_hand(playlist_source *ctx, const job &j)
{
	return j.item_change == ctx->item_changes.load();
}

/* What follows an item the walk gave the player, after the job that gave it: the now-playing
 * file and a stored point's seek. */
static void observe_openings(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	if (w.observed == w.walk.given)
		return;
	w.observed = w.walk.given;
	playlist_now_playing_changed(ctx);
	resume_item_given(ctx);
}

void playback_carry_out(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	/* A report of a player whose item the list is not at says nothing of the list: only of the
	 * item it prepares or the one it leaves. */
	if (j.kind >= EVENT_OPENING && j.player != w.current_player) {
		walk_other_player(ctx, j.player, j.kind);
		return;
	}
	switch (j.kind) {
	case EVENT_OPENING:
		opening(ctx, j);
		if (of_item_at_hand(ctx, j))
			handed_item_opened(ctx);
		recovery_on_opening(ctx, j.item_change);
		break;
	case EVENT_PLAYING:
		/* What libVLC reported before a command that the worker has carried out since says
		 * nothing of the list now. */
		if (at_rest(w.phase) || !of_item_at_hand(ctx, j) || j.command != ctx->commands.load())
			break;
		/* An item that lacks the audio track asked for plays its first one. */
		tracks_fall_back_to_first_audio(player_at_hand(ctx).player);
		/* Only an opening goes on to playing here: a pause and a resume are the worker's own;
		 * libVLC reports playing while its input starts even when a pause of the worker's is on
		 * its way. */
		list_apply(ctx, list_input::plays);
		break;
	case EVENT_END:
		end_reached(ctx, j);
		break;
	case EVENT_ERROR:
		/* Of an item the player has left since: nothing to move on from. */
		if (of_item_at_hand(ctx, j))
			recovery_on_error(ctx);
		break;
	case EVENT_TIME:
		if (!of_item_at_hand(ctx, j))
			break;
		publish_time_report(ctx, j.value);
		recovery_on_time_changed(ctx, j.value);
		if (w.item_length_ms > 0 && w.item_length_ms - j.value <= prepare_lead_ms)
			prepare_next(ctx);
		break;
	case EVENT_LENGTH:
		if (!of_item_at_hand(ctx, j))
			break;
		w.item_length_ms = j.value;
		publish_length(ctx, j.value);
		break;
	case EVENT_PAUSED:
		/* The worker's own pauses set the state already. */
		break;
	case EVENT_DRAINED:
		/* The item's sound runs out at j.value: the next item starts so that its first sound is
		 * due there (prepared now if it was not yet: a short item). */
		if (!of_item_at_hand(ctx, j))
			break;
		prepare_next(ctx);
		walk_prepared_at(ctx, j.value - start_lead_us, j.value);
		break;
	case EVENT_TAGS:
		if (publish_tags(ctx, j.media, j.tags))
			playlist_now_playing_changed(ctx);
		break;
	case EVENT_BUFFERING:
		/* A cache that filled says nothing: the item plays once something of it flows. */
		if (of_item_at_hand(ctx, j) && j.value < 100 && list_apply(ctx, list_input::buffering))
			handed_buffering(ctx);
		break;
	case JOB_WAKE:
		break;
	default:
		/* A user's command forgets a point to go on from (resume.h). */
		resume_on_command(ctx, j);
		/* What an error or a watch asked for before an item change of the user's goes stale;
		 * not across an edit that left the item playing. */
		if (!carry_out_command(ctx, j) && j.kind != JOB_PLAY && j.kind != JOB_PAUSE && j.kind != JOB_SET_TIME)
			recovery_command_ran(ctx);
		break;
	}
	observe_openings(ctx);
	handed_observe(ctx);
	handed_follow_frames(ctx);
	if (j.requests)
		resolve_request(ctx, j.requests);
}

int64_t playback_deadline(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	if (w.phase == list_phase::ending)
		return w.clear_until_us;
	/* A paused list starts nothing. */
	return w.phase == list_phase::playing ? walk_prepared_start(ctx, w.play_and_pause) : 0;
}

void playback_on_time(playlist_source *ctx, int64_t now_us)
{
	worker_state &w = ctx->w;
	if (w.phase == list_phase::playing) {
		/* Under play-and-pause the next item waits at its first picture: it starts nothing. */
		const int64_t due = walk_prepared_start(ctx, w.play_and_pause);
		if (due && now_us >= due && !superseded(ctx))
			take_prepared(ctx, false);
		return;
	}
	if (w.phase != list_phase::ending)
		return;
	/* Looked at again at the next of the host's frames, which wake the worker meanwhile. */
	if (now_us < w.clear_until_us &&
	    !bridge_last_picture_shown(&player_at_hand(ctx).bridge, w.clear_displays_at_end, w.clear_end_ns))
		return;
	list_apply(ctx, list_input::picture_shown);
}
