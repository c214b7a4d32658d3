// SPDX-License-Identifier: GPL-2.0-or-later
#include "recovery.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <util/platform.h>

#include "control.h"
#include "playback.h"
#include "../libvlc/libvlc_binding.h"

/* libVLC 3's list player only moves on at the end of an item: after an item that fails to open
 * it stays put and the rest of the playlist never plays. The error is reported on libVLC's own
 * event thread, where calling next deadlocks, so the move is made on the context's worker.
 *
 * Seen with libVLC 3.0.24: after the error the player reports Stopped and its state becomes
 * Ended, so the state alone cannot tell a failed item from a finished one; the opening count
 * tells which item a report was about. A playlist file among the items (.m3u) reports Playing
 * without playing anything, then the list player steps into the items it names: only an item
 * whose play time moves counts as playing, and the items inside such a file are bounded apart. */

/* The position of the entry after the one the media player was given last, as the list player
 * would go on from it; counted as an error of an entry, so that a looping list of such files
 * stops after one pass. -1: nothing left. */
static long entry_after_last(playlist_source *ctx)
{
	long next = -1;
	pthread_mutex_lock(&ctx->mutex);
	size_t num = ctx->entries.num;
	if (ctx->last_entry_list == ctx->entries.array && ctx->last_entry < num && ++ctx->entry_errors_in_row < num) {
		size_t index = ctx->last_entry + 1;
		if (index == num && ctx->loop)
			index = 0;
		if (index < num)
			next = (long)index;
	}
	pthread_mutex_unlock(&ctx->mutex);
	return next;
}

/* Runs on ctx->events. Inside a playlist file that nests without end the list player never comes
 * back up: go on with the entry after the file, or stop when there is none, which also ends the
 * nesting. By position: an entry listed twice shares its media with the first listing. */
static void leave_playlist_file(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->leave_queued = false;
	control_scope control(ctx, CONTROL_LIST);
	/* Stale when an item played or an entry opened since, or the user chose another item. */
	if (!control || ctx->nested_in_row < max_nested_items)
		return;
	ctx->nested_in_row = 0;
	control_wait_for_advance(ctx);
	long next = entry_after_last(ctx);
	/* Stopped first in either case: libVLC's input threads are still opening the file's items and
	 * counting the media of the file as they go, and the jump takes that media's count too. */
	vlc.libvlc_media_list_player_stop(ctx->media_list_player);
	if (next >= 0)
		vlc.libvlc_media_list_player_play_item_at_index(ctx->media_list_player, (int)next);
}

/* Runs on ctx->events, under `control`. */
static void move_on(playlist_source *ctx)
{
	/* Whether the item is one of the playlist's own entries comes from the item-change handler:
	 * taking the player's media here would change a count that libVLC's threads change too. */
	pthread_mutex_lock(&ctx->mutex);
	const playlist_entry *list = ctx->entries.array;
	size_t num = ctx->entries.num;
	bool entry = ctx->current_is_entry && ctx->last_entry_list == list;
	pthread_mutex_unlock(&ctx->mutex);

	/* A new playlist starts a new count. */
	if (list != ctx->errors_list || num != ctx->errors_list_num) {
		ctx->errors_list = list;
		ctx->errors_list_num = num;
		ctx->entry_errors_in_row = 0;
	}
	/* When every entry failed in a row, a looping list would wrap round and fail them all again,
	 * for ever: stop at the end of that pass, until an item plays or the playlist changes. Errors
	 * inside playlist files are bounded by the count of their items (leave_playlist_file). */
	if (entry && ++ctx->entry_errors_in_row >= num)
		return;
	/* Fails at the end of a list that does not loop: there is nothing left to play. */
	control_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_next(ctx->media_list_player);
}

/* Runs on ctx->events. */
static void skip_failed_item(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* Cleared before looking at the player: an error reported from here on queues a new move. */
	ctx->skip_queued = false;
	control_scope control(ctx, CONTROL_LIST);
	/* Stale when the user commanded the players since (a stop, a hide, an update: the move would
	 * undo it), when another item opened since (a move, a restart, a new playlist), or when the
	 * player plays again: then there is nothing to skip. A flood of reports about one item thus
	 * skips it once. */
	if (!control || control.generation() != ctx->failed_generation || ctx->item_openings != ctx->failed_opening)
		return;
	libvlc_state_t state = vlc.libvlc_media_player_get_state(ctx->media_player);
	if (state != libvlc_Error && state != libvlc_Ended)
		return;

	move_on(ctx);
}

/* Whether the stalled item counts: only a network item's play time standing still is a stall. A
 * local file's may stand still for long on a still picture, and a paused item's always does. The
 * bound is the watch's limit plus the entry's own network caching. Under `control`. */
static bool network_item(playlist_source *ctx, uint64_t *limit_ns)
{
	pthread_mutex_lock(&ctx->mutex);
	bool url = ctx->last_entry_list == ctx->entries.array && ctx->last_entry < ctx->entries.num &&
		   strstr(ctx->entries.array[ctx->last_entry].path, "://") != nullptr;
	pthread_mutex_unlock(&ctx->mutex);
	obs_data_t *settings = obs_source_get_settings(ctx->source);
	int64_t caching_ms = obs_data_get_int(settings, "network_caching");
	obs_data_release(settings);
	*limit_ns = watch_limit_ns + (uint64_t)std::max<int64_t>(caching_ms, 0) * 1'000'000ull;
	return url;
}

/* Watch again, from `since_ns` and `extra_ns` past the watch's limit. */
static void rewatch(playlist_source *ctx, uint64_t generation, uint64_t since_ns, uint64_t extra_ns)
{
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		ctx->watch_since_ns = since_ns;
		ctx->watch_extra_ns = extra_ns;
		ctx->watch_generation = generation;
		ctx->watching = true;
	}
	ctx->watch_wake.notify_all();
}

/* The play time moved (or an item opened) since the worker looked: the watch goes on from that
 * newer moment, which the handler has set already. */
static bool watch_moved_since(playlist_source *ctx, uint64_t since_ns)
{
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		if (ctx->watch_since_ns == since_ns)
			return false;
		ctx->watching = true;
	}
	ctx->watch_wake.notify_all();
	return true;
}

/* Runs on ctx->events when the watched item reached the watch's limit: still Opening, or playing
 * with its play time standing still since it opened or last moved. */
static void watch_due(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	uint64_t opening, generation, since;
	int64_t time;
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		opening = ctx->watched_opening;
		generation = ctx->watch_generation;
		since = ctx->watch_since_ns;
		time = ctx->watched_time;
	}
	bool ended = false;
	{
		control_scope control(ctx, CONTROL_LIST);
		if (!control || ctx->item_openings != opening)
			return;
		libvlc_state_t state = vlc.libvlc_media_player_get_state(ctx->media_player);
		bool watched = state == libvlc_Opening || state == libvlc_Playing || state == libvlc_Buffering ||
			       state == libvlc_Paused;
		/* Paused, or a command from the user came in between (a pause, a seek): watch from now. */
		if (control.generation() != generation || state == libvlc_Paused) {
			if (watched)
				rewatch(ctx, control.generation(), os_gettime_ns(), 0);
			return;
		}
		if (state == libvlc_Opening) {
			move_on(ctx);
			return;
		}
		uint64_t limit_ns;
		if (!watched || !network_item(ctx, &limit_ns) || watch_moved_since(ctx, since))
			return;
		if (os_gettime_ns() - since < limit_ns) {
			rewatch(ctx, generation, since, limit_ns - watch_limit_ns);
			return;
		}
		if (time <= 0) {
			/* Playing without ever playing: a failed item. */
			move_on(ctx);
			return;
		}
		/* It played, then stalled: no error in a row. The list goes on as at the end of the item,
		 * and a looping list of one opens it again, which connects anew. */
		control_wait_for_advance(ctx);
		if (vlc.libvlc_media_list_player_next(ctx->media_list_player) != 0) {
			vlc.libvlc_media_list_player_stop(ctx->media_list_player);
			obs_source_output_video(ctx->source, nullptr);
			ended = true;
		}
	}
	/* Outside the lock: the host's handlers may call the source's controls. */
	if (ended && !ctx->closing)
		obs_source_media_ended(ctx->source);
}

/* The watch's own thread: sleeps until an item is watched, then until its limit, woken early by
 * a newer opening or the teardown. It only queues the check; the worker decides. */
static void watch_openings(playlist_source *ctx)
{
	std::unique_lock<std::mutex> lock(ctx->watch_mutex);
	while (!ctx->watch_end) {
		if (!ctx->watching) {
			ctx->watch_wake.wait(lock);
			continue;
		}
		uint64_t now = os_gettime_ns(), due = ctx->watch_since_ns + watch_limit_ns + ctx->watch_extra_ns;
		if (now < due) {
			ctx->watch_wake.wait_for(lock, std::chrono::nanoseconds(due - now));
			continue;
		}
		ctx->watching = false;
		os_task_queue_queue_task(ctx->events, watch_due, ctx);
	}
}

bool recovery_start(playlist_source *ctx)
{
	try {
		ctx->watch_thread = std::thread(watch_openings, ctx);
	} catch (...) {
		return false;
	}
	return true;
}

void recovery_stop(playlist_source *ctx)
{
	if (!ctx->watch_thread.joinable())
		return;
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		ctx->watch_end = true;
	}
	ctx->watch_wake.notify_all();
	ctx->watch_thread.join();
}

/* The handlers below run on libVLC's event thread. */

static void item_failed(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->failed_generation = control_generation(ctx);
	ctx->failed_opening = ctx->item_openings.load();
	queue_once(ctx, ctx->skip_queued, skip_failed_item);
}

static void item_opening(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	uint64_t opening = ctx->item_openings.fetch_add(1) + 1;
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		ctx->watched_opening = opening;
		ctx->watch_since_ns = os_gettime_ns();
		ctx->watch_extra_ns = 0;
		ctx->watch_generation = control_generation(ctx);
		ctx->watched_time = -1;
		ctx->watching = true;
	}
	ctx->watch_wake.notify_all();

	/* The item change came just before: count the items a playlist file opens in a row. */
	pthread_mutex_lock(&ctx->mutex);
	bool entry = ctx->current_is_entry;
	pthread_mutex_unlock(&ctx->mutex);
	if (entry)
		ctx->nested_in_row = 0;
	else if (ctx->nested_in_row.fetch_add(1) + 1 >= max_nested_items)
		queue_once(ctx, ctx->leave_queued, leave_playlist_file);
}

static void item_time_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->entry_errors_in_row = 0;
	ctx->nested_in_row = 0;
	/* The play time moved: the watch counts from here. Its thread sleeps to an earlier limit at
	 * most, then looks again; it needs no wake-up unless it was idle. */
	int64_t time = event->u.media_player_time_changed.new_time;
	bool idle;
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		if (time == ctx->watched_time)
			return;
		idle = !ctx->watching;
		ctx->watched_time = time;
		ctx->watch_since_ns = os_gettime_ns();
		ctx->watch_generation = control_generation(ctx);
		ctx->watching = true;
	}
	if (idle)
		ctx->watch_wake.notify_all();
}

void recovery_attach(playlist_source *ctx)
{
	libvlc_event_manager_t *events = vlc.libvlc_media_player_event_manager(ctx->media_player);
	if (!events)
		return;
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerOpening, item_opening, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, item_failed, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerTimeChanged, item_time_changed, ctx);
}
