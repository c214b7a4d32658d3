// SPDX-License-Identifier: GPL-2.0-or-later
#include "players.h"

#include "handlers.h"
#include "../../bridge/audio.h"
#include "../../bridge/handover.h"
#include "../../bridge/video.h"
#include "../../libvlc/libvlc_binding.h"

// Fills, wires and empties the slots of ctx->players, where each slot keeps a libVLC player beside
// the bridge its callbacks write to. A slot is filled on demand, and a repeated call returns true
// without wiring it again. The passes that name the source, detach or begin a frame cover unfilled
// slots too, as the bridge exists without a player.
bool players_make(playlist_source *ctx, uint8_t index)
{
	source_player &p = ctx->players[index];
	if (p.player)
		return true;
	p.player = vlc.libvlc_media_player_new(libvlc_instance);
	// The slot stays null on failure, so a later call tries again.
	if (!p.player)
		return false;
	bridge_state *b = &p.bridge;
	/* Its host source was named at create, on the host's thread (players_name_source). */
	b->media_player = p.player;
	b->player = index;
	vlc.libvlc_video_set_callbacks(p.player, playlist_source_video_lock, playlist_source_video_unlock,
				       playlist_source_video_display, b);
	vlc.libvlc_video_set_format_callbacks(p.player, playlist_source_video_format, nullptr);
	vlc.libvlc_audio_set_callbacks(p.player, playlist_source_audio_play, playlist_source_audio_pause,
				       playlist_source_audio_resume, playlist_source_audio_flush,
				       playlist_source_audio_drain, b);
	vlc.libvlc_audio_set_format_callbacks(p.player, playlist_source_audio_setup, nullptr);
	p.handlers = {ctx, index};
	b->drained = handlers_on_drained;
	// The bridge keeps this address, so the slot must not move while the player lives.
	b->drained_data = &p.handlers;
	playback_handlers_attach(ctx, index);
	return true;
}

void players_name_source(playlist_source *ctx, obs_source_t *source)
{
	for (source_player &p : ctx->players)
		p.bridge.source = source;
}

void players_detach(playlist_source *ctx)
{
	for (source_player &p : ctx->players)
		bridge_detach(&p.bridge);
}

void players_host_frame(playlist_source *ctx)
{
	for (source_player &p : ctx->players)
		bridge_host_frame(&p.bridge);
}

void players_release(playlist_source *ctx)
{
	for (source_player &p : ctx->players) {
		if (p.player)
			vlc.libvlc_media_player_release(p.player);
		p.player = nullptr;
		// Freed after the player, whose callbacks were given this bridge's address.
		bridge_free(&p.bridge);
	}
}
