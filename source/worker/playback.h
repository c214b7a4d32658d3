// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The host's slots and hotkeys (slots.cpp): each posts a command to the worker and returns. */
void playlist_source_activate(void *data);
void playlist_source_deactivate(void *data);
void playlist_source_video_tick(void *data, float seconds);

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
void playlist_source_hotkey_shuffle(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);

/* The clear at the end of the list waits at most this long for the last picture; the host's
 * frames wake the worker to look meanwhile. */
constexpr int64_t playback_clear_limit_us = 500'000;

/* On the worker (playback.cpp): one command or event, and the timer of the clear at the end of
 * the list (libVLC clock, us; 0: none). */
void playback_carry_out(playlist_source *ctx, const job &j);
/* The worker's state, published. */
void playback_set_state(playlist_source *ctx, obs_media_state state);
/* The list ended on an item that failed (nothing follows it): the host hears of the end, and the
 * source clears once the last picture was shown, as when the list played out. */
void playback_list_ended(playlist_source *ctx);
/* The host's media calls and signals, which stop once the host let go of its source. */
void playback_host_media_started(playlist_source *ctx);
void playback_host_media_ended(playlist_source *ctx);
void playback_clear_picture(playlist_source *ctx);
int64_t playback_deadline(playlist_source *ctx);
void playback_on_time(playlist_source *ctx, int64_t now_us);
