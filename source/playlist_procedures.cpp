// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_procedures.h"

#include "control.h"
#include "../libvlc/libvlc_binding.h"

/* Neither takes a media reference: the entries' own references live until the list player has
 * stopped, and the array is replaced only under the control lock, which both hold. The position
 * comes from the item-change handler's note of the last entry the player was given: for an item
 * inside a playlist file, that is the file's own entry. */

void playlist_source_get_playlist_item(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (!ctx)
		return;
	/* A query: no generation bump, so that no queued work of the worker goes stale by it. */
	control_scope control(ctx, CONTROL_LIST);
	long long index = -1;
	size_t count;
	const char *path = "";
	pthread_mutex_lock(&ctx->mutex);
	count = ctx->entries.num;
	if (ctx->last_entry_list && ctx->last_entry_list == ctx->entries.array && ctx->last_entry < count) {
		index = (long long)ctx->last_entry;
		path = ctx->entries.array[ctx->last_entry].path;
	}
	/* The call data copies the text before the lock is let go. */
	calldata_set_int(cd, "index", index);
	calldata_set_int(cd, "count", (long long)count);
	calldata_set_string(cd, "path", path);
	pthread_mutex_unlock(&ctx->mutex);
}

void playlist_source_play_playlist_item(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	bool done = false;
	long long index = -1;
	bool given = calldata_get_int(cd, "index", &index);
	if (ctx && given) {
		/* A command from the user, as next and previous are: the item it opens plays under
		 * play-and-pause, and work queued before it goes stale. */
		control_scope control(ctx, CONTROL_USER);
		pthread_mutex_lock(&ctx->mutex);
		bool in_range = index >= 0 && (unsigned long long)index < ctx->entries.num;
		pthread_mutex_unlock(&ctx->mutex);
		if (control && in_range) {
			control_wait_for_advance(ctx);
			/* By position: an entry listed twice shares its media with the first. The list
			 * libVLC plays holds the entries in their order. */
			done = vlc.libvlc_media_list_player_play_item_at_index(ctx->media_list_player, (int)index) == 0;
		}
	}
	calldata_set_bool(cd, "done", done);
}

void playlist_procedures_add(playlist_source *ctx)
{
	proc_handler_t *handler = obs_source_get_proc_handler(ctx->source);
	proc_handler_add(handler, PLAYLIST_GET_ITEM_DECL, playlist_source_get_playlist_item, ctx);
	proc_handler_add(handler, PLAYLIST_PLAY_ITEM_DECL, playlist_source_play_playlist_item, ctx);
}
