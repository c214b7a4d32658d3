#include "playback.h"

#include "../module/libvlc_binding.h"

void playlist_source_activate(void *) {}
void playlist_source_deactivate(void *) {}
void playlist_source_play_pause(void *, bool) {}
void playlist_source_restart(void *) {}
void playlist_source_stop(void *) {}
void playlist_source_next(void *) {}
void playlist_source_previous(void *) {}
int64_t playlist_source_get_duration(void *)
{
	return 0;
}
int64_t playlist_source_get_time(void *)
{
	return 0;
}
void playlist_source_set_time(void *, int64_t) {}
enum obs_media_state playlist_source_get_state(void *)
{
	return OBS_MEDIA_STATE_NONE;
}

void playlist_source_hotkey_play_pause(void *, obs_hotkey_id, obs_hotkey_t *, bool) {}
void playlist_source_hotkey_restart(void *, obs_hotkey_id, obs_hotkey_t *, bool) {}
void playlist_source_hotkey_stop(void *, obs_hotkey_id, obs_hotkey_t *, bool) {}
void playlist_source_hotkey_next(void *, obs_hotkey_id, obs_hotkey_t *, bool) {}
void playlist_source_hotkey_prev(void *, obs_hotkey_id, obs_hotkey_t *, bool) {}

void playlist_source_media_opening(const struct libvlc_event_t *, void *) {}
void playlist_source_end_reached(const struct libvlc_event_t *, void *) {}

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

void playback_events_attach(playlist_source *) {}
