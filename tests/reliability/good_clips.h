// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The good clips a bad item is put between. They differ in size, so that the host's pictures
 * tell which one it got. */

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

constexpr uint32_t before_w = 64, before_h = 48, after_w = 96, after_h = 72;

inline std::string good_clip(const char *name, uint32_t w, uint32_t h)
{
	return test_clip(name, w, h, 1);
}

/* Plays the clip before, `item` and the clip after in the real host (module in process), shown on
 * the output with loop off, and checks what the host got: both good clips, the one before first,
 * and the playlist ending after the last. `tune` may change the settings first. */
inline void expect_good_clips_around(const std::string &item, double seconds,
				     const std::function<void(obs_data_t *)> &tune = {})
{
	std::string before = good_clip("rel-before.mkv", before_w, before_h);
	std::string after = good_clip("rel-after.mkv", after_w, after_h);
	ASSERT_FALSE(before.empty() || after.empty()) << "ffmpeg made the good clips";

	TestHost host(real_in_process());
	OBSDataAutoRelease settings = playlist_settings({before, item, after});
	obs_data_set_bool(settings, "loop", false);
	if (tune)
		tune(settings);
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	std::optional<FrameTap> tapped(std::in_place, source, false);
	FrameTap &tap = *tapped;
	/* Shown on the output, as in a scene: the host renders it, and activation starts it. */
	obs_set_output_source(0, source);

	/* The pictures pass while the last clip plays; the playlist ends after it. */
	bool after_played = wait_until([&] { return tap.saw_size(after_w, after_h); }, seconds);
	EXPECT_TRUE(tap.saw_size(before_w, before_h)) << "the clip before the item";
	EXPECT_TRUE(after_played) << "the clip after the item; player state "
				  << vlc.libvlc_media_player_get_state(player_at_hand(ctx).player);
	if (after_played) {
		auto frames = tap.frames();
		size_t first_after = 0, last_before = 0;
		for (size_t i = 0; i < frames.size(); i++) {
			if (frames[i].width == before_w && frames[i].height == before_h)
				last_before = i;
			if (!first_after && frames[i].width == after_w && frames[i].height == after_h)
				first_after = i;
		}
		EXPECT_LT(last_before, first_after) << "the clip before came first";
		EXPECT_TRUE(wait_until(
		    [&] { return vlc.libvlc_media_player_get_state(player_at_hand(ctx).player) == libvlc_Ended; }, 20))
		    << "the playlist ends after the last clip";
	}

	obs_set_output_source(0, nullptr);
	/* The tap's filter comes off while its source is still there. */
	tapped.reset();
	source = nullptr;
	obs_wait_for_destroy_queue();
}
