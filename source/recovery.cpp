#include "recovery.h"

#include "../module/libvlc_binding.h"

/* libVLC 3's list player only moves on at the end of an item: after an item that fails to open
 * it stays put and the rest of the playlist never plays. The error is reported on libVLC's own
 * event thread, where calling next deadlocks, so the move is made on the context's worker. */

/* Runs on ctx->events. */
static void skip_failed_item(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* Cleared before looking at the player: an error reported from here on queues a new move. */
	ctx->skip_queued = false;
	if (ctx->closing)
		return;
	/* The report may be stale: the player has since moved on, stopped or got a new playlist. Only
	 * a player still in error has an item to skip, so a flood of reports skips at most once. */
	if (vlc.libvlc_media_player_get_state(ctx->media_player) != libvlc_Error)
		return;

	pthread_mutex_lock(&ctx->mutex);
	const playlist_entry *list = ctx->entries.array;
	size_t num = ctx->entries.num;
	pthread_mutex_unlock(&ctx->mutex);

	/* A new playlist starts a new count. */
	if (list != ctx->errors_list || num != ctx->errors_list_num) {
		ctx->errors_list = list;
		ctx->errors_list_num = num;
		ctx->errors_in_row = 0;
	}
	/* When every item failed in a row, a looping list would wrap round and fail them all again,
	 * for ever: stop at the end of that pass, until an item plays or the playlist changes. */
	uint32_t errors = ++ctx->errors_in_row;
	if (errors >= num)
		return;
	/* Fails at the end of a list that does not loop: there is nothing left to play. */
	vlc.libvlc_media_list_player_next(ctx->media_list_player);
}

/* libVLC's event thread. */
static void item_failed(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* Counted in before closing is read: the teardown waits for the count to fall to zero
	 * before it ends the queue. */
	ctx->handlers_running.fetch_add(1);
	if (!ctx->closing && !ctx->skip_queued.exchange(true) &&
	    !os_task_queue_queue_task(ctx->events, skip_failed_item, ctx))
		ctx->skip_queued = false;
	ctx->handlers_running.fetch_sub(1);
}

/* libVLC's event thread. */
static void item_playing(const struct libvlc_event_t *, void *data)
{
	static_cast<playlist_source *>(data)->errors_in_row = 0;
}

void recovery_attach(playlist_source *ctx)
{
	libvlc_event_manager_t *events = vlc.libvlc_media_player_event_manager(ctx->media_player);
	if (!events)
		return;
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, item_failed, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerPlaying, item_playing, ctx);
}
