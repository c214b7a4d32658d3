// SPDX-License-Identifier: GPL-2.0-or-later
#include "list_state.h"

#include <util/platform.h>

#include "clock.h"
#include "now_playing.h"
#include "../../bridge/handover.h"
#include "../../bridge/video.h"

/* The playlist's state as the worker holds it and what the host hears of it: its media signals
 * and the clear of the picture, which stop once the host let go of its source. */

void list_set_state(playlist_source *ctx, obs_media_state state)
{
	ctx->w.state = state;
	publish_state(ctx, state);
}

/* The host's source, while it has one: the guard keeps destroy from returning meanwhile. */
template <typename Call> static void with_host(playlist_source *ctx, Call call)
{
	if (!bridge_handover_begin(&ctx->bridge))
		return;
	call(ctx->source);
	bridge_handover_end(&ctx->bridge);
}

void host_media_started(playlist_source *ctx)
{
	with_host(ctx, [](obs_source_t *s) { obs_source_media_started(s); });
}

void host_media_ended(playlist_source *ctx)
{
	with_host(ctx, [](obs_source_t *s) { obs_source_media_ended(s); });
}

/* Through the host, so that it sends its signal; it calls the play/pause slot back on this
 * thread. */
void host_play_pause(playlist_source *ctx, bool pause)
{
	with_host(ctx, [pause](obs_source_t *s) { obs_source_media_play_pause(s, pause); });
}

void list_cancel_clear(playlist_source *ctx)
{
	ctx->w.clear_until_us = 0;
	ctx->clear_pending = false;
}

void list_clear_picture(playlist_source *ctx)
{
	list_cancel_clear(ctx);
	bridge_clear_picture(&ctx->bridge);
}

/* The list played out: the last picture stays until the host rendered it, then the source
 * clears. */
void list_played_out(playlist_source *ctx, uint64_t displays_at_end)
{
	worker_state &w = ctx->w;
	list_set_state(ctx, OBS_MEDIA_STATE_ENDED);
	playlist_now_playing_clear(ctx);
	w.clear_displays_at_end = displays_at_end;
	w.clear_end_ns = os_gettime_ns();
	w.clear_until_us = worker_now_us() + list_clear_limit_us;
	ctx->clear_pending = true;
}

void list_ended_on_failure(playlist_source *ctx)
{
	host_media_ended(ctx);
	list_played_out(ctx, ctx->bridge.video_displays.load());
}
