#include "playback.h"

#include <algorithm>
#include <sched.h>

#include <util/platform.h>

#include "../bridge/video.h"
#include "../module/libvlc_binding.h"

/* libVLC raises the media player's events on the item's input thread, inside its own locks: a
 * handler that stops the player or moves the list player waits for itself (libVLC 3.0.24 hangs),
 * and so does one that takes the list player's lock while a host thread holds it to stop or
 * move on (the stopper waits for the handler to return). The host runs signal handlers
 * synchronously, and scripts call next or stop from "media_started" / "media_ended". So the
 * handlers below only read and write the context's atomics, clear the picture and queue the
 * rest on the context's own worker, in the order the events came. */

void playlist_source_activate(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (ctx->closing)
		return;
	switch (ctx->behavior.load()) {
	case BEHAVIOR_STOP_RESTART:
		vlc.libvlc_media_list_player_play(ctx->media_list_player);
		break;
	case BEHAVIOR_PAUSE_UNPAUSE:
		vlc.libvlc_media_list_player_play(ctx->media_list_player);
		obs_source_media_play_pause(ctx->source, false);
		break;
	case BEHAVIOR_ALWAYS_PLAY:
		break;
	}
}

void playlist_source_deactivate(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	switch (ctx->behavior.load()) {
	case BEHAVIOR_STOP_RESTART:
		playback_wait_for_advance(ctx);
		vlc.libvlc_media_list_player_stop(ctx->media_list_player);
		obs_source_output_video(ctx->source, nullptr);
		ctx->opened_once = false;
		break;
	case BEHAVIOR_PAUSE_UNPAUSE:
		/* Not the toggle: hiding a source the user had paused must leave it paused. */
		vlc.libvlc_media_list_player_set_pause(ctx->media_list_player, 1);
		break;
	case BEHAVIOR_ALWAYS_PLAY:
		break;
	}
}

void playlist_source_play_pause(void *data, bool pause)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (pause) {
		/* A request to pause pauses; the toggle would start a source that is already paused. */
		vlc.libvlc_media_list_player_set_pause(ctx->media_list_player, 1);
	} else if (!ctx->closing) {
		vlc.libvlc_media_list_player_play(ctx->media_list_player);
	}
}

void playlist_source_restart(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (ctx->closing)
		return;
	playback_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_stop(ctx->media_list_player);
	ctx->opened_once = false;
	vlc.libvlc_media_list_player_play(ctx->media_list_player);
}

void playlist_source_stop(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	playback_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_stop(ctx->media_list_player);
	obs_source_output_video(ctx->source, nullptr);
}

void playlist_source_next(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (ctx->closing)
		return;
	ctx->opened_once = false;
	playback_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_next(ctx->media_list_player);
}

void playlist_source_previous(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (ctx->closing)
		return;
	ctx->opened_once = false;
	playback_wait_for_advance(ctx);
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
	vlc.libvlc_media_player_set_time(static_cast<playlist_source *>(data)->media_player, ms);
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

/* Play-and-pause for the opening recorded in pause_opening, unless a later opening came or
 * next, previous, restart or an update cleared opened_once in the meantime. */
static void task_pause_opening(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	auto wanted = [ctx] {
		return !ctx->closing && ctx->opened_once && ctx->play_and_pause &&
		       ctx->openings.load() == ctx->pause_opening.load();
	};
	if (!wanted())
		return;
	obs_source_media_play_pause(ctx->source, true);
	/* A "media_pause" handler may have moved on meanwhile. */
	if (wanted())
		vlc.libvlc_media_list_player_set_pause(ctx->media_list_player, 1);
}

bool queue_once(playlist_source *ctx, std::atomic<bool> &pending, os_task_t task)
{
	handler_scope scope(ctx);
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
	handler_scope scope(ctx);
	if (ctx->closing)
		return;

	/* The list player's move, if one was under way, has put its handler back. */
	ctx->advance_since_ns = 0;
	uint64_t opening = ctx->openings.fetch_add(1) + 1;
	queue(ctx, task_media_started);
	if (ctx->play_and_pause && ctx->opened_once) {
		ctx->pause_opening = opening;
		queue(ctx, task_pause_opening);
	} else {
		ctx->opened_once = true;
	}
}

void playlist_source_end_reached(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	handler_scope scope(ctx);
	/* The list player moves on from this same event, on a thread of its own. */
	ctx->advance_since_ns = std::max<uint64_t>(os_gettime_ns(), 1);
	if (ctx->closing || ctx->loop)
		return;
	/* At once, in libVLC's order: queued, it could blank the next item's first pictures. */
	playlist_source_video_end(ctx);
	queue(ctx, task_media_ended);
}

bool playback_events_start(playlist_source *ctx)
{
	ctx->events = os_task_queue_create();
	return ctx->events != nullptr;
}

void playback_events_stop(playlist_source *ctx)
{
	/* closing is set: no handler queues anything after those still running are out. */
	while (ctx->handlers_running.load() > 0)
		sched_yield();
	if (ctx->events)
		os_task_queue_destroy(ctx->events);
	ctx->events = nullptr;
}

/* The list player's move ends with the next item set (its handler is back on the media player)
 * or with the end of the list (no move at all). */
static void list_player_moved(const struct libvlc_event_t *, void *data)
{
	static_cast<playlist_source *>(data)->advance_since_ns = 0;
}

/* Longer than any move seen (a few milliseconds) and short enough for a user's stop. */
static constexpr uint64_t advance_limit_ns = 500'000'000ull;

void playback_wait_for_advance(playlist_source *ctx)
{
	for (;;) {
		uint64_t since = ctx->advance_since_ns.load();
		if (!since || os_gettime_ns() - since >= advance_limit_ns)
			return;
		os_sleep_ms(1);
	}
}

/* The media player's two handlers are attached by create itself. */
void playback_events_attach(playlist_source *ctx)
{
	libvlc_event_manager_t *events = vlc.libvlc_media_list_player_event_manager(ctx->media_list_player);
	vlc.libvlc_event_attach(events, libvlc_MediaListPlayerNextItemSet, list_player_moved, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaListPlayerPlayed, list_player_moved, ctx);
}
