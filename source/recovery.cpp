#include "recovery.h"

#include <chrono>

#include <util/platform.h>

#include "control.h"
#include "playback.h"
#include "../module/libvlc_binding.h"

/* libVLC 3's list player only moves on at the end of an item: after an item that fails to open
 * it stays put and the rest of the playlist never plays. The error is reported on libVLC's own
 * event thread, where calling next deadlocks, so the move is made on the context's worker.
 *
 * Seen with libVLC 3.0.24: after the error the player reports Stopped and its state becomes
 * Ended, so the state alone cannot tell a failed item from a finished one; the opening count
 * tells which item a report was about. A playlist file among the items (.m3u) reports Playing
 * without playing anything, then the list player steps into the items it names: only an item
 * whose play time moves counts as playing, and errors inside such a file are bounded apart. */

/* Errors in a row inside playlist files (items that are not the source's own entries) before
 * the module stops moving on: a playlist file that names itself nests without end. */
static constexpr uint32_t max_nested_errors = 64;

/* Inside a playlist file that nests without end the list player never comes back up: go on with
 * the entry after the one that opened last (the file itself), as the list player would have.
 * Counted as an error of an entry, so that a looping list of such files stops after one pass.
 * Under `control`, so the entries (and the reference each holds) stay put. */
static void leave_playlist_file(playlist_source *ctx)
{
	libvlc_media_t *next = nullptr;
	pthread_mutex_lock(&ctx->mutex);
	size_t num = ctx->entries.num;
	if (ctx->last_entry_list == ctx->entries.array && ctx->last_entry < num && ++ctx->entry_errors_in_row < num) {
		size_t index = ctx->last_entry + 1;
		if (index == num && ctx->loop)
			index = 0;
		if (index < num)
			next = ctx->entries.array[index].media;
	}
	pthread_mutex_unlock(&ctx->mutex);
	if (!next)
		return;
	ctx->errors_in_row = 0;
	control_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_play_item(ctx->media_list_player, next);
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
		ctx->errors_in_row = 0;
		ctx->entry_errors_in_row = 0;
	}
	/* When every entry failed in a row, a looping list would wrap round and fail them all again,
	 * for ever: stop at the end of that pass, until an item plays or the playlist changes. */
	uint32_t errors = ++ctx->errors_in_row;
	if (entry && ++ctx->entry_errors_in_row >= num)
		return;
	if (errors >= num + max_nested_errors) {
		leave_playlist_file(ctx);
		return;
	}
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

/* libVLC 3 has no time-out of its own for a server that accepts the connection and never
 * answers: the item stays Opening for good. The watch moves on after this long. */
static constexpr uint64_t opening_limit_ns = 10'000'000'000ull;

/* Runs on ctx->events when the watched opening reached its limit. */
static void move_on_from_opening(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	uint64_t opening, generation;
	{
		std::lock_guard<std::mutex> lock(ctx->watch_mutex);
		opening = ctx->watched_opening;
		generation = ctx->watch_generation;
	}
	control_scope control(ctx, CONTROL_LIST);
	if (!control || control.generation() != generation || ctx->item_openings != opening ||
	    vlc.libvlc_media_player_get_state(ctx->media_player) != libvlc_Opening)
		return;
	move_on(ctx);
}

/* The watch's own thread: sleeps until an opening is watched, then until its limit, woken early
 * by a newer opening or the teardown. It only queues the move; the worker decides. */
static void watch_openings(playlist_source *ctx)
{
	std::unique_lock<std::mutex> lock(ctx->watch_mutex);
	while (!ctx->watch_end) {
		if (!ctx->watching) {
			ctx->watch_wake.wait(lock);
			continue;
		}
		uint64_t now = os_gettime_ns(), due = ctx->watch_since_ns + opening_limit_ns;
		if (now < due) {
			ctx->watch_wake.wait_for(lock, std::chrono::nanoseconds(due - now));
			continue;
		}
		ctx->watching = false;
		os_task_queue_queue_task(ctx->events, move_on_from_opening, ctx);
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
		ctx->watch_generation = control_generation(ctx);
		ctx->watching = true;
	}
	ctx->watch_wake.notify_all();
}

static void item_time_changed(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->errors_in_row = 0;
	ctx->entry_errors_in_row = 0;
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
