// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The worker's queue: host threads and libVLC's handlers post jobs under the queue's lock and
 * return; only the worker takes them (worker.h).
 *
 * What only the latest of counts is merged: a wake while one waits, a play time report or a seek
 * right behind one of its kind, a tag report of the same media. Beyond `queue_bound` jobs such
 * jobs are dropped (a libVLC stop that hangs while the host's frames and libVLC's reports go
 * on); commands and the other events never are. */
constexpr size_t queue_bound = 256;

/* False once the queue was closed (the job is dropped). A dropped or merged job counts as posted
 * and done. */
bool worker_post(playlist_source *ctx, job j);
/* An update still waiting in the queue is replaced by this newer one, which goes to the end. */
void worker_post_update(playlist_source *ctx, std::shared_ptr<const update_request> update);
/* Waits until the worker is idle: every job posted before the call, and those they posted, ran
 * (for tests and benchmarks; never called on a host thread by the module). False when
 * `timeout_ms` passed first. */
bool worker_wait_idle(playlist_source *ctx, uint32_t timeout_ms = 10000);
/* Drops what is still queued and takes no more; the job under way goes on. */
void worker_close(playlist_source *ctx);
/* Jobs waiting (for tests). */
size_t worker_queued(playlist_source *ctx);

bool on_worker(const playlist_source *ctx);
