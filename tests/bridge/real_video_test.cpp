// SPDX-License-Identifier: GPL-2.0-or-later
/* Pictures through the real libVLC and the real host: clips made by ffmpeg in the pixel formats
 * that make libVLC propose different chroma codes, read back as the host received them (an
 * async filter on the source, which the host runs while it renders the source on channel 0),
 * and compared plane by plane with ffmpeg's own rendering of the same colour in the host's
 * format. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace {

constexpr const char *colour = "0x3060C0";

struct PlaneShape {
	uint32_t bytes, rows;
	int64_t ignored = -1; /* a byte of each row that no pixel uses */
	int64_t neutral = -1; /* a byte of each row that libVLC gives no value, which holds 0x80 */
};

/* Tightly packed planes of a host format at a size, as ffmpeg's rawvideo writes them. */
std::vector<PlaneShape> plane_shapes(video_format format, uint32_t w, uint32_t h)
{
	const uint32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
	switch (format) {
	case VIDEO_FORMAT_I420:
		return {{w, h}, {hw, hh}, {hw, hh}};
	case VIDEO_FORMAT_I422:
		return {{w, h}, {hw, h}, {hw, h}};
	case VIDEO_FORMAT_I010: /* 16-bit words */
		return {{2 * w, h}, {2 * hw, hh}, {2 * hw, hh}};
	case VIDEO_FORMAT_NV12:
		return {{w, h}, {2 * hw, hh}};
	case VIDEO_FORMAT_I444:
		return {{w, h}, {w, h}, {w, h}};
	case VIDEO_FORMAT_Y800:
		return {{w, h}};
	case VIDEO_FORMAT_UYVY:
	case VIDEO_FORMAT_YUY2:
	case VIDEO_FORMAT_YVYU:
		/* Whole macropixels, as ffmpeg writes them and the host allocates them: at an odd
		 * width the last pixel takes its chroma from the last macropixel, whose second luma
		 * sample belongs to no pixel. */
		return {{4 * hw, h, (w & 1) ? (int64_t)(format == VIDEO_FORMAT_UYVY ? 2 * w + 1 : 2 * w) : -1,
			 /* one pixel wide: libVLC writes its first chroma sample only */
			 w == 1 ? (format == VIDEO_FORMAT_UYVY ? 2 : 3) : -1}};
	default:
		return {{4 * w, h}};
	}
}

const char *ffmpeg_name(video_format format)
{
	switch (format) {
	case VIDEO_FORMAT_I420:
		return "yuv420p";
	case VIDEO_FORMAT_I010:
		return "yuv420p10le";
	case VIDEO_FORMAT_I422:
		return "yuv422p";
	case VIDEO_FORMAT_NV12:
		return "nv12";
	case VIDEO_FORMAT_I444:
		return "yuv444p";
	case VIDEO_FORMAT_Y800:
		return "gray";
	case VIDEO_FORMAT_UYVY:
		return "uyvy422";
	case VIDEO_FORMAT_YUY2:
		return "yuyv422";
	case VIDEO_FORMAT_YVYU:
		return "yvyu422";
	case VIDEO_FORMAT_RGBA:
		return "rgba";
	default:
		return "bgra";
	}
}

std::string size_text(uint32_t w, uint32_t h)
{
	return std::to_string(w) + "x" + std::to_string(h);
}

/* ffmpeg's colour source rounds odd sizes down to even ones: it is scaled to the size instead. */
std::string colour_input(uint32_t w, uint32_t h, int rate, const std::string &duration)
{
	return std::string("-f lavfi -i color=c=") + colour + ":size=" + size_text(w + (w & 1), h + (h & 1)) +
	       ":rate=" + std::to_string(rate) + ":duration=" + duration + " -vf scale=" + std::to_string(w) + ":" +
	       std::to_string(h);
}

/* ffmpeg's own picture of the colour in the host format, or empty. */
std::vector<uint8_t> reference(video_format format, uint32_t w, uint32_t h)
{
	std::string name = std::string("bridge-ref2-") + ffmpeg_name(format) + "-" + size_text(w, h) + ".raw";
	std::string path = test_media(name, colour_input(w, h, 1, "1") + " -frames:v 1 -pix_fmt " +
						ffmpeg_name(format) + " -f rawvideo");
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

/* Largest difference between the received planes and the reference, over every byte the host
 * holds for the picture; 256 when a plane is missing or short. */
int worst_difference(const FrameTap::Frame &f, const std::vector<uint8_t> &ref, std::string *where)
{
	int worst = 0;
	size_t offset = 0;
	auto shapes = plane_shapes(f.format, f.width, f.height);
	for (size_t p = 0; p < shapes.size(); p++) {
		const PlaneShape s = shapes[p];
		if (f.linesize[p] < s.bytes || f.planes[p].size() < (size_t)f.linesize[p] * s.rows ||
		    ref.size() < offset + (size_t)s.bytes * s.rows) {
			*where = "plane " + std::to_string(p) + " missing or short";
			return 256;
		}
		for (uint32_t y = 0; y < s.rows; y++)
			for (uint32_t x = 0; x < s.bytes; x++) {
				if (x == s.ignored)
					continue;
				const int want = x == s.neutral ? 0x80 : (int)ref[offset + (size_t)y * s.bytes + x];
				int d = std::abs((int)f.planes[p][(size_t)y * f.linesize[p] + x] - want);
				if (d > worst) {
					worst = d;
					*where = "plane " + std::to_string(p) + " row " + std::to_string(y) + " byte " +
						 std::to_string(x);
				}
			}
		offset += (size_t)s.bytes * s.rows;
	}
	return worst;
}

struct Rendered {
	TestHost host;
	OBSSourceAutoRelease source;

	Rendered() : host(real_in_process(30)) {}
	~Rendered() { obs_set_output_source(0, nullptr); }

	void play(const std::vector<std::string> &items)
	{
		OBSDataAutoRelease settings = playlist_settings(items);
		obs_data_set_string(settings, "playback_behavior", "always_play");
		obs_data_set_bool(settings, "loop", false);
		source = host.create_source(settings);
		obs_set_output_source(0, source);
	}
};

struct VideoCase {
	const char *pix_fmt;
	const char *codec; /* and container */
	video_format format;
	bool full_range;
};

/* What libVLC 3.0.24 proposes for each (seen in probes): I420, I422, I444, I440, I411, I410,
 * NV12, NV21, GREY, RV24, BGRA, RGBA, UYVY, YUY2, YVYU, I0AL (handed over as it is), I40A; ffv1 in Matroska proposes
 * the decoder's padded size, which the player's known size must replace. */
const VideoCase video_cases[] = {
    {"yuv420p", "nut", VIDEO_FORMAT_I420, false},
    {"yuvj420p", "nut", VIDEO_FORMAT_I420, false}, /* libVLC 3 names it I420 as well */
    {"yuv422p", "nut", VIDEO_FORMAT_I422, false},
    {"yuv444p", "nut", VIDEO_FORMAT_I444, false},
    {"yuv440p", "nut", VIDEO_FORMAT_I444, false},
    {"yuv411p", "nut", VIDEO_FORMAT_UYVY, false},
    {"yuv410p", "nut", VIDEO_FORMAT_UYVY, false},
    {"nv12", "nut", VIDEO_FORMAT_NV12, false},
    {"nv21", "nut", VIDEO_FORMAT_NV12, false},
    {"gray", "nut", VIDEO_FORMAT_Y800, false},
    {"rgb24", "nut", VIDEO_FORMAT_BGRA, true},
    {"bgra", "nut", VIDEO_FORMAT_BGRA, true},
    {"rgba", "nut", VIDEO_FORMAT_RGBA, true},
    {"uyvy422", "nut", VIDEO_FORMAT_UYVY, false},
    {"yuyv422", "nut", VIDEO_FORMAT_YUY2, false},
    {"yvyu422", "nut", VIDEO_FORMAT_YVYU, false},
    {"yuv420p10le", "nut", VIDEO_FORMAT_I010, false},
    {"yuva420p", "nut", VIDEO_FORMAT_BGRA, true},
    {"yuv420p", "mkv", VIDEO_FORMAT_I420, false},
};

std::string video_clip(const char *pix_fmt, const char *container, uint32_t w, uint32_t h, double seconds = 1.0)
{
	std::string codec = std::string(container) == "mkv" ? "ffv1" : "rawvideo";
	char duration[32];
	snprintf(duration, sizeof(duration), "%.2f", seconds);
	return test_media(std::string("bridge2-") + pix_fmt + "-" + size_text(w, h) + "-" + duration + "." + container,
			  colour_input(w, h, 25, duration) + " -pix_fmt " + pix_fmt + " -c:v " + codec);
}

/* Plays the clip and checks what the host received: format, size, range, planes and pixels,
 * timestamps that rise over about the clip's length and end near the module clock's now. */
void expect_clip_delivered(const VideoCase &c, uint32_t w, uint32_t h)
{
	SCOPED_TRACE(std::string(c.pix_fmt) + " in " + c.codec + " at " + size_text(w, h));
	std::string path = video_clip(c.pix_fmt, c.codec, w, h);
	ASSERT_FALSE(path.empty());
	std::vector<uint8_t> ref = reference(c.format, w, h);
	ASSERT_FALSE(ref.empty());

	Rendered r;
	r.play({path});
	FrameTap frames(r.source);
	ASSERT_TRUE(wait_until(
	    [&] {
		    return vlc.libvlc_media_player_get_state(
			       player_at_hand(static_cast<playlist_source *>(obs_obj_get_data(r.source))).player) ==
			   libvlc_Ended;
	    },
	    10));
	auto got = frames.frames();
	ASSERT_GE(got.size(), 8u) << "frames the host rendered of a 25-picture clip";

	const int64_t now_ns = (int64_t)module_clock_ns(vlc.libvlc_clock());
	for (size_t i = 0; i < got.size(); i++) {
		const FrameTap::Frame &f = got[i];
		ASSERT_EQ(f.format, c.format) << "frame " << i;
		ASSERT_EQ(f.width, w);
		ASSERT_EQ(f.height, h);
		/* The host takes every RGB and Y800 picture as full range, whatever the source says. */
		ASSERT_EQ(f.full_range, c.full_range || c.format == VIDEO_FORMAT_RGBA ||
					    c.format == VIDEO_FORMAT_BGRA || c.format == VIDEO_FORMAT_Y800);
		if (i > 0)
			ASSERT_GT(f.timestamp, got[i - 1].timestamp) << "frame " << i;
	}
	const double span = (double)(got.back().timestamp - got.front().timestamp) / 1e9;
	EXPECT_GT(span, 0.5);
	EXPECT_LT(span, 1.1);
	EXPECT_LE((int64_t)got.back().timestamp, now_ns);
	EXPECT_GT((int64_t)got.back().timestamp, now_ns - 3'000'000'000LL);

	std::string where;
	for (size_t i : {(size_t)0, got.size() / 2, got.size() - 1})
		EXPECT_LE(worst_difference(got[i], ref, &where), 8) << "frame " << i << " at " << where;
}

void PrintTo(const VideoCase &c, std::ostream *os)
{
	*os << c.pix_fmt << " in " << c.codec;
}

} // namespace

class BridgeVideoReal : public ::testing::TestWithParam<VideoCase> {};

TEST_P(BridgeVideoReal, HostReceivesTheClipInItsFormat)
{
	expect_clip_delivered(GetParam(), 64, 48);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, BridgeVideoReal, ::testing::ValuesIn(video_cases),
			 [](const ::testing::TestParamInfo<VideoCase> &info) {
				 return std::string(info.param.pix_fmt) + "_" + info.param.codec;
			 });

/* Odd sizes: the last column and row of every plane hold the colour, and libVLC neither writes
 * nor reads outside the frame (run under AddressSanitizer by the asan preset). */
struct OddCase {
	const char *pix_fmt;
	const char *container;
	video_format format;
	bool full_range;
	uint32_t w, h;
};

void PrintTo(const OddCase &c, std::ostream *os)
{
	*os << c.pix_fmt << " " << c.w << "x" << c.h;
}

class BridgeOddSizeReal : public ::testing::TestWithParam<OddCase> {};

TEST_P(BridgeOddSizeReal, EveryRowAndColumnArrives)
{
	const OddCase &c = GetParam();
	expect_clip_delivered({c.pix_fmt, c.container, c.format, c.full_range}, c.w, c.h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BridgeOddSizeReal,
			 ::testing::Values(OddCase{"yuv420p", "mkv", VIDEO_FORMAT_I420, false, 641, 481},
					   OddCase{"yuv420p", "nut", VIDEO_FORMAT_I420, false, 1, 1},
					   OddCase{"yuv420p", "nut", VIDEO_FORMAT_I420, false, 3, 3},
					   OddCase{"nv12", "nut", VIDEO_FORMAT_NV12, false, 641, 481},
					   OddCase{"nv12", "nut", VIDEO_FORMAT_NV12, false, 3, 3},
					   OddCase{"yuv422p", "nut", VIDEO_FORMAT_I422, false, 641, 481},
					   /* Native packed clips only at an even width: libVLC's raw decoder
					    * takes 2 bytes a pixel from each row of the file, where ffmpeg
					    * writes whole macropixels, so from row 1 on it reads every row
					    * 2 bytes early, whatever receives the picture. */
					   OddCase{"uyvy422", "nut", VIDEO_FORMAT_UYVY, false, 640, 481},
					   OddCase{"yuv411p", "nut", VIDEO_FORMAT_UYVY, false, 641, 481},
					   OddCase{"yuv411p", "nut", VIDEO_FORMAT_UYVY, false, 3, 3},
					   OddCase{"yuv411p", "nut", VIDEO_FORMAT_UYVY, false, 1, 1},
					   OddCase{"yuv411p", "nut", VIDEO_FORMAT_UYVY, false, 1, 3},
					   OddCase{"yuv410p", "nut", VIDEO_FORMAT_UYVY, false, 641, 481},
					   OddCase{"yuv410p", "nut", VIDEO_FORMAT_UYVY, false, 3, 3},
					   OddCase{"rgb24", "nut", VIDEO_FORMAT_BGRA, true, 1, 1}),
			 [](const ::testing::TestParamInfo<OddCase> &info) {
				 return std::string(info.param.pix_fmt) + "_" + info.param.container + "_" +
					std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
			 });

/* A playlist whose second item has another size and pixel format: the host switches to it
 * with the right format and pixels, without a picture of mixed set-ups. */
TEST(BridgeVideoRealPlaylist, SecondItemOfAnotherSizeAndFormatSwitchesCleanly)
{
	std::string first = video_clip("yuv420p", "nut", 64, 48);
	std::string second = video_clip("uyvy422", "nut", 32, 24);
	ASSERT_FALSE(first.empty());
	ASSERT_FALSE(second.empty());
	std::vector<uint8_t> ref_first = reference(VIDEO_FORMAT_I420, 64, 48);
	std::vector<uint8_t> ref_second = reference(VIDEO_FORMAT_UYVY, 32, 24);

	Rendered r;
	r.play({first, second});
	FrameTap frames(r.source);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(r.source));
	ASSERT_TRUE(wait_until(
	    [&] {
		    auto last = frames.last();
		    return last.format == VIDEO_FORMAT_UYVY &&
			   vlc.libvlc_media_player_get_state(player_at_hand(ctx).player) == libvlc_Ended;
	    },
	    15));
	auto got = frames.frames();
	size_t switched = 0;
	while (switched < got.size() && got[switched].format == VIDEO_FORMAT_I420)
		switched++;
	ASSERT_GT(switched, 3u);
	ASSERT_LT(switched, got.size());
	std::string where;
	for (size_t i = 0; i < got.size(); i++) {
		const bool later = i >= switched;
		const FrameTap::Frame &f = got[i];
		ASSERT_EQ(f.format, later ? VIDEO_FORMAT_UYVY : VIDEO_FORMAT_I420) << "frame " << i;
		ASSERT_EQ(f.width, later ? 32u : 64u) << "frame " << i;
		ASSERT_FALSE(f.full_range) << "frame " << i;
		EXPECT_LE(worst_difference(f, later ? ref_second : ref_first, &where), 8)
		    << "frame " << i << " at " << where;
		if (i > 0)
			EXPECT_GT(f.timestamp, got[i - 1].timestamp) << "frame " << i;
	}
}
