// SPDX-License-Identifier: GPL-2.0-or-later
#include "lifecycle.h"

#include <new>

#include "control.h"
#include "metadata.h"
#include "playback.h"
#include "playlist.h"
#include "playlist_procedures.h"
#include "recovery.h"
#include "../bridge/audio.h"
#include "../bridge/video.h"
#include "../libvlc/libvlc_binding.h"
#include "../module/module_text.h"

static void unregister_hotkeys(playlist_source *ctx)
{
	obs_hotkey_unregister(ctx->play_pause_hotkey);
	obs_hotkey_unregister(ctx->restart_hotkey);
	obs_hotkey_unregister(ctx->stop_hotkey);
	obs_hotkey_unregister(ctx->playlist_next_hotkey);
	obs_hotkey_unregister(ctx->playlist_prev_hotkey);
}

/* One teardown for destroy and for a failed create: the players stop first, so that no libVLC
 * callback runs while the memory it writes into is freed. */
static void teardown(playlist_source *ctx, bool mutex_ready)
{
	{
		control_scope control(ctx, CONTROL_USER);
		ctx->closing = true;
		ctx->bridge.closing = true;
		if (ctx->media_list_player) {
			control_wait_for_advance(ctx);
			vlc.libvlc_media_list_player_stop(ctx->media_list_player);
		}
	}
	recovery_stop(ctx);
	if (ctx->media_list_player)
		vlc.libvlc_media_list_player_release(ctx->media_list_player);
	if (ctx->media_player)
		vlc.libvlc_media_player_release(ctx->media_player);
	/* No libVLC handler runs any more: what they queued runs now and, seeing closing, does
	 * nothing. */
	playback_events_stop(ctx);

	bridge_free(&ctx->bridge);

	playlist_entries_free(&ctx->entries);

	if (mutex_ready)
		pthread_mutex_destroy(&ctx->mutex);
	ctx->~playlist_source();
	bfree(ctx);
}

void *playlist_source_create(obs_data_t *, obs_source_t *source)
{
	void *mem = bzalloc(sizeof(playlist_source));
	playlist_source *ctx = new (mem) playlist_source{};
	ctx->source = source;
	ctx->bridge.source = source;

	ctx->play_pause_hotkey = obs_hotkey_register_source(source, "VLCSource.PlayPause", module_text("PlayPause"),
							    playlist_source_hotkey_play_pause, ctx);
	ctx->restart_hotkey = obs_hotkey_register_source(source, "VLCSource.Restart", module_text("Restart"),
							 playlist_source_hotkey_restart, ctx);
	ctx->stop_hotkey =
	    obs_hotkey_register_source(source, "VLCSource.Stop", module_text("Stop"), playlist_source_hotkey_stop, ctx);
	ctx->playlist_next_hotkey = obs_hotkey_register_source(
	    source, "VLCSource.PlaylistNext", module_text("PlaylistNext"), playlist_source_hotkey_next, ctx);
	ctx->playlist_prev_hotkey = obs_hotkey_register_source(
	    source, "VLCSource.PlaylistPrev", module_text("PlaylistPrev"), playlist_source_hotkey_prev, ctx);

	ctx->mutex = PTHREAD_MUTEX_INITIALIZER;
	bool mutex_ready = pthread_mutex_init(&ctx->mutex, nullptr) == 0;
	if (!mutex_ready || !ensure_libvlc_instance() || !playback_events_start(ctx) || !recovery_start(ctx))
		goto fail;

	ctx->media_list_player = vlc.libvlc_media_list_player_new(libvlc_instance);
	if (!ctx->media_list_player)
		goto fail;
	ctx->media_player = vlc.libvlc_media_player_new(libvlc_instance);
	if (!ctx->media_player)
		goto fail;

	ctx->bridge.media_player = ctx->media_player;
	vlc.libvlc_media_list_player_set_media_player(ctx->media_list_player, ctx->media_player);
	/* libVLC hands each picture over when it is due and, once, not again while it stays: the
	 * host's buffered pacing stands still between pictures and showed each one a period late. */
	obs_source_set_async_unbuffered(source, true);
	vlc.libvlc_video_set_callbacks(ctx->media_player, playlist_source_video_lock, playlist_source_video_unlock,
				       playlist_source_video_display, &ctx->bridge);
	vlc.libvlc_video_set_format_callbacks(ctx->media_player, playlist_source_video_format, nullptr);
	vlc.libvlc_audio_set_callbacks(ctx->media_player, playlist_source_audio_play, nullptr, nullptr, nullptr,
				       playlist_source_audio_drain, &ctx->bridge);
	vlc.libvlc_audio_set_format_callbacks(ctx->media_player, playlist_source_audio_setup, nullptr);

	{
		libvlc_event_manager_t *events = vlc.libvlc_media_player_event_manager(ctx->media_player);
		vlc.libvlc_event_attach(events, libvlc_MediaPlayerEndReached, playlist_source_end_reached, ctx);
		vlc.libvlc_event_attach(events, libvlc_MediaPlayerOpening, playlist_source_media_opening, ctx);
		playback_events_attach(ctx);
		recovery_attach(ctx);
	}

	proc_handler_add(obs_source_get_proc_handler(source), "void get_metadata(in string tag_id out string tag_data)",
			 playlist_source_get_metadata, ctx);
	playlist_procedures_add(ctx);

	obs_source_update(source, nullptr);
	return ctx;

fail:
	/* The record is freed below: no hotkey may still point at it. */
	unregister_hotkeys(ctx);
	teardown(ctx, mutex_ready);
	return nullptr;
}

void playlist_source_destroy(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	/* libobs removes a source's hotkeys only after destroy returns: a press in between would
	 * reach the freed record. Unregistering waits for a callback under way. */
	unregister_hotkeys(ctx);
	teardown(ctx, true);
}
