// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include <algorithm>

#include <util/platform.h>

#include "playlist.h"
#include "recovery.h"
#include "tracks.h"
#include "walk.h"
#include "worker.h"
#include "../bridge/video.h"
#include "../libvlc/libvlc_binding.h"

/* The worker's side of playback: every command and event, one at a time. Nothing else commands
 * the players, so the order of a stop and an error's move is the order they came in. The host's
 * media calls and signals are made from here too; the host runs signal handlers at once, and a
 * handler's call of a control posts a job that runs after this one. */

static obs_media_state current_state(playlist_source *ctx)
{
	return published_get_state(ctx);
}

static bool stopped_state(obs_media_state state)
{
	return state == OBS_MEDIA_STATE_NONE || state == OBS_MEDIA_STATE_STOPPED || state == OBS_MEDIA_STATE_ENDED ||
	       state == OBS_MEDIA_STATE_ERROR;
}

/* The state a command that (re)starts the list leaves: opening from a stop, else as it was. */
static obs_media_state starting_state(playlist_source *ctx)
{
	obs_media_state state = current_state(ctx);
	return stopped_state(state) ? OBS_MEDIA_STATE_OPENING : state;
}

static void cancel_clear(playlist_source *ctx)
{
	ctx->w.clear_until_us = 0;
}

static void clear_picture(playlist_source *ctx)
{
	cancel_clear(ctx);
	bridge_clear_picture(&ctx->bridge);
}

/* The user's stop, or a hide under the stop/restart behaviour. */
static void stop_playback(playlist_source *ctx)
{
	command_list_stop(ctx);
	clear_picture(ctx);
	playlist_now_playing_clear(ctx);
}

static void carry_out_command(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	switch (j.kind) {
	case JOB_UPDATE:
		playlist_apply_update(ctx, j.update);
		return;
	case JOB_ACTIVATE:
		if (w.behavior == BEHAVIOR_ALWAYS_PLAY)
			return;
		command_list_play(ctx, CAUSE_USER);
		publish_state(ctx, starting_state(ctx));
		if (w.behavior == BEHAVIOR_PAUSE_UNPAUSE)
			obs_source_media_play_pause(ctx->source, false);
		return;
	case JOB_DEACTIVATE:
		if (w.behavior == BEHAVIOR_ALWAYS_PLAY)
			return;
		if (w.behavior == BEHAVIOR_STOP_RESTART) {
			stop_playback(ctx);
			w.opened_once = false;
			publish_state(ctx, OBS_MEDIA_STATE_STOPPED);
		} else {
			/* Not the toggle: hiding a source the user had paused must leave it paused. */
			command_list_pause(ctx);
			if (current_state(ctx) == OBS_MEDIA_STATE_PLAYING)
				publish_state(ctx, OBS_MEDIA_STATE_PAUSED);
		}
		return;
	case JOB_PLAY:
		recovery_rewatch(ctx);
		command_list_play(ctx, CAUSE_RESUME);
		return;
	case JOB_PAUSE:
		/* A request to pause pauses; the toggle would start a source that is already paused. */
		recovery_rewatch(ctx);
		command_list_pause(ctx);
		return;
	case JOB_RESTART:
		command_list_stop(ctx);
		cancel_clear(ctx);
		w.opened_once = false;
		w.hold_next = false;
		if (playlist_restart_refresh(ctx))
			return;
		publish_state(ctx, OBS_MEDIA_STATE_OPENING);
		command_list_play(ctx, CAUSE_USER);
		return;
	case JOB_STOP:
		stop_playback(ctx);
		/* The next opening is held under play-and-pause, as a stop leaves the source. */
		w.hold_next = w.openings > 0;
		return;
	case JOB_NEXT:
	case JOB_PREVIOUS:
		w.opened_once = false;
		w.hold_next = false;
		cancel_clear(ctx);
		{
			const obs_media_state before = current_state(ctx);
			publish_state(ctx, starting_state(ctx));
			const int result = j.kind == JOB_NEXT ? command_list_next(ctx, CAUSE_USER)
							      : command_list_previous(ctx, CAUSE_USER);
			/* No further item: nothing changed. */
			if (result != 0)
				publish_state(ctx, before);
		}
		return;
	case JOB_SET_TIME:
		recovery_rewatch(ctx);
		vlc.libvlc_media_player_set_time(ctx->media_player, j.value);
		return;
	case JOB_PLAY_INDEX:
		if (j.value < 0 || (size_t)j.value >= w.entries.num)
			return;
		w.opened_once = false;
		w.hold_next = false;
		cancel_clear(ctx);
		publish_state(ctx, starting_state(ctx));
		command_list_play_index(ctx, (long)j.value, CAUSE_USER);
		return;
	case JOB_SHUFFLE:
		playlist_shuffle_now(ctx);
		return;
	default:
		return;
	}
}

/* Play-and-pause: an item the walk reached by itself is paused at its start, through the
 * host so that it sends its signal (the host calls the play/pause slot back on this thread). */
static void opening(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	w.openings++;
	ctx->bridge.item = w.openings;
	obs_source_media_started(ctx->source);
	/* The player left this item before the worker got here (a user's next): its pause would land
	 * on the item that plays now. */
	const bool left = j.item_change != ctx->item_changes.load();
	if (w.play_and_pause && (w.opened_once || w.hold_next) && !left) {
		w.hold_next = false;
		w.opened_once = true;
		obs_source_media_play_pause(ctx->source, true);
		return;
	}
	w.hold_next = false;
	w.opened_once = true;
}

static void media_changed(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	switch ((command_cause)j.cause) {
	case CAUSE_USER:
		/* The item a command opens plays. */
		w.opened_once = false;
		break;
	case CAUSE_RESUME:
		/* The user's play: as the source was left. */
		break;
	default:
		w.opened_once = true;
		break;
	}
	/* By position: an entry listed twice shares its media with the first listing. */
	const long index = j.media && j.value >= 0 && (size_t)j.value < w.entries.num ? (long)j.value : -1;
	/* A looping list starting over by itself is a restart: read and shuffled afresh when the
	 * settings ask for it. */
	if (index == 0 && w.loop && (command_cause)j.cause == CAUSE_NONE && w.entries.num > 1 &&
	    w.last_entry + 1 == (long)w.entries.num && playlist_restart_refresh(ctx))
		return;
	/* The position was published by the move itself (walk.h), before this item's tags. */
	w.current_is_entry = index >= 0;
	if (index >= 0)
		w.last_entry = index;
	playlist_now_playing_changed(ctx);
}

/* The list played out: the last picture stays until the host rendered it, then the source
 * clears. */
static void played_out(playlist_source *ctx, uint64_t displays_at_end)
{
	worker_state &w = ctx->w;
	publish_state(ctx, OBS_MEDIA_STATE_ENDED);
	playlist_now_playing_clear(ctx);
	w.clear_displays_at_end = displays_at_end;
	w.clear_end_ns = os_gettime_ns();
	w.clear_look_us = worker_now_us();
	w.clear_until_us = w.clear_look_us + playback_clear_limit_us;
}

void playback_list_ended(playlist_source *ctx)
{
	obs_source_media_ended(ctx->source);
	played_out(ctx, ctx->bridge.video_displays.load());
}

/* The item that plays ended: the walk goes on, into the items of a playlist file or to the next
 * item. An end of an item the player has left since, or from before a stop, moves nothing. */
static void end_reached(playlist_source *ctx, const job &j)
{
	worker_state &w = ctx->w;
	if (w.stopped || j.item_change != ctx->item_changes.load())
		return;
	if (!w.loop)
		obs_source_media_ended(ctx->source);
	if (command_list_item_ended(ctx) != 0)
		played_out(ctx, (uint64_t)j.value);
}

void playback_carry_out(playlist_source *ctx, const job &j)
{
	switch (j.kind) {
	case EVENT_MEDIA_CHANGED:
		media_changed(ctx, j);
		break;
	case EVENT_OPENING:
		opening(ctx, j);
		recovery_on_opening(ctx, j.item_change);
		break;
	case EVENT_PLAYING:
	case EVENT_PAUSED:
		/* What libVLC reported before a stop that the worker has carried out since says nothing
		 * of the list now. */
		if (ctx->w.stopped)
			break;
		if (j.kind == EVENT_PLAYING) {
			cancel_clear(ctx);
			tracks_fall_back_to_first_audio(ctx->media_player);
		}
		publish_state(ctx, j.kind == EVENT_PLAYING ? OBS_MEDIA_STATE_PLAYING : OBS_MEDIA_STATE_PAUSED);
		break;
	case EVENT_END:
		end_reached(ctx, j);
		break;
	case EVENT_ERROR:
		/* Of an item the player has left since: nothing to move on from. */
		if (j.item_change == ctx->item_changes.load())
			recovery_on_error(ctx);
		break;
	case EVENT_TIME:
		publish_time(ctx, j.value, current_state(ctx) == OBS_MEDIA_STATE_PLAYING);
		recovery_on_time_changed(ctx, j.value);
		break;
	case EVENT_LENGTH:
		publish_length(ctx, j.value);
		break;
	case EVENT_TAGS:
		playlist_now_playing_changed(ctx);
		break;
	case JOB_WAKE:
		break;
	default:
		carry_out_command(ctx, j);
		/* What an error or a watch asked for before an item change of the user's goes stale. */
		if (j.kind != JOB_PLAY && j.kind != JOB_PAUSE && j.kind != JOB_SET_TIME)
			recovery_command_ran(ctx);
		break;
	}
	if (j.announced)
		command_settled(ctx, current_state(ctx));
}

int64_t playback_deadline(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	if (!w.clear_until_us)
		return 0;
	/* The host's frames cannot signal the worker: it looks again every few ms. */
	return std::min(w.clear_until_us, w.clear_look_us);
}

void playback_on_time(playlist_source *ctx, int64_t now_us)
{
	worker_state &w = ctx->w;
	if (!w.clear_until_us)
		return;
	if (now_us < w.clear_look_us)
		return;
	if (now_us < w.clear_until_us &&
	    !bridge_last_picture_shown(&ctx->bridge, w.clear_displays_at_end, w.clear_end_ns)) {
		w.clear_look_us = now_us + playback_clear_look_us;
		return;
	}
	clear_picture(ctx);
}
