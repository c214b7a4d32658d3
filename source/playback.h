#pragma once

#include "context.h"

void playlist_source_activate(void *data);
void playlist_source_deactivate(void *data);

void playlist_source_play_pause(void *data, bool pause);
void playlist_source_restart(void *data);
void playlist_source_stop(void *data);
void playlist_source_next(void *data);
void playlist_source_previous(void *data);
int64_t playlist_source_get_duration(void *data);
int64_t playlist_source_get_time(void *data);
void playlist_source_set_time(void *data, int64_t ms);
enum obs_media_state playlist_source_get_state(void *data);

void playlist_source_hotkey_play_pause(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_restart(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_stop(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_next(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_prev(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);

void playlist_source_media_opening(const struct libvlc_event_t *event, void *data);
void playlist_source_end_reached(const struct libvlc_event_t *event, void *data);

/* The worker that carries events off libVLC's event thread: made by create before any event can
 * arrive, drained and ended by the teardown after the list player has stopped. */
bool playback_events_start(playlist_source *ctx);
void playback_events_stop(playlist_source *ctx);
/* Guards the worker queue against the teardown: whoever queues (libVLC's handlers, the worker)
 * counts itself in before it looks at closing, and the teardown, having set closing, waits for
 * the count to fall before it ends the queue. */
struct handler_scope {
	playlist_source *ctx;
	explicit handler_scope(playlist_source *c) : ctx(c) { ctx->handlers_running.fetch_add(1); }
	~handler_scope() { ctx->handlers_running.fetch_sub(1); }
	handler_scope(const handler_scope &) = delete;
	handler_scope &operator=(const handler_scope &) = delete;
};

/* Queues `task` on the context's worker unless the teardown began or one is pending already
 * (`pending`, which the task clears when it runs). True when it was queued. */
bool queue_once(playlist_source *ctx, std::atomic<bool> &pending, os_task_t task);

/* Attaches the module's further handlers (the list player's own events). */
void playback_events_attach(playlist_source *ctx);

/* Waits, briefly and boundedly, while the list player moves on by itself at the end of an item.
 * Every stop, move or new list goes through it first: libVLC 3.0.24's list player takes its
 * end-of-item handler off the media player and puts it back without the lock that its stop and
 * moves hold, and a stop or move that comes in between aborts the process inside libVLC. */
void playback_wait_for_advance(playlist_source *ctx);
