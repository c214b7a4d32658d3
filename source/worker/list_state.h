// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

#include "context.h"

/* On the worker: the playlist's state (machine.h) carried out, what the host hears of it, and the
 * picture's clear. */

/* The clear at the end of the list waits at most this long for the last picture; the host's
 * frames wake the worker to look meanwhile. */
constexpr int64_t list_clear_limit_us = 500'000;

/* The one place the state changes: the transition for `input`, its actions carried out in order
 * (`move` is the walk's move an input of `move` announced), the state published, then the host's
 * signals. False when the input means nothing in this state (nothing happened). `displays_at_end`:
 * the display count when the list ran out, for the wait for its last picture. */
bool list_apply(playlist_source *ctx, list_input input, const std::function<void()> &move = {},
		uint64_t displays_at_end = 0);

/* The host's media signals, while the host has the source. */
void host_media_started(playlist_source *ctx);
void host_media_ended(playlist_source *ctx);
