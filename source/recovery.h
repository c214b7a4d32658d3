// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* Items inside playlist files that open in a row, with nothing playing, before the module leaves
 * the playlist file for the entry after it: a playlist file that names itself nests without end,
 * and libVLC's list player follows it down until the process runs out (or crashes in libVLC). */
constexpr uint32_t max_nested_items = 64;

/* How long an item may stay Opening, and how long the play time of a network item that plays may
 * stand still (plus its network caching), before it counts as failed: libVLC 3 has no read
 * time-out of its own, so a server that stops sending leaves the item there for good. */
constexpr uint64_t watch_limit_ns = 10'000'000'000ull;

/* Attaches the handlers that move the playlist on when an item fails to play. */
void recovery_attach(playlist_source *ctx);

/* The watch over openings that never end and network items that stall: its thread starts with create (false when it
 * cannot) and ends with the teardown, after the list player stopped and before the worker ends. */
bool recovery_start(playlist_source *ctx);
void recovery_stop(playlist_source *ctx);
