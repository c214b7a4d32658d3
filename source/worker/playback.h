// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* On the worker (playback.cpp): one command or event, and the timer of the clear at the end of
 * the list (libVLC clock, us; 0: none). */
void playback_carry_out(playlist_source *ctx, const job &j);
int64_t playback_deadline(playlist_source *ctx);
void playback_on_time(playlist_source *ctx, int64_t now_us);
