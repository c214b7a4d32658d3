// SPDX-License-Identifier: GPL-2.0-or-later
#include "handed.h"

#include "list_state.h"
#include "recovery.h"

/* libVLC reports an item's time in steps of 250 to 500 ms at its start, and plays a network item
 * before any of it came: both say little of what the host shows. The bridge counts what it handed
 * over; the worker, woken at each of the host's frames while it waits, reads that count. */

namespace {

bool flow_awaited(list_phase phase)
{
	return phase == list_phase::opening || phase == list_phase::buffering;
}

/* The item at hand handed something over since `mark` hand-overs. Between a move and the new
 * item's opening, the opening count still names the item before. */
bool handed_since(playlist_source *ctx, uint64_t mark)
{
	const bridge_state &b = player_at_hand(ctx).bridge;
	const worker_state &w = ctx->w;
	return w.handed_given == w.walk.given && w.openings && b.handed_first_item.load() == w.openings &&
	       b.handed_count.load() > mark;
}

} // namespace

void handed_item_opened(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	w.handed_given = w.walk.given;
	w.flow_mark = player_at_hand(ctx).bridge.handed_count.load();
	w.anchor_item = w.openings;
	w.anchor_count = 0;
	w.anchor_first = true;
}

void handed_seek(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	/* Before the item opened (a stored point's seek) or handed anything over, its first is
	 * looked for. */
	if (w.handed_given != w.walk.given || (w.anchor_item == w.openings && w.anchor_first))
		return;
	w.anchor_item = w.openings;
	w.anchor_count = player_at_hand(ctx).bridge.handed_count.load();
	w.anchor_first = false;
}

void handed_buffering(playlist_source *ctx)
{
	ctx->w.flow_mark = player_at_hand(ctx).bridge.handed_count.load();
}

void handed_observe(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	if (flow_awaited(w.phase) && handed_since(ctx, w.flow_mark)) {
		recovery_stream_flows(ctx);
		list_apply(ctx, list_input::flows);
	}
	if (w.anchor_item && w.anchor_item == w.openings && handed_since(ctx, w.anchor_count)) {
		const bridge_state &b = player_at_hand(ctx).bridge;
		publish_time_anchor(ctx, w.anchor_first ? b.handed_first_ns.load() : b.handed_last_ns.load());
		w.anchor_item = 0;
	}
}

bool handed_awaited(const playlist_source *ctx)
{
	if (ctx->w.handed_given != ctx->w.walk.given)
		return flow_awaited(ctx->w.phase);
	return flow_awaited(ctx->w.phase) || (ctx->w.anchor_item && ctx->w.anchor_item == ctx->w.openings);
}

void handed_follow_frames(playlist_source *ctx)
{
	ctx->wants_frames = ctx->w.phase == list_phase::ending || handed_awaited(ctx);
}
