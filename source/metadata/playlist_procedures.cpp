// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_procedures.h"

#include "../worker/worker.h"

/* Both answer from what the worker published, and neither waits for libVLC. The position is
 * that of the last entry the player was given: for an item inside a playlist file, that is the
 * file's own entry. */

void playlist_source_get_playlist_item(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (!ctx)
		return;
	long index = -1, count = 0;
	std::string path;
	published_get_position(ctx, &index, &count, &path);
	calldata_set_int(cd, "index", index);
	calldata_set_int(cd, "count", count);
	calldata_set_string(cd, "path", path.c_str());
}

void playlist_source_play_playlist_item(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	bool done = false;
	long long index = -1;
	bool given = calldata_get_int(cd, "index", &index);
	if (ctx && given) {
		/* A request that is refused changes nothing: only one in range reaches the worker, and a
		 * query right after answers as the request leaves things. */
		request_view view;
		view.index = (long)index;
		const obs_media_state now = published_get_state(ctx);
		if (now == OBS_MEDIA_STATE_NONE || now == OBS_MEDIA_STATE_STOPPED || now == OBS_MEDIA_STATE_ENDED ||
		    now == OBS_MEDIA_STATE_ERROR) {
			view.has_state = true;
			view.state = OBS_MEDIA_STATE_OPENING;
		}
		if (index >= 0 && request(ctx, view)) {
			job j{JOB_PLAY_INDEX};
			j.value = index;
			j.requests = 1;
			done = worker_post(ctx, std::move(j));
			if (!done)
				resolve_request(ctx);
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
		done = published_get_count(ctx) > 0 && worker_post(ctx, job{JOB_SHUFFLE});
	}
	calldata_set_bool(cd, "done", done);
}
