// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_procedures.h"

#include "worker.h"

/* Both answer from what the worker published, and neither waits for libVLC. The position is
 * that of the last entry the player was given: for an item inside a playlist file, that is the
 * file's own entry. */

void playlist_source_get_playlist_item(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (!ctx)
		return;
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	/* The call data copies the text before the lock is let go. */
	calldata_set_int(cd, "index", ctx->published.index);
	calldata_set_int(cd, "count", ctx->published.count);
	calldata_set_string(cd, "path", ctx->published.path.c_str());
}

void playlist_source_play_playlist_item(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	bool done = false;
	long long index = -1;
	bool given = calldata_get_int(cd, "index", &index);
	if (ctx && given) {
		/* A request that is refused changes nothing: only one in range reaches the worker. */
		{
			std::lock_guard<std::mutex> lock(ctx->published.mutex);
			done = index >= 0 && index < ctx->published.count;
			if (done) {
				/* A query right after answers as the request leaves things. */
				ctx->published.index = (long)index;
				ctx->published.path = ctx->published.paths[(size_t)index];
			}
		}
		if (done) {
			job j{JOB_PLAY_INDEX};
			j.value = index;
			done = worker_post(ctx, std::move(j));
		}
	}
	calldata_set_bool(cd, "done", done);
}

void playlist_procedures_add(playlist_source *ctx)
{
	proc_handler_t *handler = obs_source_get_proc_handler(ctx->source);
	proc_handler_add(handler, PLAYLIST_GET_ITEM_DECL, playlist_source_get_playlist_item, ctx);
	proc_handler_add(handler, PLAYLIST_PLAY_ITEM_DECL, playlist_source_play_playlist_item, ctx);
	proc_handler_add(handler, PLAYLIST_SHUFFLE_DECL, playlist_source_shuffle_playlist, ctx);
}

void playlist_source_shuffle_playlist(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	bool done = false;
	if (ctx) {
		{
			std::lock_guard<std::mutex> lock(ctx->published.mutex);
			done = ctx->published.count > 0;
		}
		done = done && worker_post(ctx, job{JOB_SHUFFLE});
	}
	calldata_set_bool(cd, "done", done);
}
