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

bool worker_post(playlist_source *ctx, job j)
{
	{
		std::lock_guard<std::mutex> lock(ctx->queue_mutex);
		if (ctx->queue_closed)
			return false;
		ctx->jobs.push_back(std::move(j));
		ctx->posted++;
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
