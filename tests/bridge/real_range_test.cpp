// SPDX-License-Identifier: GPL-2.0-or-later
/* The range the host is told against the levels that arrive: clips of black and white bars in
 * each pixel format, in the limited and in the full range, played through the real libVLC and
 * the real host; black and white in the received picture must sit where the frame's range puts
 * them (16 and 235 in the limited range, 0 and 255 in the full). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace {

struct RangeCase {
	const char *pix_fmt;
	const char *range; /* ffmpeg's name: "tv" (limited) or "pc" (full) */
	const char *codec;
	const char *container;
};

void PrintTo(const RangeCase &c, std::ostream *os)
{
	*os << c.pix_fmt << " " << c.range << " " << c.codec << " in " << c.container;
}

/* Left half black, right half white, 64x48, in the format and range asked for. */
std::string bars_clip(const RangeCase &c, const std::string &tag = "")
{
	const std::string range = std::string(c.range) == "pc" ? "full" : "limited";
	return test_media(std::string("range-") + c.pix_fmt + "-" + c.range + "-" + c.codec + tag + "." + c.container,
			  "-f lavfi -i color=c=black:size=64x48:rate=25:duration=1 -vf "
			  "\"drawbox=x=32:y=0:w=32:h=48:c=white:t=fill,format=rgb24,scale=out_range=" +
			      range + ",format=" + c.pix_fmt + "\" -color_range " + c.range + " -c:v " + c.codec);
}

/* The level of a pixel's luma (or of its green for RGB) in the received picture, in 8 bits. */
int level(const FrameTap::Frame &f, uint32_t x, uint32_t y)
{
	const uint8_t *row = f.planes[0].data() + (size_t)y * f.linesize[0];
	switch (f.format) {
	case VIDEO_FORMAT_I010: /* 10 bits in the low bits of little-endian words */
		return (int)std::lround((row[2 * x] | row[2 * x + 1] << 8) / 4.0);
	case VIDEO_FORMAT_UYVY:
		return row[2 * x + 1];
	case VIDEO_FORMAT_YUY2:
	case VIDEO_FORMAT_YVYU:
		return row[2 * x];
	case VIDEO_FORMAT_RGBA:
	case VIDEO_FORMAT_BGRA:
	case VIDEO_FORMAT_BGRX:
		return row[4 * x + 1];
	default:
		return row[x];
	}
}

bool is_rgb(video_format format)
{
	return format == VIDEO_FORMAT_RGBA || format == VIDEO_FORMAT_BGRA || format == VIDEO_FORMAT_BGRX;
}

struct Played {
	TestHost host{real_in_process(30)};
	OBSSourceAutoRelease source;
	~Played() { obs_set_output_source(0, nullptr); }

	/* Plays the items and waits until the last of them ended with at least `want` pictures. */
	std::vector<FrameTap::Frame> play(const std::vector<std::string> &items, size_t want)
	{
		OBSDataAutoRelease settings = settings_for(items, false, false, "always_play");
		source = host.create_source(settings);
		obs_set_output_source(0, source);
		FrameTap frames(source);
		auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		EXPECT_TRUE(wait_until(
		    [&] {
			    return frames.count() >= want &&
				   playlist_item(source).index == (long long)items.size() - 1 &&
				   vlc.libvlc_media_player_get_state(player_at_hand(ctx).player) == libvlc_Ended;
		    },
		    20));
		return frames.frames();
	}
};

const char *format_name(video_format f)
{
	return get_video_format_name(f);
}

/* Black and white of one received picture sit where its range puts them. */
void expect_levels_match_range(const FrameTap::Frame &f, const std::string &what)
{
	const int black = level(f, 8, 24), white = level(f, 56, 24);
	const bool full = f.full_range || is_rgb(f.format);
	printf("%-40s -> %-5s %s: black %3d white %3d\n", what.c_str(), format_name(f.format),
	       full ? "full" : "limited", black, white);
	EXPECT_NEAR(black, full ? 0 : 16, 3) << what << " arrives as " << format_name(f.format);
	EXPECT_NEAR(white, full ? 255 : 235, 3) << what << " arrives as " << format_name(f.format);
}

class BridgeRangeReal : public ::testing::TestWithParam<RangeCase> {};

TEST_P(BridgeRangeReal, BlackAndWhiteSitWhereTheFramesRangePutsThem)
{
	const RangeCase &c = GetParam();
	std::string path = bars_clip(c);
	ASSERT_FALSE(path.empty());
	Played p;
	auto got = p.play({path}, 5);
	ASSERT_GE(got.size(), 5u);
	std::string what = std::string(c.pix_fmt) + " " + c.range + " " + c.codec;
	expect_levels_match_range(got[got.size() / 2], what);
}

/* What libVLC 3.0.24 names each of these (measured): I420, J420 (full-range H.264 and JPEG), I422,
 * J422 (JPEG), I444, J444, I440, I411, I410, NV12, NV21, UYVY, YUY2, YVYU, GREY, RV24, BGRA,
 * RGBA, I0AL, I40A. Left out: full-range pictures that arrive with an I code (FFV1 yuv420p and
 * yuv444p, raw yuvj422p and yuvj440p): libVLC hands them over at 0 and 255 under the same code
 * as limited ones, and no callback tells them apart; and GREY, which arrives in the range it was
 * made in (16 and 235 from FFV1, 0 and 255 from ffmpeg's raw gray) and which the host shows as
 * full range whatever the frame says. */
const RangeCase range_cases[] = {
    {"yuv420p", "tv", "rawvideo", "nut"},     {"yuv420p", "tv", "libx264", "mp4"},
    {"yuvj420p", "pc", "libx264", "mp4"},     {"yuvj420p", "pc", "mjpeg", "avi"},
    {"yuv422p", "tv", "rawvideo", "nut"},     {"yuv422p", "tv", "ffv1", "mkv"},
    {"yuvj422p", "pc", "mjpeg", "avi"},       {"yuv444p", "tv", "rawvideo", "nut"},
    {"yuv444p", "tv", "libx264", "mp4"},      {"yuvj444p", "pc", "mjpeg", "avi"},
    {"yuvj444p", "pc", "libx264", "mp4"},     {"yuv440p", "tv", "rawvideo", "nut"},
    {"yuv411p", "tv", "rawvideo", "nut"},     {"yuv410p", "tv", "rawvideo", "nut"},
    {"nv12", "tv", "rawvideo", "nut"},        {"nv21", "tv", "rawvideo", "nut"},
    {"uyvy422", "tv", "rawvideo", "nut"},     {"yuyv422", "tv", "rawvideo", "nut"},
    {"yvyu422", "tv", "rawvideo", "nut"},     {"rgb24", "pc", "rawvideo", "nut"},
    {"bgra", "pc", "rawvideo", "nut"},        {"rgba", "pc", "rawvideo", "nut"},
    {"yuv420p10le", "tv", "rawvideo", "nut"}, {"yuva420p", "tv", "rawvideo", "nut"},
};

INSTANTIATE_TEST_SUITE_P(Formats, BridgeRangeReal, ::testing::ValuesIn(range_cases),
			 [](const ::testing::TestParamInfo<RangeCase> &info) {
				 return std::string(info.param.pix_fmt) + "_" + info.param.range + "_" +
					info.param.codec;
			 });

/* Two items of the same host format and size, full range then limited: the second is set up in
 * its own range, not left in the first one's. */
TEST(BridgeRangeRealPlaylist, NextItemOfTheSameFormatAndSizeGetsItsOwnRange)
{
	const RangeCase full = {"yuvj420p", "pc", "libx264", "mp4"}, limited = {"yuv420p", "tv", "libx264", "mp4"};
	std::string first = bars_clip(full), second = bars_clip(limited);
	ASSERT_FALSE(first.empty());
	ASSERT_FALSE(second.empty());
	Played p;
	auto got = p.play({first, second}, 10);
	size_t switched = 0;
	while (switched < got.size() && got[switched].full_range)
		switched++;
	ASSERT_GT(switched, 3u) << "pictures of the first item in the full range";
	ASSERT_LT(switched + 3, got.size()) << "pictures of the second item in the limited range";
	for (size_t i = 0; i < got.size(); i++) {
		ASSERT_EQ(got[i].format, VIDEO_FORMAT_I420) << "frame " << i;
		ASSERT_EQ(got[i].width, 64u);
		ASSERT_EQ(got[i].full_range, i < switched) << "frame " << i;
	}
	expect_levels_match_range(got.front(), "first item");
	expect_levels_match_range(got.back(), "second item");
}

} // namespace
