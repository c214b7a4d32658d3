// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"
#include "recovery_limits.h"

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

/* The watch as the worker's deadline (libVLC clock, us; 0: none). */
int64_t recovery_deadline(playlist_source *ctx);
void recovery_on_time(playlist_source *ctx, int64_t now_us);
