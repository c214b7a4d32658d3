// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include "control.h"
#include "../bridge/video.h"
#include "../libvlc/libvlc_binding.h"

/* libVLC raises the media player's events on the item's input thread, inside its own locks: a
 * handler that stops the player or moves the list player waits for itself (libVLC 3.0.24 hangs),
 * and so does one that takes the list player's lock while a host thread holds it to stop or
 * move on (the stopper waits for the handler to return). The host runs signal handlers
 * synchronously, and scripts call next or stop from "media_started" / "media_ended". So the
 * handlers below only read and write the context's atomics, clear the picture and queue the
 * rest on the context's own worker, in the order the events came. Commands take the control lock
 * (control.h); the host's media calls and signals are made outside it. */

void playlist_source_activate(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	playback_behavior behavior = ctx->behavior.load();
	if (behavior == BEHAVIOR_ALWAYS_PLAY)
		return;
	{
		control_scope control(ctx, CONTROL_USER);
		if (!control)
			return;
		vlc.libvlc_media_list_player_play(ctx->media_list_player);
	}
	if (behavior == BEHAVIOR_PAUSE_UNPAUSE)
		obs_source_media_play_pause(ctx->source, false);
}

void playlist_source_deactivate(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	playback_behavior behavior = ctx->behavior.load();
	if (behavior == BEHAVIOR_ALWAYS_PLAY)
		return;
	control_scope control(ctx, CONTROL_USER);
	if (!control)
		return;
	if (behavior == BEHAVIOR_STOP_RESTART) {
		control_wait_for_advance(ctx);
		vlc.libvlc_media_list_player_stop(ctx->media_list_player);
		obs_source_output_video(ctx->source, nullptr);
		ctx->opened_once = false;
	} else {
		/* Not the toggle: hiding a source the user had paused must leave it paused. */
		vlc.libvlc_media_list_player_set_pause(ctx->media_list_player, 1);
	}
}

namespace {
/* The play-and-pause pause the worker is making through the host on this thread: the slot that
 * the host calls back pauses only while no command from the user came since it was decided. */
struct pause_request {
	const playlist_source *ctx;
	uint64_t generation; /* decided under; then the slot's own */
	bool stale;
};
thread_local pause_request *pause_in_progress = nullptr;
} // namespace

void playlist_source_play_pause(void *data, bool pause)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_scope control(ctx, CONTROL_RESUME);
	if (!control)
		return;
	if (!pause) {
		vlc.libvlc_media_list_player_play(ctx->media_list_player);
		return;
	}
	if (pause_request *request = pause_in_progress; request && request->ctx == ctx) {
		/* Our own bump is the one between. */
		if (control.generation() != request->generation + 1) {
			request->stale = true;
			return;
		}
		request->generation = control.generation();
	}
	/* A request to pause pauses; the toggle would start a source that is already paused. */
	vlc.libvlc_media_list_player_set_pause(ctx->media_list_player, 1);
}

void playlist_source_restart(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_scope control(ctx, CONTROL_USER);
	if (!control)
		return;
	control_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_stop(ctx->media_list_player);
	ctx->opened_once = false;
	vlc.libvlc_media_list_player_play(ctx->media_list_player);
}

void playlist_source_stop(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_scope control(ctx, CONTROL_USER);
	if (!control)
		return;
	control_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_stop(ctx->media_list_player);
	obs_source_output_video(ctx->source, nullptr);
}

void playlist_source_next(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_scope control(ctx, CONTROL_USER);
	if (!control)
		return;
	ctx->opened_once = false;
	control_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_next(ctx->media_list_player);
}

void playlist_source_previous(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_scope control(ctx, CONTROL_USER);
	if (!control)
		return;
	ctx->opened_once = false;
	control_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_previous(ctx->media_list_player);
}

int64_t playlist_source_get_duration(void *data)
{
	return vlc.libvlc_media_player_get_length(static_cast<playlist_source *>(data)->media_player);
}

int64_t playlist_source_get_time(void *data)
{
	return vlc.libvlc_media_player_get_time(static_cast<playlist_source *>(data)->media_player);
}

void playlist_source_set_time(void *data, int64_t ms)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_scope control(ctx, CONTROL_USER);
	if (control)
		vlc.libvlc_media_player_set_time(ctx->media_player, ms);
}

enum obs_media_state playlist_source_get_state(void *data)
{
	int state = vlc.libvlc_media_player_get_state(static_cast<playlist_source *>(data)->media_player);
	/* Unsigned, so that negative values fall outside the map too. */
	switch ((unsigned)state) {
	case libvlc_NothingSpecial:
		return OBS_MEDIA_STATE_NONE;
	case libvlc_Opening:
		return OBS_MEDIA_STATE_OPENING;
	case libvlc_Buffering:
		return OBS_MEDIA_STATE_BUFFERING;
	case libvlc_Playing:
		return OBS_MEDIA_STATE_PLAYING;
	case libvlc_Paused:
		return OBS_MEDIA_STATE_PAUSED;
	case libvlc_Stopped:
		return OBS_MEDIA_STATE_STOPPED;
	case libvlc_Ended:
		return OBS_MEDIA_STATE_ENDED;
	case libvlc_Error:
		return OBS_MEDIA_STATE_ERROR;
	default:
		return OBS_MEDIA_STATE_NONE;
	}
}

/* Hotkeys act on a press while the source is shown, and only through the host's media controls,
 * so that the host sends its media signals as for its own controls. */
static obs_source_t *hotkey_target(void *data, bool pressed)
{
	obs_source_t *source = static_cast<playlist_source *>(data)->source;
	return pressed && obs_source_showing(source) ? source : nullptr;
}

void playlist_source_hotkey_play_pause(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	obs_source_t *source = hotkey_target(data, pressed);
	if (!source)
		return;
	/* Only between the two settled states: never starts a stopped or finished playlist. */
	switch (obs_source_media_get_state(source)) {
	case OBS_MEDIA_STATE_PLAYING:
		obs_source_media_play_pause(source, true);
		break;
	case OBS_MEDIA_STATE_PAUSED:
		obs_source_media_play_pause(source, false);
		break;
	default:
		break;
	}
}

void playlist_source_hotkey_restart(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (obs_source_t *source = hotkey_target(data, pressed))
		obs_source_media_restart(source);
}

void playlist_source_hotkey_stop(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (obs_source_t *source = hotkey_target(data, pressed))
		obs_source_media_stop(source);
}

void playlist_source_hotkey_next(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (obs_source_t *source = hotkey_target(data, pressed))
		obs_source_media_next(source);
}

void playlist_source_hotkey_prev(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (obs_source_t *source = hotkey_target(data, pressed))
		obs_source_media_previous(source);
}

/* Queued work: each task gets the context and does nothing once the teardown began. The queue
 * is destroyed (its remaining tasks run, seeing closing) before the record is freed. */

static void task_media_started(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (!ctx->closing)
		obs_source_media_started(ctx->source);
}

static void task_media_ended(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (!ctx->closing)
		obs_source_media_ended(ctx->source);
}

/* Play-and-pause for the opening recorded in pause_opening, unless a later opening or a command
 * from the user (next, previous, restart, an update, a stop...) came since it was queued. */
static bool pause_wanted(playlist_source *ctx, uint64_t generation)
{
	return ctx->opened_once && ctx->play_and_pause && ctx->openings.load() == ctx->pause_opening.load() &&
	       control_generation(ctx) == generation;
}

static void task_pause_opening(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	pause_request request = {ctx, ctx->pause_generation.load(), false};
	{
		control_scope control(ctx, CONTROL_LIST);
		if (!control || !pause_wanted(ctx, request.generation))
			return;
	}
	/* Through the host first, outside the lock: it calls the play/pause slot back. */
	pause_in_progress = &request;
	obs_source_media_play_pause(ctx->source, true);
	pause_in_progress = nullptr;
	control_scope control(ctx, CONTROL_LIST);
	/* A "media_pause" handler may have moved on meanwhile. */
	if (control && !request.stale && pause_wanted(ctx, request.generation))
		vlc.libvlc_media_list_player_set_pause(ctx->media_list_player, 1);
}

bool queue_once(playlist_source *ctx, std::atomic<bool> &pending, os_task_t task)
{
	if (ctx->closing || pending.exchange(true))
		return false;
	if (os_task_queue_queue_task(ctx->events, task, ctx))
		return true;
	pending = false;
	return false;
}

static void queue(playlist_source *ctx, os_task_t task)
{
	os_task_queue_queue_task(ctx->events, task, ctx);
}

void playlist_source_media_opening(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (ctx->closing)
		return;

	uint64_t opening = ctx->openings.fetch_add(1) + 1;
	ctx->bridge.item = opening;
	queue(ctx, task_media_started);
	if (ctx->play_and_pause && ctx->opened_once) {
		ctx->pause_generation = control_generation(ctx);
		ctx->pause_opening = opening;
		queue(ctx, task_pause_opening);
	} else {
		ctx->opened_once = true;
	}
	/* The list player's move, if one was under way, has put its handler back. Last: a command
	 * waiting for the move goes on only once this opening is decided, so that what it changes
	 * comes after. */
	control_advance_ended(ctx);
}

void playlist_source_end_reached(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* The list player moves on from this same event, on a thread of its own. */
	control_advance_began(ctx);
	if (!ctx->closing && !ctx->loop) {
		/* In libVLC's order, before the next item's pictures: it waits (boundedly) for the host
		 * to have this item's last pictures. */
		playlist_source_video_end(&ctx->bridge);
		queue(ctx, task_media_ended);
	}
	control_advance_handler_returns(ctx);
}

/* Position of the media among the playlist's own entries, or -1; under the mutex. */
static long entry_index(playlist_source *ctx, libvlc_media_t *media)
{
	for (size_t i = 0; i < ctx->entries.num; i++)
		if (ctx->entries.array[i].media == media)
			return (long)i;
	return -1;
}

/* libVLC raises the item change on the thread whose call made it: inside a command from the user
 * (next, previous, restart, a new list, a show) the item plays under play-and-pause; inside the
 * user's play (after a stop) it is held once an item opened before, as the stop left it; any other
 * is the list player's own move (the end of an item, a playlist file's items, the worker's moves
 * for it) and pauses. The item is noted by position among the entries, for the metadata procedure
 * and for leaving a playlist file; the media itself is never retained here, as libVLC's threads
 * count it. Only the context's own lock is taken, which is never held around a call into libVLC
 * that waits for libVLC's threads. */
static void media_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	control_cause cause;
	if (!control_held_here(ctx, &cause) || cause == CONTROL_LIST)
		ctx->opened_once = true;
	else if (cause == CONTROL_USER)
		ctx->opened_once = false;

	libvlc_media_t *media = event->u.media_player_media_changed.new_media;
	pthread_mutex_lock(&ctx->mutex);
	long index = media ? entry_index(ctx, media) : -1;
	ctx->current_is_entry = index >= 0;
	if (index >= 0) {
		ctx->last_entry = (size_t)index;
		ctx->last_entry_list = ctx->entries.array;
	}
	pthread_mutex_unlock(&ctx->mutex);
}

bool playback_events_start(playlist_source *ctx)
{
	ctx->events = os_task_queue_create();
	return ctx->events != nullptr;
}

void playback_events_stop(playlist_source *ctx)
{
	if (ctx->events)
		os_task_queue_destroy(ctx->events);
	ctx->events = nullptr;
}

/* The list player's move ends with the next item set (its handler is back on the media player)
 * or with the end of the list (no move at all). */
static void list_player_moved(const struct libvlc_event_t *, void *data)
{
	control_advance_ended(static_cast<playlist_source *>(data));
}

/* The media player's two handlers of the host's own events are attached by create itself. */
void playback_events_attach(playlist_source *ctx)
{
	vlc.libvlc_event_attach(vlc.libvlc_media_player_event_manager(ctx->media_player),
				libvlc_MediaPlayerMediaChanged, media_changed, ctx);
	libvlc_event_manager_t *events = vlc.libvlc_media_list_player_event_manager(ctx->media_list_player);
	vlc.libvlc_event_attach(events, libvlc_MediaListPlayerNextItemSet, list_player_moved, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaListPlayerPlayed, list_player_moved, ctx);
}
