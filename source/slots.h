// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "worker/context.h"

/* The host's slots and hotkeys (slots.cpp): each posts a command to the worker and returns. */
void playlist_source_activate(void *data);
void playlist_source_deactivate(void *data);
void playlist_source_video_tick(void *data, float seconds);

// With `pause` false a paused list goes on, while a stopped, ended or failed one with entries is
// requested as OPENING.
void playlist_source_play_pause(void *data, bool pause);
void playlist_source_restart(void *data);
void playlist_source_stop(void *data);
// Unlike stop and restart, next and previous register no interim state for queries.
void playlist_source_next(void *data);
void playlist_source_previous(void *data);
int64_t playlist_source_get_duration(void *data);
int64_t playlist_source_get_time(void *data);
// A negative `ms` counts as 0 for queries, while the job carries it unchanged.
void playlist_source_set_time(void *data, int64_t ms);
enum obs_media_state playlist_source_get_state(void *data);

void playlist_source_hotkey_play_pause(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_restart(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_stop(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_next(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
void playlist_source_hotkey_prev(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
// Posts its job straight to the worker; the other hotkeys go through the host's media functions.
void playlist_source_hotkey_shuffle(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
