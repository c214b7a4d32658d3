// SPDX-License-Identifier: GPL-2.0-or-later
#include "control.h"

#include <algorithm>
#include <chrono>

#include <util/platform.h>

namespace {
/* The context whose control lock this thread holds, if any, and why. */
thread_local const playlist_source *held_ctx = nullptr;
thread_local control_cause held_cause = CONTROL_USER;
} // namespace

control_scope::control_scope(playlist_source *ctx, control_cause cause)
    : ctx_(ctx), outer_ctx_(held_ctx), outer_cause_(held_cause)
{
	ctx_->control.lock();
	held_ctx = ctx_;
	held_cause = cause;
	if (cause != CONTROL_LIST)
		ctx_->generation.fetch_add(1);
}

control_scope::~control_scope()
{
	held_ctx = outer_ctx_;
	held_cause = outer_cause_;
	ctx_->control.unlock();
}

bool control_held_here(const playlist_source *ctx, control_cause *cause)
{
	if (held_ctx != ctx)
		return false;
	*cause = held_cause;
	return true;
}

/* Whether a move was under way: then it waited until it ended or its bound passed. */
static bool wait_for_move(playlist_source *ctx)
{
	std::unique_lock<std::mutex> lock(ctx->advance_mutex);
	bool waited = false;
	while (ctx->advance_since_ns) {
		waited = true;
		uint64_t now = os_gettime_ns(), end = ctx->advance_since_ns + CONTROL_ADVANCE_LIMIT_NS;
		if (!ctx->advance_held && now >= end)
			break;
		ctx->advance_done.wait_for(
		    lock, std::chrono::nanoseconds(ctx->advance_held ? CONTROL_ADVANCE_LIMIT_NS : end - now));
	}
	return waited;
}

void control_wait_for_advance(playlist_source *ctx)
{
	/* What the list player's move queued while a command from the user waited for it (the pause of
	 * the item it reached) was decided after that command's bump: it goes stale too. */
	if (wait_for_move(ctx) && held_ctx == ctx && held_cause != CONTROL_LIST)
		ctx->generation.fetch_add(1);
}

void control_advance_began(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->advance_mutex);
	ctx->advance_since_ns = std::max<uint64_t>(os_gettime_ns(), 1);
	ctx->advance_held = true;
}

void control_advance_handler_returns(playlist_source *ctx)
{
	{
		std::lock_guard<std::mutex> lock(ctx->advance_mutex);
		ctx->advance_held = false;
		if (ctx->advance_since_ns)
			ctx->advance_since_ns = std::max<uint64_t>(os_gettime_ns(), 1);
	}
	ctx->advance_done.notify_all();
}

void control_advance_ended(playlist_source *ctx)
{
	{
		std::lock_guard<std::mutex> lock(ctx->advance_mutex);
		if (!ctx->advance_since_ns)
			return;
		ctx->advance_since_ns = 0;
	}
	ctx->advance_done.notify_all();
}
