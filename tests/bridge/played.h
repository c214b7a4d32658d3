// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* A source the real host shows, in process with the real libVLC, for the bridge's real tests. */

#include <mutex>
#include <string>
#include <vector>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

struct Played {
	TestHost host{real_in_process(30)};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	~Played() { obs_set_output_source(0, nullptr); }

	void play(obs_data_t *settings)
	{
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		obs_set_output_source(0, source);
	}
	void play(const std::vector<std::string> &items)
	{
		OBSDataAutoRelease settings = settings_for(items, false, false, "always_play");
		play(settings);
	}
	/* Made hidden under stop/restart, so that nothing plays until `show`: a tap attached in
	 * between sees the first picture, however slowly the machine starts the test. */
	void create(const std::vector<std::string> &items)
	{
		OBSDataAutoRelease settings = settings_for(items, false, false, "stop_restart");
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	}
	void show() { obs_set_output_source(0, source); }
	libvlc_state_t state() const { return vlc.libvlc_media_player_get_state(player_at_hand(ctx).player); }
	size_t entries() const
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		return (size_t)ctx->published.count;
	}
};
