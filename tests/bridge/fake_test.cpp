// SPDX-License-Identifier: GPL-2.0-or-later
/* The video and audio callbacks driven by the fake libVLC, in process: what the module answers
 * libVLC (codes, sizes, pitches, rows, channels) and what it hands the host (the context's frame
 * and audio records), for every chroma and sample code and the set-up and reset rules. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fakevlc.h"
#include "fake_host.h"
#include "bridge/audio.h"
#include "bridge/video.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/worker.h"
#include "source/worker/context.h"

namespace {

class BridgeFake : public ::testing::Test {
      protected:
	void SetUp() override
	{
		source = host.create_source();
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
		ASSERT_EQ(fakevlc_player_count(), 1u);
		mp = fakevlc_player(0);
	}

	struct Negotiated {
		std::string chroma;
		unsigned width, height, buffers;
		unsigned pitches[8], lines[8];
	};

	Negotiated negotiate(const char *code, unsigned width, unsigned height)
	{
		Negotiated n = {};
		char chroma[5] = {};
		memcpy(chroma, code, 4);
		n.width = width;
		n.height = height;
		n.buffers = fakevlc_video_format(mp, chroma, &n.width, &n.height, n.pitches, n.lines);
		n.chroma = std::string(chroma, 4);
		return n;
	}

	std::string setup_audio(const char *code, unsigned *rate, unsigned *channels)
	{
		char format[5] = {};
		memcpy(format, code, 4);
		EXPECT_EQ(fakevlc_audio_setup(mp, format, rate, channels), 0);
		return std::string(format, 4);
	}

	void setup_audio(const char *code, unsigned rate, unsigned channels) { setup_audio(code, &rate, &channels); }

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;
};

constexpr unsigned untouched = 0xFFFFFFFF; /* the fake's preset of pitches and lines */

struct ChromaCase {
	const char *code;
	const char *request; /* what libVLC is asked to deliver */
	video_format format;
	bool full_range;
};

/* The module's table row by row. Real clips stand behind the rows libVLC 3.0.24 proposes for
 * them (tests/bridge/real_video_test.cpp compares the host's pictures with ffmpeg's): RGBA, BGRA,
 * NV12, I420, NV21, I422, I444, I440, I411, I410, UYVY, YUY2, YVYU, GREY, I0AL, I2AL and the
 * fallback (RV24, I40A); tests/bridge/real_colour_test.cpp shows the 10-bit ones in the host's
 * colours, and P010 comes from hardware decoders only. Only the fake reaches the others: libVLC
 * names a decoded picture by its canonical code, so aliases (IYUV, Y42B, yv12, UYNV, UYNY, Y422,
 * HDYC, uyv1, 2vuy, 2Vuy, 2Vu1, YUYV, YUNV, V422, Y800, "Y8  ") never come from it; J420, J422 and
 * J444 come from full-range H.264 and JPEG (J440 from a 4:4:0 JPEG); and no clip ffmpeg makes
 * here has libVLC propose YV12, AVUI, v210, cyuv, CYUV, VYUY, NV16, NV61, YUVA, YVU9 or Y41B. The
 * range column is what tests/bridge/real_range_test.cpp measures in the pixels that arrive. For
 * every row, the host-side check below stands behind the pairing of request and host format. */
const ChromaCase chroma_cases[] = {
    {"RGBA", "RGBA", VIDEO_FORMAT_RGBA, true},
    {"BGRA", "BGRA", VIDEO_FORMAT_BGRA, true},
    {"NV12", "NV12", VIDEO_FORMAT_NV12, false},
    {"I420", "I420", VIDEO_FORMAT_I420, false},
    {"IYUV", "IYUV", VIDEO_FORMAT_I420, false},
    {"NV21", "NV12", VIDEO_FORMAT_NV12, false},
    {"I422", "I422", VIDEO_FORMAT_I422, false},
    {"Y42B", "Y42B", VIDEO_FORMAT_I422, false},
    {"YV12", "NV12", VIDEO_FORMAT_NV12, false},
    {"yv12", "NV12", VIDEO_FORMAT_NV12, false},
    {"J420", "J420", VIDEO_FORMAT_I420, true},
    {"UYVY", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"UYNV", "UYNV", VIDEO_FORMAT_UYVY, false},
    {"UYNY", "UYNY", VIDEO_FORMAT_UYVY, false},
    {"Y422", "Y422", VIDEO_FORMAT_UYVY, false},
    {"HDYC", "HDYC", VIDEO_FORMAT_UYVY, false},
    {"AVUI", "AVUI", VIDEO_FORMAT_UYVY, false},
    {"uyv1", "uyv1", VIDEO_FORMAT_UYVY, false},
    {"2vuy", "2vuy", VIDEO_FORMAT_UYVY, false},
    {"2Vuy", "2Vuy", VIDEO_FORMAT_UYVY, false},
    {"2Vu1", "2Vu1", VIDEO_FORMAT_UYVY, false},
    {"YUY2", "YUY2", VIDEO_FORMAT_YUY2, false},
    {"YUYV", "YUYV", VIDEO_FORMAT_YUY2, false},
    {"YUNV", "YUNV", VIDEO_FORMAT_YUY2, false},
    {"V422", "V422", VIDEO_FORMAT_YUY2, false},
    {"YVYU", "YVYU", VIDEO_FORMAT_YVYU, false},
    {"v210", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"cyuv", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"CYUV", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"VYUY", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"NV16", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"NV61", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"I410", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"J422", "J422", VIDEO_FORMAT_I422, true},
    {"I444", "I444", VIDEO_FORMAT_I444, false},
    {"J444", "RGBA", VIDEO_FORMAT_RGBA, true},
    {"YUVA", "RGBA", VIDEO_FORMAT_RGBA, true},
    {"I440", "I444", VIDEO_FORMAT_I444, false},
    {"J440", "I444", VIDEO_FORMAT_I444, false},
    {"YVU9", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"I411", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"Y41B", "UYVY", VIDEO_FORMAT_UYVY, false},
    {"GREY", "GREY", VIDEO_FORMAT_Y800, false},
    {"Y800", "Y800", VIDEO_FORMAT_Y800, false},
    {"Y8  ", "Y8  ", VIDEO_FORMAT_Y800, false},
    {"I0AL", "I0AL", VIDEO_FORMAT_I010, false},
    {"I2AL", "I2AL", VIDEO_FORMAT_I210, false},
    {"P010", "P010", VIDEO_FORMAT_P010, false},
    /* Codes the table does not name, near misses of named ones among them: libVLC converts. */
    {"RV24", "BGRA", VIDEO_FORMAT_BGRA, true},
    {"VAOP", "BGRA", VIDEO_FORMAT_BGRA, true},
    {"i420", "BGRA", VIDEO_FORMAT_BGRA, true},
    {"nv12", "BGRA", VIDEO_FORMAT_BGRA, true},
    {"Y8\0\0", "BGRA", VIDEO_FORMAT_BGRA, true},
    {"GRE ", "BGRA", VIDEO_FORMAT_BGRA, true},
};

/* What libVLC writes for a code it is asked to deliver (its own definition of the layout): planes,
 * bytes a pixel of the first plane, and the horizontal share of each further plane's row. */
struct DeliveredLayout {
	const char *code;
	unsigned planes, luma_bytes, chroma_divisor; /* chroma row bytes = 2 x width / divisor */
};

/* The 10-bit codes in 16-bit words: half-width chroma planes, or one plane of Cb and Cr pairs. */
const DeliveredLayout delivered_layouts[] = {
    {"RGBA", 1, 4, 0}, {"BGRA", 1, 4, 0}, {"NV12", 2, 1, 2}, {"I420", 3, 1, 4}, {"IYUV", 3, 1, 4}, {"J420", 3, 1, 4},
    {"I444", 3, 1, 2}, {"UYVY", 1, 2, 0}, {"UYNV", 1, 2, 0}, {"UYNY", 1, 2, 0}, {"Y422", 1, 2, 0}, {"HDYC", 1, 2, 0},
    {"AVUI", 1, 2, 0}, {"uyv1", 1, 2, 0}, {"2vuy", 1, 2, 0}, {"2Vuy", 1, 2, 0}, {"2Vu1", 1, 2, 0}, {"YUY2", 1, 2, 0},
    {"YUYV", 1, 2, 0}, {"YUNV", 1, 2, 0}, {"V422", 1, 2, 0}, {"YVYU", 1, 2, 0}, {"GREY", 1, 1, 0}, {"Y800", 1, 1, 0},
    {"Y8  ", 1, 1, 0}, {"I422", 3, 1, 4}, {"Y42B", 3, 1, 4}, {"J422", 3, 1, 4}, {"I0AL", 3, 2, 2}, {"I2AL", 3, 2, 2},
    {"P010", 2, 2, 1},
};

/* The host frame the module sets up holds what libVLC writes for the code the module asked for:
 * a row pairing a request with a host format of another layout fails here, whatever the table
 * says. */
TEST_F(BridgeFake, EveryRequestedCodeFitsTheHostFrameLayout)
{
	unsigned width = 16;
	for (const ChromaCase &c : chroma_cases) {
		SCOPED_TRACE(std::string("code \"") + std::string(c.code, 4) + "\"");
		width += 2;
		Negotiated n = negotiate(c.code, width, 8);
		const DeliveredLayout *layout = nullptr;
		for (const DeliveredLayout &l : delivered_layouts)
			if (n.chroma == std::string(l.code, 4))
				layout = &l;
		ASSERT_NE(layout, nullptr) << "asks libVLC for \"" << n.chroma << "\", a code it does not deliver";
		unsigned planes = 0;
		while (planes < MAX_AV_PLANES && player_at_hand(ctx).bridge.frame.data[planes])
			planes++;
		EXPECT_EQ(planes, layout->planes);
		EXPECT_GE(player_at_hand(ctx).bridge.frame.linesize[0], width * layout->luma_bytes);
		EXPECT_LT(player_at_hand(ctx).bridge.frame.linesize[0], width * layout->luma_bytes + 64);
		for (unsigned p = 1; p < planes; p++) {
			const unsigned bytes = 2 * width / layout->chroma_divisor;
			EXPECT_GE(player_at_hand(ctx).bridge.frame.linesize[p], bytes) << "plane " << p;
			EXPECT_LT(player_at_hand(ctx).bridge.frame.linesize[p], bytes + 64) << "plane " << p;
		}
	}
}

bool ten_bits(video_format format)
{
	return format == VIDEO_FORMAT_I010 || format == VIDEO_FORMAT_P010 || format == VIDEO_FORMAT_I210;
}

/* Every code at a size of its own, so that each case sets the frame up anew; all SD, so BT.601. */
TEST_F(BridgeFake, EveryChromaCodeGivesItsRequestFormatAndRange)
{
	unsigned width = 16;
	for (const ChromaCase &c : chroma_cases) {
		SCOPED_TRACE(std::string("code \"") + std::string(c.code, 4) + "\"");
		width += 2;
		Negotiated n = negotiate(c.code, width, 8);
		EXPECT_EQ(n.buffers, 1u);
		EXPECT_EQ(n.chroma, std::string(c.request, 4));
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.format, c.format);
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.width, width);
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.full_range, c.full_range);
		/* Partial range keeps video levels 16..235 for luma (64..940 of 1023 at 10 bits);
		 * full range spans 0..1. */
		const float low = ten_bits(c.format) ? 64.0f / 1023.0f : 16.0f / 255.0f;
		const float high = ten_bits(c.format) ? 940.0f / 1023.0f : 235.0f / 255.0f;
		EXPECT_NEAR(player_at_hand(ctx).bridge.frame.color_range_min[0], c.full_range ? 0.0f : low, 1e-6);
		EXPECT_NEAR(player_at_hand(ctx).bridge.frame.color_range_max[0], c.full_range ? 1.0f : high, 1e-6);
		float matrix[16], min[3], max[3];
		video_format_get_parameters_for_format(
		    VIDEO_CS_601, c.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, c.format, matrix, min, max);
		EXPECT_EQ(memcmp(player_at_hand(ctx).bridge.frame.color_matrix, matrix, sizeof(matrix)), 0);
	}
}

/* libVLC 3 does not say a picture's matrix: BT.709 from 1280 pixels wide or more than 576 high
 * (as the picture is shown, turned or not), BT.601 below; for every format and range alike. */
TEST_F(BridgeFake, MatrixIsBt709ForHdAndBt601ForSd)
{
	struct {
		unsigned width, height;
		const char *code;
		video_colorspace colorspace;
	} cases[] = {
	    {640, 480, "I420", VIDEO_CS_601},   {720, 576, "I420", VIDEO_CS_601},   {1024, 576, "J420", VIDEO_CS_601},
	    {1279, 576, "NV12", VIDEO_CS_601},  {720, 577, "I420", VIDEO_CS_709},   {1280, 200, "UYVY", VIDEO_CS_709},
	    {1280, 720, "I0AL", VIDEO_CS_709},  {1920, 1080, "J420", VIDEO_CS_709}, {720, 1280, "I420", VIDEO_CS_709},
	    {3840, 2160, "I2AL", VIDEO_CS_709}, {960, 540, "I0AL", VIDEO_CS_601},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
		fakevlc_set_video_size(mp, c.width, c.height);
		negotiate(c.code, c.width, c.height);
		const obs_source_frame &f = player_at_hand(ctx).bridge.frame;
		float matrix[16], min[3], max[3];
		video_format_get_parameters_for_format(
		    c.colorspace, f.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, f.format, matrix, min, max);
		EXPECT_EQ(memcmp(f.color_matrix, matrix, sizeof(matrix)), 0);
		/* The two matrices differ: the check above tells them apart. */
		video_format_get_parameters_for_format(c.colorspace == VIDEO_CS_709 ? VIDEO_CS_601 : VIDEO_CS_709,
						       f.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, f.format,
						       matrix, min, max);
		EXPECT_NE(memcmp(f.color_matrix, matrix, sizeof(matrix)), 0);
	}
}

TEST_F(BridgeFake, SameFormatAndSizeKeepsTheBufferButTakesTheNewRange)
{
	negotiate("J420", 64, 48);
	uint8_t *const buffer = player_at_hand(ctx).bridge.frame.data[0];
	ASSERT_NE(buffer, nullptr);
	ASSERT_TRUE(player_at_hand(ctx).bridge.frame.full_range);

	/* Same host format and size, the other range: the buffer stays, the range is the new one. */
	Negotiated n = negotiate("I420", 64, 48);
	EXPECT_EQ(n.chroma, "I420");
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[0], buffer);
	EXPECT_FALSE(player_at_hand(ctx).bridge.frame.full_range);
	EXPECT_FLOAT_EQ(player_at_hand(ctx).bridge.frame.color_range_min[0], 16.0f / 255.0f);

	/* And back. */
	negotiate("J420", 64, 48);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[0], buffer);
	EXPECT_TRUE(player_at_hand(ctx).bridge.frame.full_range);
	EXPECT_FLOAT_EQ(player_at_hand(ctx).bridge.frame.color_range_min[0], 0.0f);

	/* Another size is set up anew. */
	negotiate("I420", 66, 48);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.width, 66u);
	EXPECT_FALSE(player_at_hand(ctx).bridge.frame.full_range);

	/* Another host format at the same size too. */
	negotiate("NV12", 66, 48);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.format, VIDEO_FORMAT_NV12);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[2], nullptr);
}

/* libVLC proposes the decoder's padded size, rotated as the clip's display matrix asks; the
 * player's known visible size (stored, unrotated) replaces it, turned where only the turned one
 * fits the proposal, and only when both of its dimensions are known. */
TEST_F(BridgeFake, KnownVisibleSizeReplacesThePaddedProposal)
{
	struct {
		unsigned known_w, known_h, proposed_w, proposed_h, want_w, want_h;
	} cases[] = {
	    {641, 481, 656, 512, 641, 481},
	    {1280, 720, 1280, 738, 1280, 720},
	    {640, 0, 656, 512, 656, 512},
	    {0, 480, 656, 512, 656, 512},
	    {0, 0, 642, 482, 642, 482},
	    /* A quarter turn: 640x360 stored, proposed as 386x640. */
	    {640, 360, 386, 640, 360, 640},
	    {1920, 1080, 1090, 1920, 1080, 1920},
	    /* Nearly square: both fit the padding, taken unturned. */
	    {64, 48, 64, 64, 64, 48},
	    /* Neither fits: the visible size as it is. */
	    {700, 300, 650, 650, 700, 300},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.known_w) + "x" + std::to_string(c.known_h));
		fakevlc_set_video_size(mp, c.known_w, c.known_h);
		Negotiated n = negotiate("I420", c.proposed_w, c.proposed_h);
		EXPECT_EQ(n.width, c.want_w);
		EXPECT_EQ(n.height, c.want_h);
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.width, c.want_w);
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.height, c.want_h);
		EXPECT_EQ(n.lines[0], c.want_h);
	}
}

struct LayoutCase {
	const char *code;
	unsigned width, height;
	unsigned planes;
	unsigned lines[3];
	unsigned min_pitch[3]; /* the bytes a row of each plane holds, which libVLC writes */
};

/* Rows of 4:2:0 chroma planes are (height + 1) / 2: the host copies that many, and libVLC
 * writes that many when it is given them. */
const LayoutCase layout_cases[] = {
    {"I420", 641, 481, 3, {481, 241, 241}, {641, 321, 321}},
    {"I420", 640, 480, 3, {480, 240, 240}, {640, 320, 320}},
    {"J420", 1, 1, 3, {1, 1, 1}, {1, 1, 1}},
    {"I420", 3, 3, 3, {3, 2, 2}, {3, 2, 2}},
    {"NV12", 641, 481, 2, {481, 241}, {641, 642}},
    {"NV21", 3, 3, 2, {3, 2}, {3, 4}},
    {"I444", 641, 481, 3, {481, 481, 481}, {641, 641, 641}},
    {"I422", 641, 481, 3, {481, 481, 481}, {641, 321, 321}},
    {"I440", 3, 3, 3, {3, 3, 3}, {3, 3, 3}},
    {"UYVY", 641, 481, 1, {481}, {1282}},
    {"YUY2", 3, 3, 1, {3}, {6}},
    {"YVYU", 2, 2, 1, {2}, {4}},
    {"I411", 641, 481, 1, {481}, {1282}},
    {"GREY", 641, 481, 1, {481}, {641}},
    {"RGBA", 3, 3, 1, {3}, {12}},
    {"RV32", 641, 481, 1, {481}, {2564}},
    {"I0AL", 641, 481, 3, {481, 241, 241}, {1282, 642, 642}},
    {"I0AL", 1, 1, 3, {1, 1, 1}, {2, 2, 2}},
    {"P010", 3, 3, 2, {3, 2}, {6, 8}},
    {"I2AL", 641, 481, 3, {481, 481, 481}, {1282, 642, 642}},
};

TEST_F(BridgeFake, PitchesRowsAndPlanesPerFormat)
{
	for (const LayoutCase &c : layout_cases) {
		SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
		Negotiated n = negotiate(c.code, c.width, c.height);
		for (unsigned i = 0; i < c.planes; i++) {
			SCOPED_TRACE("plane " + std::to_string(i));
			ASSERT_NE(player_at_hand(ctx).bridge.frame.data[i], nullptr);
			EXPECT_EQ(n.pitches[i], player_at_hand(ctx).bridge.frame.linesize[i]);
			EXPECT_GE(n.pitches[i], c.min_pitch[i]);
			EXPECT_EQ(n.lines[i], c.lines[i]);
			/* What libVLC writes into a plane stays clear of the next one. */
			if (i + 1 < c.planes) {
				EXPECT_LE(player_at_hand(ctx).bridge.frame.data[i] + (size_t)n.pitches[i] * n.lines[i],
					  player_at_hand(ctx).bridge.frame.data[i + 1]);
			}
		}
		for (unsigned i = c.planes; i < 8; i++) {
			EXPECT_EQ(n.pitches[i], untouched) << "entry " << i;
			EXPECT_EQ(n.lines[i], untouched) << "entry " << i;
		}
		/* The fake fills every pitch x row byte it was told of (out of bounds under ASan). */
		EXPECT_EQ(fakevlc_video_picture(mp, 0x5A), (int)c.planes);
		const unsigned last = c.planes - 1;
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[last][(size_t)n.pitches[last] * n.lines[last] - 1],
			  0x5A);
	}
}

/* At an odd width libVLC writes two bytes a pixel, leaving out the chroma byte of the last
 * macropixel that the host reads for the last pixel: it takes its neighbour's (neutral chroma at
 * a width of 1, which has none), and nothing else in the picture changes. */
TEST_F(BridgeFake, OddPackedRowsGetTheLastPixelsChromaFromItsNeighbour)
{
	struct {
		const char *code;
		unsigned width;
		int filled;     /* byte of each row that is filled in, or -1 */
		int value = -1; /* what it holds; -1: the byte 4 before it */
	} cases[] = {
	    {"UYVY", 5, 10},      {"I411", 641, 1282},  {"YUY2", 3, 7},       {"YVYU", 5, 11},
	    {"UYVY", 1, 2, 0x80}, {"YUY2", 1, 3, 0x80}, {"YVYU", 1, 3, 0x80}, {"UYVY", 6, -1},
	    {"YUY2", 2, -1},      {"I420", 5, -1},      {"GREY", 3, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.width));
		Negotiated n = negotiate(c.code, c.width, 3);
		std::vector<uint8_t> before;
		for (unsigned p = 0; p < 3 && player_at_hand(ctx).bridge.frame.data[p]; p++) {
			const size_t size = (size_t)n.pitches[p] * n.lines[p];
			for (size_t i = 0; i < size; i++)
				player_at_hand(ctx).bridge.frame.data[p][i] = (uint8_t)(i * 7 + p);
			before.insert(before.end(), player_at_hand(ctx).bridge.frame.data[p],
				      player_at_hand(ctx).bridge.frame.data[p] + size);
		}
		playlist_source_video_display(&player_at_hand(ctx).bridge, nullptr);
		size_t k = 0;
		for (unsigned p = 0; p < 3 && player_at_hand(ctx).bridge.frame.data[p]; p++)
			for (size_t i = 0; i < (size_t)n.pitches[p] * n.lines[p]; i++, k++) {
				const bool filled = p == 0 && c.filled >= 0 && i % n.pitches[0] == (size_t)c.filled;
				const int want = !filled ? before[k] : c.value >= 0 ? c.value : before[k - 4];
				ASSERT_EQ(player_at_hand(ctx).bridge.frame.data[p][i], want)
				    << "plane " << p << " byte " << i;
			}
	}
}

TEST_F(BridgeFake, PicturesGoToTheHostInTheOneBufferOnTheModuleClock)
{
	negotiate("I420", 64, 48);
	uint8_t *const buffer = player_at_hand(ctx).bridge.frame.data[0];
	const int64_t base_us = clock_base_ns / 1000;

	fakevlc_set_clock(base_us + 2'000'000);
	fakevlc_video_picture(mp, 0x10);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.timestamp, 2'000'000'000u);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[0][0], 0x10);

	/* The next picture reuses the buffer and is stamped when it is displayed. */
	fakevlc_set_clock(base_us + 2'040'000);
	fakevlc_video_picture(mp, 0x20);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.timestamp, 2'040'000'000u);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[0], buffer);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.data[1][0], 0x20);
}

/* libVLC shows its last picture again, copied anew and displayed at once after the unlock; a new
 * picture is displayed when it is due, some ms after. A display at once of the bytes shown last is
 * not handed over again; one after a wait, one of other bytes, or the first after a set-up is. */
TEST_F(BridgeFake, RepeatedPicturesGoToTheHostOnce)
{
	negotiate("I420", 64, 48);
	const int64_t base_us = clock_base_ns / 1000;
	struct {
		unsigned char byte;
		bool waited; /* displayed 10 ms after the unlock */
		bool handed_over;
	} steps[] = {
	    {0x10, false, true}, {0x10, false, false}, {0x10, false, false}, {0x20, false, true},
	    {0x20, true, true},  {0x20, false, false}, {0x30, true, true},
	};
	int64_t now_us = base_us + 1'000'000;
	for (const auto &step : steps) {
		SCOPED_TRACE("byte " + std::to_string(step.byte) + (step.waited ? " after a wait" : " at once"));
		fakevlc_set_clock(now_us += 40'000);
		if (step.waited) {
			/* As libVLC does for a picture that is due later: copied, unlocked, then a wait. */
			obs_source_frame *f = &player_at_hand(ctx).bridge.frame;
			memset(f->data[0], step.byte, (size_t)f->linesize[0] * f->height);
			memset(f->data[1], step.byte, (size_t)f->linesize[1] * ((f->height + 1) / 2));
			memset(f->data[2], step.byte, (size_t)f->linesize[2] * ((f->height + 1) / 2));
			player_at_hand(ctx).bridge.video_unlocked_ns = os_gettime_ns() - 10'000'000;
			playlist_source_video_display(&player_at_hand(ctx).bridge, nullptr);
		} else {
			fakevlc_video_picture(mp, step.byte);
		}
		EXPECT_EQ(player_at_hand(ctx).bridge.frame.timestamp == (uint64_t)(now_us - base_us) * 1000,
			  step.handed_over);
	}
	/* A new set-up: the same bytes again are a new picture. */
	negotiate("I420", 64, 48);
	fakevlc_set_clock(now_us += 40'000);
	fakevlc_video_picture(mp, 0x30);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.timestamp, (uint64_t)(now_us - base_us) * 1000);
}

/* After the end of an item has cleared the source, a picture of that item (libVLC displays the
 * last one after it reports the end) is not handed over; once the next item opens, pictures go
 * to the host again. */
TEST_F(BridgeFake, EndedItemsPicturesStopAtTheClearUntilTheNextOpens)
{
	negotiate("I420", 64, 48);
	const int64_t base_us = clock_base_ns / 1000;
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	worker_wait_idle(ctx);
	fakevlc_set_clock(base_us + 1'000'000);
	fakevlc_video_picture(mp, 0x10);
	ASSERT_EQ(player_at_hand(ctx).bridge.frame.timestamp, 1'000'000'000u);

	bridge_clear_picture(&player_at_hand(ctx).bridge);
	fakevlc_set_clock(base_us + 1'040'000);
	fakevlc_video_picture(mp, 0x20);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.timestamp, 1'000'000'000u)
	    << "a picture of the ended item went to the host";

	fakevlc_raise(mp, libvlc_MediaPlayerOpening);

	worker_wait_idle(ctx);
	fakevlc_set_clock(base_us + 1'080'000);
	fakevlc_video_picture(mp, 0x30);
	EXPECT_EQ(player_at_hand(ctx).bridge.frame.timestamp, 1'080'000'000u)
	    << "the next item's picture did not go to the host";
}

struct SampleCase {
	const char *code;
	const char *request;
	audio_format format;
};

/* The module's table row by row. Only "S16N" comes from the real libVLC: 3.0.24 proposes it for
 * every stream (16-, 24-, 32-bit, float and double files alike, seen in the real tests), and its
 * audio callback output refuses any other format (S32N, FL32, U8, S16I: "format not supported"),
 * so the other rows are the fake's alone and no real check stands behind them. */
const SampleCase sample_cases[] = {
    {"S16N", "S16N", AUDIO_FORMAT_16BIT}, {"S32N", "S32N", AUDIO_FORMAT_32BIT}, {"FL32", "FL32", AUDIO_FORMAT_FLOAT},
    {"U16N", "S16N", AUDIO_FORMAT_16BIT}, {"S16I", "S16N", AUDIO_FORMAT_16BIT}, {"U16I", "S16N", AUDIO_FORMAT_16BIT},
    {"U32N", "S32N", AUDIO_FORMAT_32BIT}, {"S24N", "S32N", AUDIO_FORMAT_32BIT}, {"U24N", "S32N", AUDIO_FORMAT_32BIT},
    {"S24I", "S32N", AUDIO_FORMAT_32BIT}, {"U24I", "S32N", AUDIO_FORMAT_32BIT}, {"S32I", "S32N", AUDIO_FORMAT_32BIT},
    {"U32I", "S32N", AUDIO_FORMAT_32BIT}, {"FL64", "FL32", AUDIO_FORMAT_FLOAT}, {"U8  ", "FL32", AUDIO_FORMAT_FLOAT},
    {"s16n", "FL32", AUDIO_FORMAT_FLOAT}, {"S16L", "FL32", AUDIO_FORMAT_FLOAT}, {"ALAW", "FL32", AUDIO_FORMAT_FLOAT},
};

TEST_F(BridgeFake, EverySampleCodeGivesItsRequestAndHostFormat)
{
	for (const SampleCase &c : sample_cases) {
		SCOPED_TRACE(std::string("code \"") + c.code + "\"");
		unsigned rate = 44100, channels = 2;
		EXPECT_EQ(setup_audio(c.code, &rate, &channels), c.request);
		EXPECT_EQ(rate, 44100u);
		EXPECT_EQ(channels, 2u);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio.format, c.format);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio.samples_per_sec, 44100u);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio.speakers, SPEAKERS_STEREO);
	}
}

/* The host gets at most two channels. libVLC's own mix of three and more overruns its block on
 * 64-bit float streams: five to eight are asked for in their own count, three, four and more
 * than eight as eight, and mixed down by the module. */
TEST_F(BridgeFake, ChannelsAreCappedToStereo)
{
	struct {
		unsigned proposed, requested;
		speaker_layout speakers;
		uint32_t mixed;
	} cases[] = {
	    {0, 0, SPEAKERS_UNKNOWN, 0}, {1, 1, SPEAKERS_MONO, 0},   {2, 2, SPEAKERS_STEREO, 0},
	    {3, 8, SPEAKERS_STEREO, 3},  {4, 8, SPEAKERS_STEREO, 4}, {5, 5, SPEAKERS_STEREO, 5},
	    {6, 6, SPEAKERS_STEREO, 6},  {7, 7, SPEAKERS_STEREO, 7}, {8, 8, SPEAKERS_STEREO, 8},
	    {9, 8, SPEAKERS_STEREO, 8},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.proposed) + " channels");
		unsigned rate = 48000, channels = c.proposed;
		setup_audio("FL64", &rate, &channels);
		EXPECT_EQ(channels, c.requested);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio.speakers, c.speakers);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio_source_channels, c.mixed);
	}
}

TEST_F(BridgeFake, SetupResetsOnlyWhenHostFormatRateOrChannelsChange)
{
	/* Room for the eight channels libVLC delivers for four or eight. */
	std::vector<int16_t> block(8 * 480, 7);
	auto fill = [&] {
		fakevlc_audio_play(mp, block.data(), 480, 0);
		ASSERT_NE(player_at_hand(ctx).bridge.audio.data[0], nullptr);
		ASSERT_EQ(player_at_hand(ctx).bridge.audio_capacity, 480u);
	};
	struct {
		const char *code;
		unsigned rate, channels;
		bool resets;
	} steps[] = {
	    {"S16N", 48000, 2, true},                             /* first */
	    {"S16N", 48000, 8, false},                            /* caps to the same two */
	    {"S16N", 48000, 2, false}, {"U16I", 48000, 2, false}, /* same host format */
	    {"S16N", 48000, 4, false}, {"S16N", 44100, 2, true},  {"S16N", 44100, 1, true},
	    {"S16N", 44100, 2, true},  {"S32N", 44100, 2, true},  {"S16N", 44100, 2, true},
	};
	for (const auto &s : steps) {
		SCOPED_TRACE(std::string(s.code) + " " + std::to_string(s.rate) + " " + std::to_string(s.channels));
		const uint8_t *before = player_at_hand(ctx).bridge.audio.data[0];
		setup_audio(s.code, s.rate, s.channels);
		if (s.resets) {
			EXPECT_EQ(player_at_hand(ctx).bridge.audio.data[0], nullptr);
			EXPECT_EQ(player_at_hand(ctx).bridge.audio_capacity, 0u);
			EXPECT_EQ(player_at_hand(ctx).bridge.audio.frames, 0u);
			EXPECT_EQ(player_at_hand(ctx).bridge.audio.samples_per_sec, s.rate);
		} else {
			EXPECT_EQ(player_at_hand(ctx).bridge.audio.data[0], before);
			EXPECT_EQ(player_at_hand(ctx).bridge.audio_capacity, 480u);
		}
		fill();
	}
}

TEST_F(BridgeFake, BufferGrowsToTheLongestBlockAndEachBlockIsCopiedOnce)
{
	setup_audio("S16N", 48000, 2);
	std::vector<int16_t> samples(2 * 1024 + 16);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (int16_t)(i * 37 - 20000);
	const int64_t base_us = clock_base_ns / 1000;

	struct {
		unsigned frames;
		uint64_t capacity;
	} blocks[] = {{480, 480}, {100, 480}, {480, 480}, {1024, 1024}, {1, 1024}, {1000, 1024}};
	const uint8_t *buffer = nullptr;
	for (size_t b = 0; b < std::size(blocks); b++) {
		SCOPED_TRACE("block " + std::to_string(b) + " of " + std::to_string(blocks[b].frames));
		const uint8_t *before = player_at_hand(ctx).bridge.audio.data[0];
		const int64_t pts = base_us + 3'000'000 + (int64_t)b * 10'000;
		/* A block of other content each time, so that a stale copy shows. */
		std::vector<int16_t> block(samples.begin() + b, samples.begin() + b + 2 * blocks[b].frames);
		fakevlc_audio_play(mp, block.data(), blocks[b].frames, pts);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio_capacity, blocks[b].capacity);
		if (b > 0 && blocks[b].capacity == blocks[b - 1].capacity) {
			EXPECT_EQ(player_at_hand(ctx).bridge.audio.data[0], before)
			    << "no reallocation for a block that fits";
		}
		EXPECT_EQ(player_at_hand(ctx).bridge.audio.frames, blocks[b].frames);
		EXPECT_EQ(
		    memcmp(player_at_hand(ctx).bridge.audio.data[0], block.data(), block.size() * sizeof(int16_t)), 0);
		EXPECT_EQ(player_at_hand(ctx).bridge.audio.timestamp, 3'000'000'000u + b * 10'000'000u);
		buffer = player_at_hand(ctx).bridge.audio.data[0];
	}
	EXPECT_NE(buffer, nullptr);

	/* Mono 32-bit float: four bytes a frame. */
	setup_audio("FL32", 48000, 1);
	std::vector<float> mono(300);
	for (size_t i = 0; i < mono.size(); i++)
		mono[i] = (float)i / 300.0f - 0.5f;
	fakevlc_audio_play(mp, mono.data(), 300, base_us);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio.speakers, SPEAKERS_MONO);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio_capacity, 300u);
	EXPECT_EQ(memcmp(player_at_hand(ctx).bridge.audio.data[0], mono.data(), 4 * mono.size()), 0);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio.timestamp, 0u);
}

/* Three to eight channels, in libVLC's order for each count (seen with the real libVLC on WAV
 * files whose channels each carry a tone of their own; three and four arrive placed in 7.1),
 * mixed into stereo by the module at libVLC's own levels. The real tests stand behind the 5.1
 * and 7.1 rows channel by channel (against libVLC alone on the same file) and behind the sum of
 * the others; 6.1's rear centre and the three- and four-channel placements are the module's
 * own, since libVLC alone misplaces or drops those channels. */
struct MixCase {
	unsigned stream, delivered;
	/* Share of one channel in left and right, per channel in libVLC's order. */
	std::vector<std::pair<float, float>> shares;
};

constexpr float k = 0.70710678f, q = 0.25f;
/* FL FR ML MR RL RR C LFE */
const std::vector<std::pair<float, float>> seven_one = {{1, 0}, {0, 1}, {q, 0}, {0, q}, {q, 0}, {0, q}, {k, k}, {0, 0}};
const MixCase mix_cases[] = {
    {3, 8, seven_one},
    {4, 8, seven_one},
    /* FL FR RL RR C */
    {5, 5, {{1, 0}, {0, 1}, {k, 0}, {0, k}, {k, k}}},
    /* FL FR RL RR C LFE */
    {6, 6, {{1, 0}, {0, 1}, {k, 0}, {0, k}, {k, k}, {0, 0}}},
    /* FL FR ML MR RC C LFE */
    {7, 7, {{1, 0}, {0, 1}, {q, 0}, {0, q}, {q, q}, {k, k}, {0, 0}}},
    {8, 8, seven_one},
};

enum class Sample { s16, s32, f32 };

/* Plays one block of `frames` frames through the module, samples given and returned in
 * full-scale units (1.0), the output in stereo. */
std::vector<double> play_block(libvlc_media_player_t *mp, playlist_source *ctx, Sample kind,
			       const std::vector<double> &in, unsigned frames)
{
	const double full = kind == Sample::s16 ? 32767.0 : kind == Sample::s32 ? 2147483647.0 : 1.0;
	std::vector<double> out;
	auto run = [&](auto sample) {
		using T = decltype(sample);
		std::vector<T> s;
		for (double v : in)
			s.push_back((T)(v * full));
		fakevlc_audio_play(mp, s.data(), frames, 0);
		auto *o = (const T *)player_at_hand(ctx).bridge.audio.data[0];
		for (unsigned i = 0; i < 2 * frames; i++)
			out.push_back((double)o[i] / full);
	};
	if (kind == Sample::s16)
		run(int16_t{});
	else if (kind == Sample::s32)
		run(int32_t{});
	else
		run(float{});
	return out;
}

const struct {
	const char *code;
	Sample kind;
} mix_formats[] = {{"S16N", Sample::s16}, {"S32N", Sample::s32}, {"FL32", Sample::f32}};

TEST_F(BridgeFake, ThreeToEightChannelsAreMixedToStereoInTheirOrder)
{
	for (const MixCase &c : mix_cases) {
		SCOPED_TRACE(std::to_string(c.stream) + " channels");
		for (const auto &format : mix_formats) {
			SCOPED_TRACE(format.code);
			unsigned rate = 48000, channels = c.stream;
			setup_audio(format.code, &rate, &channels);
			ASSERT_EQ(channels, c.delivered);
			const unsigned n = c.delivered;

			/* Frame i carries only channel i at 0.9, then one frame with every channel at
			 * 0.2, which the mix sums without saturating. */
			const unsigned frames = n + 1;
			std::vector<double> in((size_t)frames * n, 0.0);
			for (unsigned i = 0; i < n; i++)
				in[(size_t)i * n + i] = 0.9;
			for (unsigned ch = 0; ch < n; ch++)
				in[(size_t)n * n + ch] = 0.2;
			std::vector<double> out = play_block(mp, ctx, format.kind, in, frames);
			EXPECT_EQ(player_at_hand(ctx).bridge.audio.frames, frames);
			double left = 0, right = 0;
			for (unsigned i = 0; i < n; i++) {
				EXPECT_NEAR(out[2 * i], 0.9 * c.shares[i].first, 1e-4) << "left of channel " << i;
				EXPECT_NEAR(out[2 * i + 1], 0.9 * c.shares[i].second, 1e-4) << "right of channel " << i;
				left += 0.2 * c.shares[i].first;
				right += 0.2 * c.shares[i].second;
			}
			EXPECT_NEAR(out[2 * n], left, 1e-4);
			EXPECT_NEAR(out[2 * n + 1], right, 1e-4);
		}
	}
}

/* Content whose mix exceeds full scale saturates at it, as libVLC's own mix does, in every
 * sample format: integers must not wrap to the other sign. */
TEST_F(BridgeFake, MixBeyondFullScaleSaturates)
{
	for (const auto &format : mix_formats) {
		SCOPED_TRACE(format.code);
		unsigned rate = 48000, channels = 6;
		setup_audio(format.code, &rate, &channels);
		/* FL FR RL RR C LFE: each side sums 0.6 x (1 + 0.7071 + 0.7071), about 1.45. */
		std::vector<double> in(6, 0.6);
		for (int i = 0; i < 6; i++)
			in.push_back(-0.6);
		/* Just inside full scale: 0.9 + 0.7071 x 0.1414, about 1.0 less a rounding step. */
		in.insert(in.end(), {0.9, 0.9, 0, 0, 0.1414, 0});
		std::vector<double> out = play_block(mp, ctx, format.kind, in, 3);
		const double step = format.kind == Sample::s16 ? 1 / 32767.0 : 1e-6;
		EXPECT_NEAR(out[0], 1.0, step);
		EXPECT_NEAR(out[1], 1.0, step);
		EXPECT_NEAR(out[2], -1.0, 2 * step);
		EXPECT_NEAR(out[3], -1.0, 2 * step);
		EXPECT_NEAR(out[4], 0.9 + k * 0.1414, 1e-4);
		EXPECT_NEAR(out[5], 0.9 + k * 0.1414, 1e-4);
	}
}

} // namespace

namespace {

/* The kept frames in order, as one channel of the stereo 16-bit blocks below. */
std::vector<int16_t> kept_left(const sound_ring &r)
{
	std::vector<int16_t> out;
	sound_ring_each(&r, [&](const uint8_t *samples, uint32_t frames, int64_t) {
		const auto *s = (const int16_t *)samples;
		for (uint32_t i = 0; i < frames; i++)
			out.push_back(s[2 * i]);
	});
	return out;
}

} // namespace

/* What a pause keeps to hand again at the resume: at most two seconds, newest kept (blocks
 * that do not divide the buffer wrap around it), nothing already due, from the pause point on,
 * later by the pause's length at the resume; a flush (a seek) keeps nothing. */
TEST_F(BridgeFake, PauseKeepsWhatIsNotDueAndTheResumeShiftsIt)
{
	setup_audio("S16N", 48000, 2);
	const sound_ring &kept = player_at_hand(ctx).bridge.audio_kept;
	ASSERT_EQ(kept.capacity, 96000u);
	const int64_t start = 5'000'000;
	fakevlc_set_clock(start);
	/* 3 s of blocks of 700 frames, all ahead of the clock; frame n carries n (mod 2^15). */
	const unsigned block = 700;
	std::vector<int16_t> samples(2 * block);
	unsigned n = 0;
	auto play = [&](int64_t pts) {
		for (unsigned i = 0; i < block; i++, n++)
			samples[2 * i] = samples[2 * i + 1] = (int16_t)(n % 32768);
		fakevlc_audio_play(mp, samples.data(), block, pts);
	};
	const int64_t block_us = (int64_t)block * 1'000'000 / 48000;
	const unsigned blocks = 3 * 48000 / block;
	for (unsigned b = 0; b < blocks; b++)
		play(start + (int64_t)b * block_us);
	EXPECT_EQ(kept.frames, kept.capacity) << "the bound";
	EXPECT_LE(kept.count, 2u) << "blocks that follow each other are one run, split where the buffer wraps";
	std::vector<int16_t> left = kept_left(kept);
	ASSERT_EQ(left.size(), kept.capacity);
	for (size_t i = 1; i < left.size(); i++)
		ASSERT_EQ((left[i] - left[i - 1] + 32768) % 32768, 1) << "a frame kept out of order at " << i;
	EXPECT_EQ(left.back(), (int16_t)((n - 1) % 32768)) << "the newest are kept";
	/* The test's times are whole microseconds per block, the ring's from its frames. */
	EXPECT_NEAR((double)sound_ring_end_us(&kept), (double)player_at_hand(ctx).bridge.audio_end_us, 1000.0);

	/* The clock reaches a second in: the next block drops what is due. */
	fakevlc_set_clock(start + 1'000'000);
	play(start + (int64_t)blocks * block_us);
	const int64_t end = sound_ring_end_us(&kept);
	EXPECT_GE(kept.runs[kept.first].pts_us, start + 1'000'000 - block_us);

	/* A pause a second and a half in keeps from there on; its resume 400 ms later hands it again. */
	const int64_t pause_us = start + 1'500'000;
	fakevlc_audio_pause(mp, pause_us);
	EXPECT_NEAR((double)kept.runs[kept.first].pts_us, (double)pause_us, 25.0);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio_end_us, pause_us + 10'000) << "the host holds the cut's silence";
	const size_t at_pause = kept.frames;
	EXPECT_NEAR((double)at_pause, (end - pause_us) * 48000.0 / 1e6, 2.0);
	fakevlc_audio_resume(mp, pause_us + 400'000);
	EXPECT_EQ(kept.frames, at_pause) << "handed again and still kept for a later pause";
	EXPECT_NEAR((double)kept.runs[kept.first].pts_us, (double)pause_us + 400'000, 25.0);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio_end_us, end + 400'000);

	/* A seek while paused: nothing kept, and the resume hands nothing. */
	fakevlc_audio_pause(mp, pause_us + 500'000);
	fakevlc_audio_flush(mp, 0);
	EXPECT_EQ(kept.frames, 0u);
	EXPECT_EQ(kept.count, 0u);
	fakevlc_audio_resume(mp, pause_us + 900'000);
	EXPECT_EQ(kept.frames, 0u);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio_paused_us, 0);
}
