// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The source's worker: one thread that alone commands the players. Host threads and libVLC's
 * handlers post jobs and return; the worker carries them out one at a time, in the order they
 * came, and between them looks at its deadlines (the watchdogs, the wait for the last picture). */

bool worker_start(playlist_source *ctx);
/* Drops what is still queued and takes no more; the job under way goes on. */
void worker_close(playlist_source *ctx);
/* After worker_close, returns at once: once the job under way finished, the worker calls `reap`
 * on its own thread, which frees the record; nothing may touch it after this call. */
void worker_release(playlist_source *ctx, void (*reap)(playlist_source *));

/* False once the worker finished (the job is dropped). */
bool worker_post(playlist_source *ctx, job j);
/* An update still waiting in the queue is replaced by this newer one, which goes to the end. */
void worker_post_update(playlist_source *ctx, std::shared_ptr<const update_request> update);
/* Waits until the worker is idle: every job posted before the call, and those they posted, ran (for tests and
 * benchmarks; never called on a host thread by the module). False when `timeout_ms` passed first. */
bool worker_wait_idle(playlist_source *ctx, uint32_t timeout_ms = 10000);

bool on_worker(const playlist_source *ctx);

/* The worker's clock: libVLC's, in microseconds, so that tests can move it. */
int64_t worker_now_us(void);
