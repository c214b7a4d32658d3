// SPDX-License-Identifier: GPL-2.0-or-later
#include "list_move.h"

#include <algorithm>
#include <chrono>

#include <util/platform.h>

void list_move_began(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->move_mutex);
	// Zero means no move is under way, so a clock reading below 1 is raised to 1.
	ctx->move_since_us = std::max<int64_t>((int64_t)(os_gettime_ns() / 1000), 1);
}

void list_move_ended(playlist_source *ctx)
{
	{
		std::lock_guard<std::mutex> lock(ctx->move_mutex);
		if (!ctx->move_since_us)
			return;
		ctx->move_since_us = 0;
	}
	ctx->move_done.notify_all();
}

void list_move_wait(playlist_source *ctx)
{
	std::unique_lock<std::mutex> lock(ctx->move_mutex);
	while (ctx->move_since_us) {
		// A move begun at 2,000,000 and checked at 2,100,000 leaves 400,000 microseconds; an early
		// wake-up only recomputes the rest.
		const int64_t now = (int64_t)(os_gettime_ns() / 1000), end = ctx->move_since_us + list_move_limit_us;
		if (now >= end) {
			// Past the bound the move counts as over, and a late end report returns early.
			ctx->move_since_us = 0;
			break;
		}
		ctx->move_done.wait_for(lock, std::chrono::microseconds(end - now));
	}
}
