// SPDX-License-Identifier: GPL-2.0-or-later
#include "lifecycle.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "metadata/metadata.h"
#include "metadata/playlist_procedures.h"
#include "module_text.h"
#include "playlist/playlist.h"
#include "slots.h"
#include "worker/handlers.h"
#include "worker/item_log.h"
#include "worker/now_playing.h"
#include "worker/players.h"
#include "worker/walk.h"
#include "worker/worker.h"
#include "../bridge/audio.h"
#include "../bridge/handover.h"
#include "../bridge/video.h"
#include "../libvlc/libvlc_binding.h"
#include "../libvlc/log_capture.h"

namespace {
struct hotkey_row {
	const char *name;
	const char *text;
	obs_hotkey_func press;
};
constexpr hotkey_row hotkey_rows[hotkey_count] = {
    {"VLCSource.PlayPause", "PlayPause", playlist_source_hotkey_play_pause},
    {"VLCSource.Restart", "Restart", playlist_source_hotkey_restart},
    {"VLCSource.Stop", "Stop", playlist_source_hotkey_stop},
    {"VLCSource.PlaylistNext", "PlaylistNext", playlist_source_hotkey_next},
    {"VLCSource.PlaylistPrev", "PlaylistPrev", playlist_source_hotkey_prev},
    {"VLCSource.Shuffle", "ShufflePlaylist", playlist_source_hotkey_shuffle},
};
} // namespace

static void unregister_hotkeys(playlist_source *ctx)
{
	for (obs_hotkey_id &id : ctx->hotkeys) {
		if (id != OBS_INVALID_HOTKEY_ID)
			obs_hotkey_unregister(id);
		id = OBS_INVALID_HOTKEY_ID;
	}
}

/* Sessions (a source's player, walk, queue and bridge record) not yet freed: a session
 * outlives its source while libVLC stops its player, and the module's unload waits for them. */
static std::mutex sessions_mutex;
static std::condition_variable sessions_freed;
static size_t sessions_alive = 0;

/* Frees the session: on its worker, once the last job ended, or on the host's thread for a create
 * that failed before the worker ran. The host's source is no longer reached from here. */
static void free_session(playlist_source *ctx)
{
	if (ctx->players[0].player) {
		/* Also lets go of the walk's lists, of the tag handler of the media it played and of
		 * the other player's item. */
		walk_stop(ctx);
	}
	players_release(ctx);
	item_log_flush(ctx);
	log_capture_close_slot(ctx->log_slot);
	playlist_now_playing_clear(ctx);
	playlist_entries_free(&ctx->w.entries);
	ctx->~playlist_source();
	bfree(ctx);
	std::lock_guard<std::mutex> lock(sessions_mutex);
	if (--sessions_alive == 0)
		sessions_freed.notify_all();
}

bool playlist_sessions_wait(uint32_t timeout_ms)
{
	std::unique_lock<std::mutex> lock(sessions_mutex);
	return sessions_freed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return sessions_alive == 0; });
}

void *playlist_source_create(obs_data_t *, obs_source_t *source)
{
	void *mem = bzalloc(sizeof(playlist_source));
	playlist_source *ctx = new (mem) playlist_source{};
	{
		std::lock_guard<std::mutex> lock(sessions_mutex);
		sessions_alive++;
	}
	ctx->source = source;
	players_name_source(ctx, source);
	ctx->log_slot = log_capture_open_slot();
	for (size_t i = 0; i < hotkey_count; i++)
		ctx->hotkeys[i] = obs_hotkey_register_source(
		    source, hotkey_rows[i].name, module_text(hotkey_rows[i].text), hotkey_rows[i].press, ctx);

	if (!ensure_libvlc_instance())
		goto fail;
	if (!players_make(ctx, 0))
		goto fail;

	/* libVLC hands each picture over when it is due and, once, not again while it stays: the
	 * host's buffered pacing stands still between pictures and showed each one a period late. */
	obs_source_set_async_unbuffered(source, true);

	if (!worker_start(ctx))
		goto fail;

	proc_handler_add(obs_source_get_proc_handler(source), "void get_metadata(in string tag_id out string tag_data)",
			 playlist_source_get_metadata, ctx);
	playlist_procedures_add(ctx);

	obs_source_update(source, nullptr);
	return ctx;

fail:
	/* The record is freed below: no hotkey may still point at it. */
	unregister_hotkeys(ctx);
	players_detach(ctx);
	free_session(ctx);
	return nullptr;
}

void playlist_source_destroy(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* libobs removes a source's hotkeys only after destroy returns: a press in between would
	 * reach the freed record. Unregistering waits for a callback under way. */
	unregister_hotkeys(ctx);
	/* No queued job runs any more; nothing reaches the host's source once this returns, and a
	 * hand-over under way (a picture, a media signal the worker sends) ends first. */
	worker_close(ctx);
	players_detach(ctx);
	/* The worker drops what is queued and frees the session once the job under way ended: a
	 * libVLC that never returns from a stop holds that thread alone, not the host's. */
	worker_release(ctx, free_session);
}
