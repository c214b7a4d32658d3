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

/* Folds `j` into a job of its kind already queued, looking back only past jobs of which the latest
 * counts (so that no command or other event changes place); true when it did, with `dropped` the
 * jobs it made moot. Under the queue's lock. */
bool merge(std::deque<job> &jobs, job &j, uint64_t *dropped)
{
	if (j.kind == JOB_WAKE)
		return std::any_of(jobs.begin(), jobs.end(), [](const job &q) { return q.kind == JOB_WAKE; });
	if (!latest_counts(j) && j.kind != JOB_SET_TIME)
		return false;
	for (auto q = jobs.rbegin(); q != jobs.rend() && (latest_counts(*q) || q->kind == JOB_SET_TIME); ++q) {
		if (q->kind != j.kind || q->player != j.player)
			continue;
		switch (j.kind) {
		case EVENT_TIME:
			if (q->item_change != j.item_change || q->command != j.command)
				return false;
			q->value = j.value;
			return true;
		case EVENT_TAGS:
			if (q->media != j.media || q->item_change != j.item_change)
				continue;
			q->tags = std::move(j.tags);
			return true;
		case JOB_SET_TIME: {
			/* A run of seeks lands where the last one asked; each request resolves with it. The
			 * play time reports queued after it are of the position before the seek. */
			q->value = j.value;
			q->requests += j.requests;
			const auto from = q.base();
			const auto moot =
			    std::remove_if(from, jobs.end(), [](const job &t) { return t.kind == EVENT_TIME; });
			*dropped += (uint64_t)(jobs.end() - moot);
			jobs.erase(moot, jobs.end());
			return true;
		}
		default:
			return false;
		}
	}
	return false;
}

} // namespace

bool worker_post(playlist_source *ctx, job j)
{
	{
		std::lock_guard<std::mutex> lock(ctx->queue_mutex);
		if (ctx->queue_closed)
			return false;
		ctx->posted++;
		uint64_t dropped = 0;
		const bool merged = merge(ctx->jobs, j, &dropped);
		ctx->finished += dropped;
		if (merged || (latest_counts(j) && ctx->jobs.size() >= queue_bound)) {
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
		ctx->updates_posted++;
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
