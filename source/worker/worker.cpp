// SPDX-License-Identifier: GPL-2.0-or-later
#include "worker.h"

#include <algorithm>
#include <chrono>

#include "handed.h"
#include "item_log.h"
#include "playback.h"
#include "recovery.h"

/* The nearest deadline of the worker's own timers (libVLC clock, us), 0 for none. */
static int64_t next_deadline(playlist_source *ctx)
{
	int64_t due = 0;
	for (int64_t d : {recovery_deadline(ctx), playback_deadline(ctx), item_log_deadline(ctx)})
		if (d && (!due || d < due))
			due = d;
	return due;
}

/* The clock is read only while a timer runs, or for a wake-up, which asks for a look at them. */
static void run_deadlines(playlist_source *ctx, bool woken)
{
	if (!woken && !next_deadline(ctx))
		return;
	const int64_t now = worker_now_us();
	recovery_on_time(ctx, now);
	playback_on_time(ctx, now);
	item_log_on_time(ctx, now);
	/* A timer may have ended the list: its last picture is waited for at the host's frames. */
	handed_follow_frames(ctx);
}

static void run(playlist_source *ctx)
{
	std::unique_lock<std::mutex> lock(ctx->queue_mutex);
	while (!ctx->queue_closed) {
		if (ctx->jobs.empty()) {
			lock.unlock();
			const int64_t due = next_deadline(ctx);
			const int64_t wait_us = due ? std::max<int64_t>(due - worker_now_us(), 0) : 0;
			lock.lock();
			if (ctx->queue_closed)
				break;
			if (ctx->jobs.empty()) {
				if (!due)
					ctx->queue_wake.wait(lock);
				else if (wait_us > 0)
					ctx->queue_wake.wait_for(lock, std::chrono::microseconds(wait_us));
			}
			lock.unlock();
			run_deadlines(ctx, false);
			lock.lock();
			continue;
		}
		job j = std::move(ctx->jobs.front());
		ctx->jobs.pop_front();
		lock.unlock();
		playback_carry_out(ctx, j);
		run_deadlines(ctx, j.kind == JOB_WAKE);
		lock.lock();
		ctx->finished++;
		ctx->queue_idle.notify_all();
	}
}

bool worker_start(playlist_source *ctx)
{
	try {
		ctx->worker = std::thread([ctx] {
			/* Every job runs here, so that nothing else has to order them. */
			run(ctx);
			void (*reap)(playlist_source *);
			{
				std::unique_lock<std::mutex> lock(ctx->queue_mutex);
				/* Named by the destroy right after it closed the queue. */
				ctx->queue_wake.wait(lock, [ctx] { return ctx->reap != nullptr; });
				reap = ctx->reap;
			}
			reap(ctx);
		});
	} catch (...) {
		return false;
	}
	ctx->worker_id = ctx->worker.get_id();
	return true;
}

void worker_release(playlist_source *ctx, void (*reap)(playlist_source *))
{
	/* Detached first: from the unlock below on, the worker may free the record. */
	ctx->worker.detach();
	std::lock_guard<std::mutex> lock(ctx->queue_mutex);
	ctx->reap = reap;
	ctx->queue_wake.notify_all();
}
