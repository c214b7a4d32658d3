#include "recovery.h"

#include <unistd.h>

#include <util/platform.h>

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

/* Position of the media among the playlist's own entries, or -1; under the mutex. */
static long entry_index(playlist_source *ctx, libvlc_media_t *media)
{
	for (size_t i = 0; i < ctx->entries.num; i++)
		if (ctx->entries.array[i].media == media)
			return (long)i;
	return -1;
}

/* Inside a playlist file that nests without end the list player never comes back up: go on with
 * the entry after the one that opened last (the file itself), as the list player would have.
 * Counted as an error of an entry, so that a looping list of such files stops after one pass. */
static void leave_playlist_file(playlist_source *ctx)
{
	libvlc_media_t *next = nullptr;
	pthread_mutex_lock(&ctx->mutex);
	size_t num = ctx->entries.num;
	if (ctx->last_entry_list == ctx->entries.array && ctx->last_entry < num && ++ctx->entry_errors_in_row < num) {
		size_t index = ctx->last_entry + 1;
		if (index == num && ctx->loop)
			index = 0;
		if (index < num) {
			next = ctx->entries.array[index].media;
			vlc.libvlc_media_retain(next);
		}
	}
	pthread_mutex_unlock(&ctx->mutex);
	if (!next)
		return;
	ctx->errors_in_row = 0;
	playback_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_play_item(ctx->media_list_player, next);
	vlc.libvlc_media_release(next);
}

/* Runs on ctx->events. */
static void move_on(playlist_source *ctx)
{
	libvlc_media_t *media = vlc.libvlc_media_player_get_media(ctx->media_player);
	pthread_mutex_lock(&ctx->mutex);
	const playlist_entry *list = ctx->entries.array;
	size_t num = ctx->entries.num;
	bool entry = media && entry_index(ctx, media) >= 0;
	pthread_mutex_unlock(&ctx->mutex);
	if (media)
		vlc.libvlc_media_release(media);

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
	playback_wait_for_advance(ctx);
	vlc.libvlc_media_list_player_next(ctx->media_list_player);
}

/* Runs on ctx->events. */
static void skip_failed_item(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* Cleared before looking at the player: an error reported from here on queues a new move. */
	ctx->skip_queued = false;
	if (ctx->closing)
		return;
	/* Stale when another item opened since (a move, a restart, a new playlist), or when the
	 * player was stopped or plays again: then there is nothing to skip. A flood of reports about
	 * one item thus skips it once. */
	if (ctx->item_openings != ctx->failed_opening)
		return;
	libvlc_state_t state = vlc.libvlc_media_player_get_state(ctx->media_player);
	if (state != libvlc_Error && state != libvlc_Ended)
		return;

	move_on(ctx);
}

/* libVLC 3 has no time-out of its own for a server that accepts the connection and never
 * answers: the item stays Opening for good. The watch moves on after this long. */
static constexpr uint64_t opening_limit_ns = 10'000'000'000ull;
static constexpr useconds_t watch_period_us = 20'000;

static bool queue_watch(playlist_source *ctx);

/* Runs on ctx->events while an item is opening; queues itself again behind whatever else is
 * queued, so that the host's notifications pass it, until the opening ends or lasted too long. */
static void watch_opening(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->watch_queued = false;
	if (ctx->closing || vlc.libvlc_media_player_get_state(ctx->media_player) != libvlc_Opening)
		return;
	uint64_t opening = ctx->item_openings, now = os_gettime_ns();
	if (opening != ctx->watched_opening) {
		ctx->watched_opening = opening;
		ctx->watch_since_ns = now;
	} else if (now - ctx->watch_since_ns >= opening_limit_ns) {
		move_on(ctx);
		return;
	}
	usleep(watch_period_us);
	queue_watch(ctx);
}

/* From libVLC's event thread or the worker. */
static bool queue_watch(playlist_source *ctx)
{
	return queue_once(ctx, ctx->watch_queued, watch_opening);
}

/* The handlers below run on libVLC's event thread. */

static void item_failed(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->failed_opening = ctx->item_openings.load();
	queue_once(ctx, ctx->skip_queued, skip_failed_item);
}

/* The list player hands the media player each item it plays, a playlist file's own items too:
 * note which of the playlist's own entries came last, so that a playlist file that nests without
 * end can be left for the entry after it. Only the context's own lock is taken here, which is
 * never held around a call into libVLC. */
static void item_media_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	libvlc_media_t *media = event->u.media_player_media_changed.new_media;
	if (!media)
		return;
	pthread_mutex_lock(&ctx->mutex);
	long index = entry_index(ctx, media);
	if (index >= 0) {
		ctx->last_entry = (size_t)index;
		ctx->last_entry_list = ctx->entries.array;
	}
	pthread_mutex_unlock(&ctx->mutex);
}

static void item_opening(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	ctx->item_openings.fetch_add(1);
	queue_watch(ctx);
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
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerMediaChanged, item_media_changed, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerOpening, item_opening, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, item_failed, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerTimeChanged, item_time_changed, ctx);
}
