// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "clock.h"
#include "context.h"
#include "queue.h"

/* The source's worker: one thread that alone commands the players. Host threads and libVLC's
 * handlers post jobs and return; the worker carries them out one at a time, in the order they
 * came, and between them looks at its deadlines (the watchdogs, the wait for the last picture). */

bool worker_start(playlist_source *ctx);
/* After worker_close, returns at once: once the job under way finished, the worker calls `reap`
 * on its own thread, which frees the record; nothing may touch it after this call. */
void worker_release(playlist_source *ctx, void (*reap)(playlist_source *));
