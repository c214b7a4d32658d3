// SPDX-License-Identifier: GPL-2.0-or-later
#include "recovery.h"

#include <algorithm>

#include "item_log.h"
#include "list_state.h"
#include "network_item.h"
#include "walk.h"
#include "clock.h"
#include "../../libvlc/libvlc_binding.h"

/* The walk moves on at the end of an item (walk.h); libVLC reports no end for an item that fails
 * to open, so the worker moves on from its error, and from an item that never gets going.
 *
 * Seen with libVLC 3.0.24: after the error the player reports Stopped and its state becomes
 * Ended, so the state alone cannot tell a failed item from a finished one; the order of the
 * worker's jobs tells which item a report was about. A playlist file among the items (.m3u)
 * reports Playing without playing anything, then the walk steps into the items it names:
 * only an item whose play time moves counts as playing, and the items inside such a file are
 * bounded apart. */

void recovery_stream_flows(playlist_source *ctx)
{
	ctx->w.retry_wait_us = 0;
	ctx->w.retry_tries = 0;
}

void recovery_reset(playlist_source *ctx)
{
	ctx->w.entry_errors_in_row = 0;
	ctx->w.nested_in_row = 0;
	recovery_stream_flows(ctx);
}

void recovery_command_ran(playlist_source *ctx)
{
	ctx->w.command_since_opening = true;
	/* What the user asked for starts the tries over. */
	recovery_stream_flows(ctx);
}

/* The item at hand is a stream that is down while nothing else can play (`lone`: no other entry
 * could): it is tried again after the wait, with the player stopped meanwhile. False when the
 * state has no such wait (a pause), and nothing changed. */
static bool stream_down(playlist_source *ctx, bool lone)
{
	worker_state &w = ctx->w;
	if (!lone || !w.loop || !network_item_at_hand(ctx))
		return false;
	const int64_t wait = w.retry_wait_us ? w.retry_wait_us : retry_first_wait_us;
	w.retry_entry = walk_last_entry(ctx);
	w.retry_at_us = worker_now_us() + wait;
	if (!list_apply(ctx, list_input::stream_down))
		return false;
	w.retry_wait_us = std::min(wait * 2, retry_longest_wait_us);
	recovery_unwatch(ctx);
	return true;
}

/* The wait ran out: the stream is opened again, with a line in the host's log. */
static void retry(playlist_source *ctx, int64_t now_us)
{
	worker_state &w = ctx->w;
	w.retry_tries++;
	if (!w.retry_logged_us || now_us - w.retry_logged_us >= retry_log_interval_us) {
		w.retry_logged_us = now_us;
		blog(LOG_INFO, "[vlc-video-corvale] '%s': the stream is down; opening it again (try %u)",
		     w.settings ? w.settings->source_name.c_str() : "", w.retry_tries);
	}
	/* Errors of the try count as they did before it: one more, and it waits again. */
	list_apply(ctx, list_input::retry_due);
}

bool recovery_on_end(playlist_source *ctx)
{
	return stream_down(ctx, ctx->w.entries.num == 1);
}

void recovery_unwatch(playlist_source *ctx)
{
	ctx->w.watch_since_us = 0;
}

void recovery_rewatch(playlist_source *ctx)
{
	if (ctx->w.watch_since_us) {
		ctx->w.watch_since_us = worker_now_us();
		ctx->w.watch_extra_us = 0;
	}
}

/* The position of the entry after the one the media player was given last, as the walk would go
 * on from it; counted as an error of an entry, so that a looping list of such files
 * stops after one pass. -1: nothing left. */
static long entry_after_last(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	const long num = (long)w.entries.num;
	const long last = walk_last_entry(ctx);
	if (last < 0 || last >= num || (long)++w.entry_errors_in_row >= num)
		return -1;
	long index = last + 1;
	if (index == num && w.loop)
		index = 0;
	return index < num ? index : -1;
}

/* Nothing follows the item that failed: the list ends as when it played out. */
static void ran_out(playlist_source *ctx)
{
	list_apply(ctx, list_input::failed_out, {}, player_at_hand(ctx).bridge.video_displays.load());
}

/* Inside a playlist file that nests without end the walk never comes back up: go on with the
 * entry after the file, or stop when there is none, which also ends the nesting. */
static void leave_playlist_file(playlist_source *ctx)
{
	item_log_skipped(ctx, SKIP_NESTING);
	ctx->w.nested_in_row = 0;
	ctx->w.left_nesting_at = ctx->item_changes.load() + 1;
	long next = entry_after_last(ctx);
	walk_stop(ctx);
	if (next >= 0 && walk_start_at(ctx, next))
		list_apply(ctx, list_input::walk_moved);
	else
		ran_out(ctx);
}

/* A failed item: the list goes on with the next one. `given_up`: the watch gave up on it, and
 * its player may still get an answer: it is stopped before the list ends. */
static void move_on(playlist_source *ctx, bool given_up = false)
{
	worker_state &w = ctx->w;
	/* Whatever else reports about this item is stale now. */
	w.command_since_opening = true;
	recovery_unwatch(ctx);
	/* When every entry failed in a row, a looping list would wrap round and fail them all again,
	 * for ever: stop at the end of that pass, until an item plays or the playlist changes. Errors
	 * inside playlist files are bounded by the count of their items (leave_playlist_file). */
	if (walk_at_entry(ctx) && ++w.entry_errors_in_row >= w.entries.num) {
		/* A looping list whose only item that can still play is a stream: it is down. */
		if (stream_down(ctx, true))
			return;
		/* A late answer of the item given up on never reaches the host. */
		if (given_up)
			walk_stop(ctx);
		list_apply(ctx, list_input::all_failed);
		return;
	}
	/* Fails at the end of a list that does not loop: there is nothing left to play. */
	if (walk_step(ctx, 1))
		list_apply(ctx, list_input::walk_moved);
	else {
		if (given_up)
			walk_stop(ctx);
		if (w.entry_errors_in_row >= w.entries.num)
			list_apply(ctx, list_input::all_failed);
		else
			ran_out(ctx);
	}
}

void recovery_on_opening(playlist_source *ctx, uint64_t item_change)
{
	worker_state &w = ctx->w;
	/* An opening of the nesting the worker left already: counting it would leave again. */
	if (item_change < w.left_nesting_at)
		return;
	w.command_since_opening = false;
	w.watch_since_us = worker_now_us();
	w.watch_extra_us = 0;
	w.watched_time = -1;
	/* The item change came just before: count the items a playlist file opens in a row. */
	if (walk_at_entry(ctx))
		w.nested_in_row = 0;
	else if (++w.nested_in_row >= max_nested_items)
		leave_playlist_file(ctx);
}

void recovery_on_error(playlist_source *ctx)
{
	/* Stale when a command came since the item opened (a stop, a hide, an update, a move: this
	 * move would undo it), or when the player plays again: then there is nothing to skip. A flood
	 * of reports about one item thus skips it once. */
	if (ctx->w.command_since_opening || at_rest(ctx->w.phase))
		return;
	libvlc_state_t state = vlc.libvlc_media_player_get_state(player_at_hand(ctx).player);
	if (state != libvlc_Error && state != libvlc_Ended)
		return;
	item_log_skipped(ctx, SKIP_ERROR);
	move_on(ctx);
}

void recovery_on_time_changed(playlist_source *ctx, int64_t time_ms)
{
	worker_state &w = ctx->w;
	w.entry_errors_in_row = 0;
	w.nested_in_row = 0;
	/* The play time moved: the watch counts from here. */
	if (time_ms != w.watched_time && w.watch_since_us) {
		w.watched_time = time_ms;
		w.watch_since_us = worker_now_us();
	}
}

int64_t recovery_deadline(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	if (w.phase == list_phase::retry_wait)
		return w.retry_at_us;
	return w.watch_since_us ? w.watch_since_us + watch_limit_us + w.watch_extra_us : 0;
}

/* The watched item reached the watch's limit: still Opening, or playing with its play time
 * standing still since it opened or last moved. */
void recovery_on_time(playlist_source *ctx, int64_t now_us)
{
	worker_state &w = ctx->w;
	const int64_t due = recovery_deadline(ctx);
	if (!due || now_us < due)
		return;
	if (w.phase == list_phase::retry_wait) {
		retry(ctx, now_us);
		return;
	}
	libvlc_state_t state = vlc.libvlc_media_player_get_state(player_at_hand(ctx).player);
	switch (state) {
	case libvlc_Opening:
		item_log_skipped(ctx, SKIP_OPENING_STUCK);
		move_on(ctx, true);
		return;
	case libvlc_Paused:
		/* Paused: watch from now. */
		w.watch_since_us = now_us;
		w.watch_extra_us = 0;
		return;
	case libvlc_Playing:
	case libvlc_Buffering:
		break;
	default:
		recovery_unwatch(ctx);
		return;
	}
	/* Only a network item's play time standing still is a stall: a local file's may stand still
	 * for long on a still picture. */
	if (!network_item_at_hand(ctx)) {
		recovery_unwatch(ctx);
		return;
	}
	/* A network item waits out its own caching too. */
	const int64_t caching_us = (int64_t)std::max(w.network_caching, 0) * 1000;
	if (w.watch_extra_us < caching_us) {
		w.watch_extra_us = caching_us;
		if (now_us < recovery_deadline(ctx))
			return;
	}
	if (w.watched_time <= 0) {
		/* Playing without ever playing: a failed item. */
		item_log_skipped(ctx, SKIP_NEVER_PLAYED);
		move_on(ctx, true);
		return;
	}
	/* It played, then stalled: no error in a row. The list goes on as at the end of the item, and
	 * a looping list of one opens it again, which connects anew. */
	item_log_given_up(ctx);
	recovery_unwatch(ctx);
	w.command_since_opening = true;
	if (stream_down(ctx, w.entries.num == 1))
		return;
	if (walk_step(ctx, 1)) {
		list_apply(ctx, list_input::walk_moved);
		return;
	}
	/* The stalled player still holds its stream: it goes before the list ends. */
	walk_stop(ctx);
	ran_out(ctx);
}
