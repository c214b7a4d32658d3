// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"
#include "recovery_limits.h"

/* A network item that fails to open, ends or stalls while it is the only item that can play (a
 * list of one that loops; a looping list whose other entries all failed) is opened again, after a
 * wait that doubles from the first to the longest while its tries fail: a server that is down is
 * never hammered. The player is stopped meanwhile. */
constexpr int64_t retry_first_wait_us = 1'000'000;
constexpr int64_t retry_longest_wait_us = 30'000'000;
/* At most one line in the host's log per this long and source. */
constexpr int64_t retry_log_interval_us = 1'000'000;

/* On the worker: what moves the playlist on when an item fails to play. */
void recovery_on_opening(playlist_source *ctx, uint64_t item_change);
void recovery_on_error(playlist_source *ctx);
void recovery_on_time_changed(playlist_source *ctx, int64_t time_ms);
/* A command of the user's ran: an error reported before it goes stale. */
void recovery_command_ran(playlist_source *ctx);
/* A pause or a seek: the watch counts from now. A stop: nothing to watch. */
void recovery_rewatch(playlist_source *ctx);
void recovery_unwatch(playlist_source *ctx);
/* A new list: errors are counted anew. */
void recovery_reset(playlist_source *ctx);
/* The item's pictures or sound reach the host: a stream's next drop waits the first wait again. */
void recovery_stream_flows(playlist_source *ctx);
/* The item that plays ended: true when it is a stream that is down (its next try waits). */
bool recovery_on_end(playlist_source *ctx);

/* The watch as the worker's deadline (libVLC clock, us; 0: none). */
int64_t recovery_deadline(playlist_source *ctx);
void recovery_on_time(playlist_source *ctx, int64_t now_us);
