// SPDX-License-Identifier: GPL-2.0-or-later
#include "list_state.h"

#include <util/platform.h>

#include "clock.h"
#include "network_item.h"
#include "now_playing.h"
#include "resume.h"
#include "walk.h"
#include "../../bridge/handover.h"
#include "../../bridge/video.h"

/* The playlist's state as the worker holds it and what the host hears of it: its media signals
 * and the clear of the picture, which stop once the host let go of its source. */

namespace {

/* The host's source, while it has one: the guard keeps destroy from returning meanwhile. Each is
 * one host call, so that a detach never waits on libVLC. */
template <typename Call> void with_host(playlist_source *ctx, Call call)
{
	if (!bridge_handover_begin(&player_at_hand(ctx).bridge))
		return;
	call(ctx->source);
	bridge_handover_end(&player_at_hand(ctx).bridge);
}

/* A media signal as the host's own controls send it. */
void host_signal(playlist_source *ctx, const char *name)
{
	with_host(ctx, [name](obs_source_t *s) {
		uint8_t stack[128];
		calldata_t data;
		calldata_init_fixed(&data, stack, sizeof(stack));
		calldata_set_ptr(&data, "source", s);
		signal_handler_signal(obs_source_get_signal_handler(s), name, &data);
	});
}

void cancel_clear(playlist_source *ctx)
{
	ctx->w.clear_until_us = 0;
}

/* The list ran out: the last picture stays until the host rendered it, then the source clears. */
void wait_for_last_picture(playlist_source *ctx, uint64_t displays_at_end)
{
	worker_state &w = ctx->w;
	w.clear_displays_at_end = displays_at_end;
	w.clear_end_ns = os_gettime_ns();
	w.clear_until_us = worker_now_us() + list_clear_limit_us;
}

/* The list starts at its first entry, or where a stored point says (resume.h). */
void start_list(playlist_source *ctx)
{
	long entry = 0, item = -1;
	resume_start(ctx, &entry, &item);
	if (!walk_start_at(ctx, entry, item))
		walk_start_at(ctx, 0);
}

void enter(playlist_source *ctx, list_phase phase)
{
	ctx->w.phase = phase;
	publish_state(ctx, host_state_of(phase));
}

} // namespace

bool list_apply(playlist_source *ctx, list_input input, const std::function<void()> &move, uint64_t displays_at_end)
{
	worker_state &w = ctx->w;
	list_view view;
	view.phase = w.phase;
	view.play_and_pause = w.play_and_pause;
	view.has_entries = w.entries.num > 0;
	view.opened_before = w.openings > 0;
	view.network = network_item_at_hand(ctx);
	const list_outcome o = transition(view, input);
	if (!o.applies)
		return false;
	const uint32_t a = o.actions;
	if (a & ACT_STOP)
		walk_stop(ctx);
	if (a & (ACT_CANCEL_CLEAR | ACT_CLEAR_PICTURE))
		cancel_clear(ctx);
	if (a & ACT_CLEAR_PICTURE)
		bridge_clear_picture(&player_at_hand(ctx).bridge);
	if (a & ACT_NOW_PLAYING_OFF)
		playlist_now_playing_clear(ctx);
	if (a & ACT_START)
		start_list(ctx);
	if ((a & ACT_MOVE) && move)
		move();
	if (a & ACT_RETRY)
		walk_start_at(ctx, w.retry_entry);
	if (a & ACT_RESUME)
		walk_resume(ctx);
	if (a & ACT_PAUSE)
		walk_pause(ctx);
	if (a & ACT_WAIT_PICTURE)
		wait_for_last_picture(ctx, displays_at_end);
	enter(ctx, o.phase);
	if (a & ACT_NOW_PLAYING_ON)
		playlist_now_playing_changed(ctx);
	if (a & ACT_SIGNAL_PAUSE)
		host_signal(ctx, "media_pause");
	if (a & ACT_SIGNAL_PLAY)
		host_signal(ctx, "media_play");
	if (a & ACT_SIGNAL_ENDED)
		host_media_ended(ctx);
	return true;
}

void host_media_started(playlist_source *ctx)
{
	with_host(ctx, [](obs_source_t *s) { obs_source_media_started(s); });
}

void host_media_ended(playlist_source *ctx)
{
	with_host(ctx, [](obs_source_t *s) { obs_source_media_ended(s); });
}
