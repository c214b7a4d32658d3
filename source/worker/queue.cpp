// SPDX-License-Identifier: GPL-2.0-or-later
#include "queue.h"

#include <algorithm>
#include <chrono>

bool on_worker(const playlist_source *ctx)
{
	return std::this_thread::get_id() == ctx->worker_id;
}

void worker_close(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->queue_mutex);
	ctx->queue_closed = true;
	/* Never run on a source that is being released. */
	ctx->finished += ctx->jobs.size();
	ctx->jobs.clear();
	ctx->queue_wake.notify_all();
	ctx->queue_idle.notify_all();
}

namespace {

/* Only the latest of these counts; they may be merged and, past the bound, dropped. */
bool latest_counts(const job &j)
{
	return j.kind == JOB_WAKE || j.kind == EVENT_TIME || j.kind == EVENT_TAGS;
}

/* Folds `j` into a job already queued; true when it did. Under the queue's lock. */
bool merge(std::deque<job> &jobs, job &j)
{
	if (j.kind == JOB_WAKE)
		return std::any_of(jobs.begin(), jobs.end(), [](const job &q) { return q.kind == JOB_WAKE; });
	if (jobs.empty())
		return false;
	job &last = jobs.back();
	if (last.kind != j.kind || last.player != j.player)
		return false;
	switch (j.kind) {
	case EVENT_TIME:
		if (last.item_change != j.item_change || last.command != j.command)
			return false;
		last.value = j.value;
		return true;
	case EVENT_TAGS:
		if (last.media != j.media || last.item_change != j.item_change)
			return false;
		last.tags = std::move(j.tags);
		return true;
	case JOB_SET_TIME:
		/* A run of seeks lands where the last one asked; each request resolves with it. */
		last.value = j.value;
		last.requests += j.requests;
		return true;
	default:
		return false;
	}
}

} // namespace

bool worker_post(playlist_source *ctx, job j)
{
	{
		std::lock_guard<std::mutex> lock(ctx->queue_mutex);
		if (ctx->queue_closed)
			return false;
		ctx->posted++;
		if (merge(ctx->jobs, j) || (latest_counts(j) && ctx->jobs.size() >= queue_bound)) {
			ctx->finished++;
			return true;
		}
		ctx->jobs.push_back(std::move(j));
	}
	ctx->queue_wake.notify_one();
	return true;
}

void worker_post_update(playlist_source *ctx, std::shared_ptr<const update_request> update)
{
	{
		std::lock_guard<std::mutex> lock(ctx->queue_mutex);
		if (ctx->queue_closed)
			return;
		auto waiting =
		    std::find_if(ctx->jobs.begin(), ctx->jobs.end(), [](const job &j) { return j.kind == JOB_UPDATE; });
		if (waiting != ctx->jobs.end()) {
			ctx->jobs.erase(waiting);
			ctx->finished++;
		}
		job j{JOB_UPDATE};
		j.update = std::move(update);
		ctx->jobs.push_back(std::move(j));
		ctx->posted++;
	}
	ctx->queue_wake.notify_one();
}

bool worker_wait_idle(playlist_source *ctx, uint32_t timeout_ms)
{
	std::unique_lock<std::mutex> lock(ctx->queue_mutex);
	/* Jobs that the ones under way post count too. */
	return ctx->queue_idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
					[&] { return ctx->finished >= ctx->posted || ctx->queue_closed; });
}

size_t worker_queued(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->queue_mutex);
	return ctx->jobs.size();
}
