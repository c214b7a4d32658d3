// SPDX-License-Identifier: GPL-2.0-or-later
/* Pictures as the file has them, through the real libVLC and the real host: a phone clip's
 * rotation, and each picture handed over once however often libVLC shows it again. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "played.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace {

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

/* Five different pictures at one a second, which libVLC shows again every 60 ms or so, then a
 * second of red at 25 a second: the item's end, which stops the pictures still queued, comes
 * after the slow ones. */
std::string slow_clip()
{
	return test_media(
	    "picture-1fps-then-red.mp4",
	    "-f lavfi -i testsrc=size=64x48:rate=1:duration=5 -f lavfi -i "
	    "color=c=red:size=64x48:rate=25:duration=1 -filter_complex \"[0:v][1:v]concat=n=2:v=1:a=0[v]\" "
	    "-map [v] -fps_mode vfr -c:v libx264 -pix_fmt yuv420p");
}

/* The pictures before the first red one (red: luma about 81, with little variation). */
size_t slow_pictures(const std::vector<FrameTap::Frame> &got)
{
	size_t n = 0;
	while (n < got.size()) {
		const FrameTap::Frame &f = got[n];
		int lo = 255, hi = 0;
		for (uint32_t x = 0; x < f.width; x++) {
			lo = std::min<int>(lo, f.planes[0][(size_t)(f.height / 2) * f.linesize[0] + x]);
			hi = std::max<int>(hi, f.planes[0][(size_t)(f.height / 2) * f.linesize[0] + x]);
		}
		if (hi - lo < 10)
			break;
		n++;
	}
	return n;
}

TEST(BridgePictureReal, EachPictureOfASlowClipReachesTheHostOnce)
{
	std::string path = slow_clip();
	ASSERT_FALSE(path.empty());
	Played p;
	p.create({path});
	FrameTap frames(p.source);
	p.show();
	/* Until a red picture came: libVLC reports the end before it shows them. */
	/* When the host took each picture, on the module's clock: the host shows a picture handed
	 * over once as it comes, not a picture period late. */
	std::vector<int64_t> taken;
	ASSERT_TRUE(wait_until(
	    [&] {
		    if (frames.count() > taken.size())
			    taken.push_back((int64_t)module_clock_ns(vlc.libvlc_clock()));
		    return p.state() == libvlc_Ended && slow_pictures(frames.frames()) < frames.count();
	    },
	    30));
	const uint64_t displays = player_at_hand(p.ctx).bridge.video_displays.load();
	auto got = frames.frames();
	const size_t slow = slow_pictures(got);
	printf("libVLC displayed %llu times, the host received %zu pictures, %zu before the red\n",
	       (unsigned long long)displays, got.size(), slow);
	ASSERT_GT(displays, 40u) << "libVLC showed its pictures again";
	EXPECT_EQ(slow, 5u);
	for (size_t i = 1; i < slow; i++)
		EXPECT_NEAR((double)(got[i].timestamp - got[i - 1].timestamp) / 1e9, 1.0, 0.2) << "picture " << i;
	for (size_t i = 0; i < slow && i < taken.size(); i++)
		EXPECT_LT((double)(taken[i] - (int64_t)got[i].timestamp) / 1e9, 0.5)
		    << "s the host took picture " << i << " after it was handed over";
}

TEST(BridgePictureReal, NothingReachesTheHostWhilePaused)
{
	std::string path = slow_clip();
	ASSERT_FALSE(path.empty());
	Played p;
	p.create({path});
	FrameTap frames(p.source);
	p.show();
	ASSERT_TRUE(wait_until([&] { return frames.count() >= 2; }, 20));
	obs_source_media_play_pause(p.source, true);
	ASSERT_TRUE(wait_until([&] { return p.state() == libvlc_Paused; }, 10));
	/* libVLC goes on showing the paused picture: wait for a few of its displays, then for many. */
	auto displays_after = [&](uint64_t n) {
		const uint64_t from = player_at_hand(p.ctx).bridge.video_displays.load();
		return wait_until([&] { return player_at_hand(p.ctx).bridge.video_displays.load() >= from + n; }, 10);
	};
	ASSERT_TRUE(displays_after(3));
	const uint64_t last_handed = player_at_hand(p.ctx).bridge.video_last_output_ns.load();
	ASSERT_TRUE(displays_after(15)) << "libVLC showed the paused picture again";
	EXPECT_EQ(player_at_hand(p.ctx).bridge.video_last_output_ns.load(), last_handed)
	    << "pictures went to the host while paused";

	obs_source_media_play_pause(p.source, false);
	ASSERT_TRUE(wait_until(
	    [&] { return p.state() == libvlc_Ended && slow_pictures(frames.frames()) < frames.count(); }, 30))
	    << "state " << p.state();

	EXPECT_EQ(slow_pictures(frames.frames()), 5u);
}

} // namespace
