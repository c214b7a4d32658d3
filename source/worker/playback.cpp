// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include <util/platform.h>

#include "list_change.h"
#include "now_playing.h"
#include "list_state.h"
#include "recovery.h"
#include "resume.h"
#include "tracks.h"
#include "walk.h"
#include "clock.h"
#include "queue.h"
#include "../../bridge/handover.h"
#include "../../bridge/video.h"
#include "../../libvlc/libvlc_binding.h"

/* The worker's side of playback: every command and event, one at a time. Nothing else commands
 * the players, so the order of a stop and an error's move is the order they came in. The host's
 * media calls and signals are made from here too; the host runs signal handlers at once, and a
 * handler's call of a control posts a job that runs after this one. */

static bool stopped_state(obs_media_state state)
{
	return state == OBS_MEDIA_STATE_NONE || state == OBS_MEDIA_STATE_STOPPED || state == OBS_MEDIA_STATE_ENDED ||
	       state == OBS_MEDIA_STATE_ERROR;
}

static bool running_state(obs_media_state state)
{
	return state == OBS_MEDIA_STATE_PLAYING || state == OBS_MEDIA_STATE_OPENING ||
	       state == OBS_MEDIA_STATE_BUFFERING;
}

/* A stop, a restart or a new list queued after this job makes a move now pointless: what the
 * host asked for last acts at once, and the position never moves under a stop. */
static bool superseded(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->queue_mutex);
	for (const job &j : ctx->jobs) {
		switch (j.kind) {
		case JOB_STOP:
		case JOB_RESTART:
		case JOB_UPDATE:
			return true;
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

/* The user's stop, or a hide under the stop/restart behaviour. */
static void stop_playback(playlist_source *ctx)
{
	walk_stop(ctx);
	list_clear_picture(ctx);
	playlist_now_playing_clear(ctx);
	ctx->w.keep_paused = false;
	list_set_state(ctx, OBS_MEDIA_STATE_STOPPED);
}

/* A move the user asked for; nonzero when there is no such item, and then nothing changed. */
template <typename Move> static void user_move(playlist_source *ctx, Move move)
{
	worker_state &w = ctx->w;
	if (superseded(ctx))
		return;
	w.holds_opening = false;
	w.stop_holds = false;
	w.keep_paused = false;
	/* The item moved to plays: from a stop or a pause it opens first. */
	const bool opens = stopped_state(w.state) || w.state == OBS_MEDIA_STATE_PAUSED;
	if (move() != 0)
		return;
	list_cancel_clear(ctx);
	if (opens)
		list_set_state(ctx, OBS_MEDIA_STATE_OPENING);
}

static void play(playlist_source *ctx, move_cause cause)
{
	worker_state &w = ctx->w;
	if (stopped_state(w.state)) {
		if (!w.entries.num)
			return;
		/* A list stopped, played out or failed starts over at its first entry. */
		list_cancel_clear(ctx);
		walk_play(ctx, cause, true);
		list_set_state(ctx, OBS_MEDIA_STATE_OPENING);
	} else if (w.state == OBS_MEDIA_STATE_PAUSED) {
		w.keep_paused = false;
		walk_play(ctx, cause, false);
		list_set_state(ctx, OBS_MEDIA_STATE_PLAYING);
	}
}

static void pause(playlist_source *ctx)
{
	if (!running_state(ctx->w.state))
		return;
	walk_pause(ctx);
	list_set_state(ctx, OBS_MEDIA_STATE_PAUSED);
}

static void carry_out_command(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	switch (j.kind) {
	case JOB_UPDATE:
		playlist_apply_update(ctx, j.update);
		return;
	case JOB_ACTIVATE:
		w.active = true;
		if (w.behavior == BEHAVIOR_ALWAYS_PLAY)
			return;
		/* Unpaused through the host, which signals it and calls the play slot back here. */
		if (w.behavior == BEHAVIOR_PAUSE_UNPAUSE && w.state == OBS_MEDIA_STATE_PAUSED)
			host_play_pause(ctx, false);
		else
			play(ctx, MOVE_USER);
		return;
	case JOB_DEACTIVATE:
		w.active = false;
		if (w.behavior == BEHAVIOR_ALWAYS_PLAY)
			return;
		if (w.behavior == BEHAVIOR_STOP_RESTART) {
			stop_playback(ctx);
			w.holds_opening = false;
		} else {
			/* Not the toggle: hiding a source the user had paused must leave it paused. */
			pause(ctx);
		}
		return;
	case JOB_PLAY:
		recovery_rewatch(ctx);
		play(ctx, MOVE_RESUME);
		return;
	case JOB_PAUSE:
		/* A request to pause pauses; the toggle would start a source that is already paused. */
		recovery_rewatch(ctx);
		pause(ctx);
		return;
	case JOB_RESTART:
		if (superseded(ctx))
			return;
		walk_stop(ctx);
		list_cancel_clear(ctx);
		w.holds_opening = false;
		w.stop_holds = false;
		w.keep_paused = false;
		if (playlist_restart_refresh(ctx))
			return;
		list_set_state(ctx, OBS_MEDIA_STATE_STOPPED);
		play(ctx, MOVE_USER);
		return;
	case JOB_STOP:
		stop_playback(ctx);
		/* The next opening is held under play-and-pause, as a stop leaves the source. */
		w.stop_holds = w.openings > 0;
		return;
	case JOB_NEXT:
		user_move(ctx, [&] { return walk_next(ctx, MOVE_USER); });
		return;
	case JOB_PREVIOUS:
		user_move(ctx, [&] { return walk_previous(ctx, MOVE_USER); });
		return;
	case JOB_SET_TIME:
		recovery_rewatch(ctx);
		vlc.libvlc_media_player_set_time(ctx->media_player, j.value);
		publish_seek(ctx, j.value);
		return;
	case JOB_PLAY_INDEX:
		if (j.value < 0 || (size_t)j.value >= w.entries.num)
			return;
		user_move(ctx, [&] { return walk_to_entry(ctx, (long)j.value, MOVE_USER); });
		return;
	case JOB_SHUFFLE:
		playlist_shuffle_now(ctx);
		return;
	default:
		return;
	}
}

/* Play-and-pause: an item the walk reached by itself is paused at its start, through the host
 * so that it sends its signal. So is the item after one that ended while the list was paused. */
static void opening(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	w.openings++;
	ctx->bridge.item = w.openings;
	host_media_started(ctx);
	/* The player left this item before the worker got here (a user's next): its pause would land
	 * on the item that plays now. */
	if (j.item_change != ctx->item_changes.load() || stopped_state(w.state))
		return;
	const bool held = (w.play_and_pause && (w.holds_opening || w.stop_holds)) || w.keep_paused;
	w.stop_holds = false;
	w.holds_opening = true;
	if (held) {
		w.keep_paused = false;
		host_play_pause(ctx, true);
	}
}

/* The item that plays ended: the walk goes on, into the items of a playlist file or to the next
 * item. An end of an item the player has left since, or from before a stop, moves nothing. */
static void end_reached(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	if (stopped_state(w.state) || j.item_change != ctx->item_changes.load())
		return;
	if (!w.loop)
		host_media_ended(ctx);
	if (superseded(ctx))
		return;
	const bool paused = w.state == OBS_MEDIA_STATE_PAUSED;
	item_log_on_end(ctx);
	switch (walk_item_ended(ctx)) {
	case WALK_PLAYED_OUT:
		list_played_out(ctx, (uint64_t)j.value);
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
	/* Paused in the item's last moment: the next one waits paused too. */
	w.keep_paused = paused;
}

static bool of_item_at_hand(playlist_source *ctx, const job &j)
{
	return j.item_change == ctx->item_changes.load();
}

void playback_carry_out(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	switch (j.kind) {
	case EVENT_OPENING:
		opening(ctx, j);
		recovery_on_opening(ctx, j.item_change);
		break;
	case EVENT_PLAYING:
		/* What libVLC reported before a command that the worker has carried out since says
		 * nothing of the list now. */
		if (stopped_state(w.state) || !of_item_at_hand(ctx, j) || j.command != ctx->commands.load())
			break;
		list_cancel_clear(ctx);
		/* An item that lacks the audio track asked for plays its first one. */
		tracks_fall_back_to_first_audio(ctx->media_player);
		/* Only an opening goes on to playing here: a pause and a resume are the worker's own
		 * and set the state themselves; libVLC reports playing while its input starts even
		 * when a pause of the worker's is on its way. */
		if (w.state == OBS_MEDIA_STATE_OPENING || w.state == OBS_MEDIA_STATE_BUFFERING)
			list_set_state(ctx, OBS_MEDIA_STATE_PLAYING);
		break;
	case EVENT_PAUSED:
		/* The worker's own pause set the state already. */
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
		break;
	case EVENT_LENGTH:
		if (of_item_at_hand(ctx, j))
			publish_length(ctx, j.value);
		break;
	case EVENT_TAGS:
		if (publish_tags(ctx, j.media, j.tags))
			playlist_now_playing_changed(ctx);
		break;
	case JOB_WAKE:
		break;
	default:
		/* A user's command forgets a point to go on from (resume.h). */
		resume_on_command(ctx, j);
		carry_out_command(ctx, j);
		/* What an error or a watch asked for before an item change of the user's goes stale. */
		if (j.kind != JOB_PLAY && j.kind != JOB_PAUSE && j.kind != JOB_SET_TIME)
			recovery_command_ran(ctx);
		break;
	}
	if (j.requested)
		resolve_request(ctx);
}

int64_t playback_deadline(playlist_source *ctx)
{
	return ctx->w.clear_until_us;
}

void playback_on_time(playlist_source *ctx, int64_t now_us)
{
	worker_state &w = ctx->w;
	if (!w.clear_until_us)
		return;
	/* Looked at again at the next of the host's frames, which wake the worker meanwhile. */
	if (now_us < w.clear_until_us &&
	    !bridge_last_picture_shown(&ctx->bridge, w.clear_displays_at_end, w.clear_end_ns))
		return;
	list_clear_picture(ctx);
}
