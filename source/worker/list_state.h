// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* On the worker: the playlist's state (its transitions are written down in context.h), what the
 * host hears of it, and the picture's clear. */

/* The clear at the end of the list waits at most this long for the last picture; the host's
 * frames wake the worker to look meanwhile. */
constexpr int64_t list_clear_limit_us = 500'000;

/* The worker's state, published for queries. */
void list_set_state(playlist_source *ctx, obs_media_state state);
/* The host's media calls and signals, while the host has the source. */
void host_media_started(playlist_source *ctx);
void host_media_ended(playlist_source *ctx);
/* Through the host, so that it sends its signal; it calls the play/pause slot back on this
 * thread. */
void host_play_pause(playlist_source *ctx, bool pause);
/* Clears the source's picture now; the clear at the end of the list no longer comes. */
void list_clear_picture(playlist_source *ctx);
void list_cancel_clear(playlist_source *ctx);
/* The list played out (`displays_at_end`: the display count when it did): ENDED, and the picture
 * clears once the host showed the last one. */
void list_played_out(playlist_source *ctx, uint64_t displays_at_end);
/* The list ended on an item that failed (nothing follows it): the host hears of the end, and the
 * source clears once the last picture was shown, as when the list played out. */
void list_ended_on_failure(playlist_source *ctx);
