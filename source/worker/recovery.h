// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* Items inside playlist files that open in a row, with nothing playing, before the module leaves
 * the playlist file for the entry after it: a playlist file that names itself nests without end,
 * and the walk would follow it down for ever. */
constexpr uint32_t max_nested_items = 64;

/* How long an item may stay Opening, and how long the play time of a network item that plays may
 * stand still (plus its network caching), before it counts as failed: libVLC 3 has no read
 * time-out of its own, so a server that stops sending leaves the item there for good. */
constexpr int64_t watch_limit_us = 10'000'000;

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
