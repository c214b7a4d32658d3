// SPDX-License-Identifier: GPL-2.0-or-later
/* Colours as the file has them, through the real libVLC and the real host: clips of one solid
 * colour in 8 and 10 bits, SD and HD, limited and full range. The centre pixel of the picture the
 * host receives, turned into RGB with the matrix and range the frame declares, and the centre of
 * the host's own canvas, turned back from its BT.709 output, both have to be within a few levels
 * of ffmpeg's own decoding of the clip to RGB (which reads the clip's tags, and takes BT.601 for an
 * untagged clip). */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "played.h"
#include "test_host.h"

namespace {

struct Rgb {
	int r, g, b;
};

std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
	return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

int farthest(const Rgb &a, const Rgb &b)
{
	return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

/* A sample of a plane: bytes, or 16-bit little-endian words. */
unsigned sample(const std::vector<uint8_t> &plane, uint32_t linesize, uint32_t x, uint32_t y, bool words)
{
	const size_t at = (size_t)y * linesize + (words ? 2 * (size_t)x : x);
	return words ? (unsigned)plane[at] | (unsigned)plane[at + 1] << 8 : plane[at];
}

/* Y, Cb and Cr of a pixel of a YUV picture, as the host reads them: each over its sample's
 * maximum (255, or 1023 for 10 bits in the low bits of a word). False for another format. */
bool pixel_yuv(video_format format, const std::vector<uint8_t> *planes, const uint32_t *linesize, uint32_t x,
	       uint32_t y, double yuv[3])
{
	unsigned s[3], max = 255;
	switch (format) {
	case VIDEO_FORMAT_I420:
	case VIDEO_FORMAT_I010:
	case VIDEO_FORMAT_I422:
	case VIDEO_FORMAT_I210:
	case VIDEO_FORMAT_I444: {
		const bool words = format == VIDEO_FORMAT_I010 || format == VIDEO_FORMAT_I210;
		const bool half_rows = format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_I010;
		const uint32_t cx = format == VIDEO_FORMAT_I444 ? x : x / 2, cy = half_rows ? y / 2 : y;
		s[0] = sample(planes[0], linesize[0], x, y, words);
		s[1] = sample(planes[1], linesize[1], cx, cy, words);
		s[2] = sample(planes[2], linesize[2], cx, cy, words);
		max = words ? 1023 : 255;
		break;
	}
	case VIDEO_FORMAT_NV12:
		s[0] = planes[0][(size_t)y * linesize[0] + x];
		s[1] = planes[1][(size_t)(y / 2) * linesize[1] + (x & ~1u)];
		s[2] = planes[1][(size_t)(y / 2) * linesize[1] + (x & ~1u) + 1];
		break;
	default:
		return false;
	}
	for (int i = 0; i < 3; i++)
		yuv[i] = (double)s[i] / max;
	return true;
}

/* RGB of normalised YUV through a host colour matrix (rows of Y, Cb, Cr and 1), clamped to the
 * range's bounds first, as the host's shaders do. */
Rgb through_matrix(const double yuv[3], const float matrix[16], const float *range_min, const float *range_max)
{
	double in[3];
	for (int i = 0; i < 3; i++)
		in[i] = range_min ? std::clamp(yuv[i], (double)range_min[i], (double)range_max[i]) : yuv[i];
	int out[3];
	for (int row = 0; row < 3; row++) {
		const float *m = matrix + 4 * row;
		const double v = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3];
		out[row] = (int)std::lround(std::clamp(v, 0.0, 1.0) * 255.0);
	}
	return {out[0], out[1], out[2]};
}

/* The centre of the host's canvas, as its video output hands it to encoders (NV12, BT.709 in
 * the limited range, as the test host sets it up). */
class CanvasTap {
      public:
	CanvasTap() { obs_add_raw_video_callback(nullptr, frame, this); }
	~CanvasTap() { obs_remove_raw_video_callback(frame, this); }
	size_t count() const { return count_.load(); }
	Rgb centre() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return centre_;
	}

      private:
	static void frame(void *param, struct video_data *data)
	{
		auto *tap = static_cast<CanvasTap *>(param);
		const video_output_info *info = video_output_get_info(obs_get_video());
		const uint32_t x = info->width / 2, y = info->height / 2;
		std::vector<uint8_t> planes[2] = {
		    std::vector<uint8_t>(data->data[0], data->data[0] + (size_t)data->linesize[0] * info->height),
		    std::vector<uint8_t>(data->data[1],
					 data->data[1] + (size_t)data->linesize[1] * ((info->height + 1) / 2))};
		double yuv[3];
		pixel_yuv(VIDEO_FORMAT_NV12, planes, data->linesize, x, y, yuv);
		float matrix[16], range_min[3], range_max[3];
		video_format_get_parameters(info->colorspace, info->range, matrix, range_min, range_max);
		std::lock_guard<std::mutex> lock(tap->mutex_);
		tap->centre_ = through_matrix(yuv, matrix, range_min, range_max);
		tap->count_++;
	}
	mutable std::mutex mutex_;
	Rgb centre_ = {};
	std::atomic<size_t> count_{0};
};

struct ColourCase {
	const char *name;
	const char *colour;
	uint32_t width, height;
	const char *pix_fmt;
	const char *matrix; /* what ffmpeg makes the YUV with */
	const char *range;  /* "tv" or "pc" */
	bool tagged;        /* the clip says its matrix, primaries and transfer */
	video_format format;
	bool full_range;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
	*os << c.name;
}

std::string colour_clip(const ColourCase &c)
{
	char size[32];
	snprintf(size, sizeof(size), "%ux%u", c.width, c.height);
	std::string args = std::string("-f lavfi -i color=c=") + c.colour + ":size=" + size +
			   ":rate=10:duration=1 -vf \"scale=out_color_matrix=" + c.matrix +
			   ":out_range=" + (std::string(c.range) == "pc" ? "full" : "limited") +
			   ",format=" + c.pix_fmt + "\" -color_range " + c.range + " -c:v libx264 -preset ultrafast";
	if (c.tagged)
		args += std::string(" -colorspace ") + c.matrix + " -color_primaries " + c.matrix + " -color_trc " +
			c.matrix;
	return test_media(std::string("colour-") + c.name + ".mp4", args);
}

/* ffmpeg's own RGB of the clip's centre, rounded accurately (its fast path is 5 levels off at
 * 10 bits). */
Rgb ffmpeg_centre(const std::string &clip, const ColourCase &c)
{
	const std::string raw = test_media(
	    std::string("colour-") + c.name + "-accurate.rgb24",
	    "-i '" + clip + "' -frames:v 1 -sws_flags accurate_rnd+full_chroma_int -pix_fmt rgb24 -f rawvideo");
	std::ifstream in(raw, std::ios::binary);
	std::vector<uint8_t> rgb{std::istreambuf_iterator<char>(in), {}};
	const size_t at = 3 * ((size_t)(c.height / 2) * c.width + c.width / 2);
	if (rgb.size() < at + 3)
		return {-1000, -1000, -1000};
	return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

/* Green shows the matrix most (BT.601 SD green read as BT.709 comes out as (0,216,0)). */
const ColourCase colour_cases[] = {
    {"sd-untagged", "0x00FF00", 640, 480, "yuv420p", "bt601", "tv", false, VIDEO_FORMAT_I420, false},
    {"sd-untagged-orange", "0xE08020", 720, 576, "yuv420p", "bt601", "tv", false, VIDEO_FORMAT_I420, false},
    {"hd-bt709", "0x00FF00", 1280, 720, "yuv420p", "bt709", "tv", true, VIDEO_FORMAT_I420, false},
    {"hd-bt709-10bit", "0x00FF00", 1280, 720, "yuv420p10le", "bt709", "tv", true, VIDEO_FORMAT_I010, false},
    {"hd-bt709-10bit-orange", "0xE08020", 1280, 720, "yuv420p10le", "bt709", "tv", true, VIDEO_FORMAT_I010, false},
    {"hd-bt709-10bit-422", "0x00FF00", 1280, 720, "yuv422p10le", "bt709", "tv", true, VIDEO_FORMAT_I210, false},
    /* Full-range H.264 arrives as J420. */
    {"sd-full-j420", "0x00FF00", 640, 480, "yuvj420p", "bt601", "pc", false, VIDEO_FORMAT_I420, true},
    {"sd-full-j420-orange", "0xE08020", 640, 480, "yuvj420p", "bt601", "pc", false, VIDEO_FORMAT_I420, true},
};

class BridgeColourReal : public ::testing::TestWithParam<ColourCase> {};

TEST_P(BridgeColourReal, CentreIsTheColourFfmpegDecodes)
{
	const ColourCase &c = GetParam();
	const std::string clip = colour_clip(c);
	ASSERT_FALSE(clip.empty());
	const Rgb want = ffmpeg_centre(clip, c);
	ASSERT_GE(want.r, 0) << "ffmpeg could not decode the clip";

	Played p;
	/* Looped, so that the canvas keeps the colour (the end of the list clears the source). */
	OBSDataAutoRelease settings = settings_for({clip}, true, false, "always_play");
	p.source = p.host.create_source(settings);
	p.ctx = static_cast<playlist_source *>(obs_obj_get_data(p.source));
	FrameTap frames(p.source);
	CanvasTap canvas;
	/* In a scene, as the host application shows a source. */
	OBSSceneAutoRelease scene = obs_scene_create_private("colour scene");
	obs_scene_add(scene, p.source);
	obs_set_output_source(0, obs_scene_get_source(scene));
	ASSERT_TRUE(wait_until([&] { return frames.count() >= 3; }, 20)) << "pictures of the clip";
	/* Canvas frames drawn after the third picture arrived show it. */
	const size_t from = canvas.count();
	ASSERT_TRUE(wait_until([&] { return canvas.count() >= from + 3; }, 10)) << "frames of the host's canvas";

	const FrameTap::Frame f = frames.last();
	ASSERT_EQ(f.format, c.format);
	ASSERT_EQ(f.width, c.width);
	ASSERT_EQ(f.height, c.height);
	EXPECT_EQ(f.full_range, c.full_range);
	double yuv[3];
	ASSERT_TRUE(pixel_yuv(f.format, f.planes, f.linesize, c.width / 2, c.height / 2, yuv));
	const Rgb declared = through_matrix(yuv, f.color_matrix, nullptr, nullptr);
	const Rgb shown = canvas.centre();
	printf("%-22s ffmpeg %3d,%3d,%3d  frame's matrix %3d,%3d,%3d  host's canvas %3d,%3d,%3d\n", c.name, want.r,
	       want.g, want.b, declared.r, declared.g, declared.b, shown.r, shown.g, shown.b);
	EXPECT_LE(farthest(declared, want), 3) << "frame's matrix gives " << declared << ", ffmpeg " << want;
	/* The canvas adds the host's own rounding to 8-bit limited-range NV12 and back. */
	EXPECT_LE(farthest(shown, want), 4) << "host's canvas shows " << shown << ", ffmpeg " << want;
}

INSTANTIATE_TEST_SUITE_P(Clips, BridgeColourReal, ::testing::ValuesIn(colour_cases),
			 [](const ::testing::TestParamInfo<ColourCase> &info) {
				 std::string name = info.param.name;
				 std::replace(name.begin(), name.end(), '-', '_');
				 return name;
			 });

} // namespace
