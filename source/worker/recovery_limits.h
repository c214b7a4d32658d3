// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

/* The bounds of recovery (recovery.h), which the log lines name too. */

/* Items inside playlist files that open in a row, with nothing playing, before the module leaves
 * the playlist file for the entry after it: a playlist file that names itself nests without end,
 * and the walk would follow it down for ever. */
constexpr uint32_t max_nested_items = 64;

/* How long an item may stay Opening, and how long the play time of a network item that plays may
 * stand still (plus its network caching), before it counts as failed: libVLC 3 has no read
 * time-out of its own, so a server that stops sending leaves the item there for good. */
constexpr int64_t watch_limit_us = 10'000'000;
