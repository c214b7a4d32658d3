// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The worker's queue: host threads and libVLC's handlers post jobs under the queue's lock and
 * return; only the worker takes them (worker.h). */

/* False once the queue was closed (the job is dropped). */
bool worker_post(playlist_source *ctx, job j);
/* An update still waiting in the queue is replaced by this newer one, which goes to the end. */
void worker_post_update(playlist_source *ctx, std::shared_ptr<const update_request> update);
/* Waits until the worker is idle: every job posted before the call, and those they posted, ran
 * (for tests and benchmarks; never called on a host thread by the module). False when
 * `timeout_ms` passed first. */
bool worker_wait_idle(playlist_source *ctx, uint32_t timeout_ms = 10000);
/* Drops what is still queued and takes no more; the job under way goes on. */
void worker_close(playlist_source *ctx);

bool on_worker(const playlist_source *ctx);
