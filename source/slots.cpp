// SPDX-License-Identifier: GPL-2.0-or-later
#include "slots.h"

#include "worker/players.h"
#include "worker/worker.h"
#include "../bridge/handover.h"

/* The host calls these on its UI, video and hotkey threads: each turns the request into a job for
 * the worker and returns at once; a query answers from what the worker published. What a query
 * right after a command must read (a stop reads STOPPED) is a request the worker resolves when it
 * carried the command out. */

static playlist_source *source_of(void *data)
{
	return static_cast<playlist_source *>(data);
}

static void post(playlist_source *ctx, job_kind kind, int64_t value = 0)
{
	job j{kind};
	j.value = value;
	worker_post(ctx, std::move(j));
}

/* Posts a command with what queries read until the worker carried it out. */
static bool post_requested(playlist_source *ctx, job_kind kind, const request_view &view, int64_t value = 0)
{
	if (!request(ctx, view))
		return false;
	job j{kind};
	j.value = value;
	j.requests = 1;
	if (!worker_post(ctx, std::move(j))) {
		resolve_request(ctx);
		return false;
	}
	return true;
}

static request_view state_view(obs_media_state state)
{
	request_view view;
	view.has_state = true;
	view.state = state;
	return view;
}

static bool stopped_state(obs_media_state state)
{
	return state == OBS_MEDIA_STATE_NONE || state == OBS_MEDIA_STATE_STOPPED || state == OBS_MEDIA_STATE_ENDED ||
	       state == OBS_MEDIA_STATE_ERROR;
}

void playlist_source_activate(void *data)
{
	post(source_of(data), JOB_ACTIVATE);
}

void playlist_source_deactivate(void *data)
{
	post(source_of(data), JOB_DEACTIVATE);
}

void playlist_source_video_tick(void *data, float)
{
	playlist_source *ctx = source_of(data);
	players_host_frame(ctx);
	/* The clear at the end of the list looks at each frame whether the last picture was shown
	 * (a wake already waiting takes this one along). */
	if (ctx->wants_frames.load())
		post(ctx, JOB_WAKE);
}

void playlist_source_play_pause(void *data, bool pause)
{
	playlist_source *ctx = source_of(data);
	const obs_media_state now = published_get_state(ctx);
	if (pause) {
		const bool running = now == OBS_MEDIA_STATE_PLAYING || now == OBS_MEDIA_STATE_OPENING ||
				     now == OBS_MEDIA_STATE_BUFFERING;
		post_requested(ctx, JOB_PAUSE, state_view(running ? OBS_MEDIA_STATE_PAUSED : now));
		return;
	}
	/* A list stopped or played out starts over; a paused one goes on. */
	const obs_media_state next = now == OBS_MEDIA_STATE_PAUSED                        ? OBS_MEDIA_STATE_PLAYING
				     : stopped_state(now) && published_get_count(ctx) > 0 ? OBS_MEDIA_STATE_OPENING
											  : now;
	post_requested(ctx, JOB_PLAY, state_view(next));
}

void playlist_source_restart(void *data)
{
	playlist_source *ctx = source_of(data);
	request_view view = state_view(OBS_MEDIA_STATE_OPENING);
	/* From the first entry on, from the first reading on. */
	if (published_get_count(ctx) > 0)
		view.index = 0;
	post_requested(ctx, JOB_RESTART, view);
}

void playlist_source_stop(void *data)
{
	post_requested(source_of(data), JOB_STOP, state_view(OBS_MEDIA_STATE_STOPPED));
}

void playlist_source_next(void *data)
{
	post(source_of(data), JOB_NEXT);
}

void playlist_source_previous(void *data)
{
	post(source_of(data), JOB_PREVIOUS);
}

int64_t playlist_source_get_duration(void *data)
{
	return published_get_duration(source_of(data));
}

int64_t playlist_source_get_time(void *data)
{
	return published_get_time(source_of(data));
}

void playlist_source_set_time(void *data, int64_t ms)
{
	request_view view;
	view.has_time = true;
	view.time_ms = ms < 0 ? 0 : ms;
	post_requested(source_of(data), JOB_SET_TIME, view, ms);
}

enum obs_media_state playlist_source_get_state(void *data)
{
	return published_get_state(source_of(data));
}

/* Hotkeys act on a press while the source is shown, and only through the host's media controls,
 * so that the host sends its media signals as for its own controls. */
static obs_source_t *hotkey_target(void *data, bool pressed)
{
	obs_source_t *source = source_of(data)->source;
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

void playlist_source_hotkey_shuffle(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
	if (hotkey_target(data, pressed))
		post(source_of(data), JOB_SHUFFLE);
}
