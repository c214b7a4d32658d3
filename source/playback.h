// SPDX-License-Identifier: GPL-2.0-or-later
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
 * arrive, ended by the teardown after the players are released (no handler runs any more then);
 * the tasks still queued run and, seeing closing, do nothing. */
bool playback_events_start(playlist_source *ctx);
void playback_events_stop(playlist_source *ctx);

/* Queues `task` on the context's worker unless the teardown began or one is pending already
 * (`pending`, which the task clears when it runs). True when it was queued. */
bool queue_once(playlist_source *ctx, std::atomic<bool> &pending, os_task_t task);

/* Attaches the module's further handlers: the media player's item change, the list player's own
 * events. */
void playback_events_attach(playlist_source *ctx);
