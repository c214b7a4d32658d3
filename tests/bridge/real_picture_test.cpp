// SPDX-License-Identifier: GPL-2.0-or-later
/* Pictures as the file has them, through the real libVLC and the real host: a phone clip's
 * rotation, and each picture handed over once however often libVLC shows it again. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/context.h"

namespace {

struct Played {
	TestHost host{real_in_process(30)};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	~Played() { obs_set_output_source(0, nullptr); }

	void play(const std::vector<std::string> &items)
	{
		OBSDataAutoRelease settings = settings_for(items, false, false, "always_play");
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		obs_set_output_source(0, source);
	}
	libvlc_state_t state() const { return vlc.libvlc_media_player_get_state(ctx->media_player); }
};

/* 192x108 (a height decoders pad) in H.264: top left white, top right black, bottom grey. */
const char *const quadrants = "-f lavfi -i color=c=black:size=192x108:rate=25:duration=1 -vf "
			      "\"drawbox=x=0:y=0:w=96:h=54:c=white:t=fill,drawbox=x=0:y=54:w=192:h=54:c=gray:t=fill\" "
			      "-c:v libx264 -pix_fmt yuv420p";

std::vector<uint8_t> read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

/* A clip recorded turned a quarter: shown turned, in its own proportions, as ffmpeg shows it. */
TEST(BridgePictureReal, QuarterTurnedClipShowsTurnedAndUnstretched)
{
	std::string plain = test_media("picture-quadrants.mp4", quadrants);
	ASSERT_FALSE(plain.empty());
	std::string turned =
	    test_media("picture-quadrants-rotate90.mp4", "-i '" + plain + "' -c copy -metadata:s:v:0 rotate=90");
	ASSERT_FALSE(turned.empty());
	/* ffmpeg applies the display matrix itself when it decodes. */
	std::vector<uint8_t> ref = read_file(
	    test_media("picture-quadrants-rotate90.gray", "-i '" + turned + "' -frames:v 1 -pix_fmt gray -f rawvideo"));
	ASSERT_EQ(ref.size(), 108u * 192u);

	Played p;
	p.play({turned});
	FrameTap frames(p.source);
	ASSERT_TRUE(wait_until([&] { return frames.count() >= 5 && p.state() == libvlc_Ended; }, 20));
	const FrameTap::Frame f = frames.frames()[frames.count() / 2];
	ASSERT_EQ(f.width, 108u);
	ASSERT_EQ(f.height, 192u);
	ASSERT_EQ(f.format, VIDEO_FORMAT_I420);
	size_t off = 0;
	for (uint32_t y = 0; y < 192; y++)
		for (uint32_t x = 0; x < 108; x++)
			off += std::abs((int)f.planes[0][(size_t)y * f.linesize[0] + x] -
					(int)ref[(size_t)y * 108 + x]) > 32;
	/* Only the edges between the areas may differ; a stretched or wrongly turned picture moves
	 * them by tens of rows. */
	EXPECT_LT(off, 108u * 192u / 50) << off << " luma samples away from ffmpeg's picture";
}

} // namespace
