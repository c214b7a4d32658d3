// SPDX-License-Identifier: GPL-2.0-or-later
/* Seamless item changes through the real libVLC and the real host: at a natural end the next
 * item's first picture is rendered one frame interval after the last picture of the item before,
 * none of the two items' pictures interleave, and the host's mix goes from one item's tone to the
 * next one's without a silence or an overlap; the host never resets the source's sound clock.
 * Pictures are followed as the host renders them (the frame tap, with the host's frame time of
 * the render), sound in the host's final mix (mix 0, left). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <util/platform.h>

#include "seam_measure.h"
#include "test_host.h"
#include "source/worker/context.h"

namespace {

/* Seamless changes are asked for: they are off by default. */
OBSDataAutoRelease seamless(OBSDataAutoRelease settings)
{
	obs_data_set_bool(settings, "seamless_changes", true);
	return settings;
}

using namespace seam;

constexpr unsigned clip_fps = 30;
/* 1.6 s: a whole number of AAC's 1024-sample frames at 48 kHz (75) and of pictures (48), so
 * that neither edge of a clip holds silence of the encoder's padding. */
constexpr double clip_seconds = 1.6;
constexpr int clip_pictures = (int)(clip_seconds * clip_fps);
constexpr uint64_t frame_ns = 1'000'000'000 / clip_fps;
/* The host renders at twice the clip's rate: each of the clip's pictures is up for one of its
 * frames at least, whatever their phase, so a picture lost at a change is the module's. */
constexpr unsigned host_fps = 2 * clip_fps;
constexpr uint64_t host_frame_ns = 1'000'000'000 / host_fps;
/* The luma step between two pictures of a clip. */
constexpr int picture_step = 3;

std::string seam_clip(int item, const std::string &container)
{
	return seam::seam_clip(item, container, 320, 240, clip_fps, clip_seconds, picture_step);
}

std::vector<Picture> rendered(const FrameTap &tap)
{
	return seam::rendered(tap, picture_step);
}

std::string item_text(const std::vector<int> &items)
{
	std::string out;
	for (int i : items)
		out += (out.empty() ? "" : " ") + std::to_string(i);
	return out;
}

/* What a play left for the checks. */
struct Seen {
	std::vector<std::vector<Picture>> plays;
	std::string mix;
	double silence_ms = 0;
	size_t resets = 0;
	bool second_player = false;
};

struct SeamCase {
	const char *name;
	const char *container;
	int items;     /* clips 0 .. items-1 */
	bool loop;     /* of one clip: the same file on the other player */
	bool shuffle;  /* the order is the shuffle's */
	int plays;     /* plays of an item seen before the source is let go */
	bool seamless; /* "seamless_changes" */
};

void PrintTo(const SeamCase &c, std::ostream *os)
{
	*os << c.name;
}

constexpr const char *source_name = "seam";

void play(const SeamCase &c, Seen &out)
{
	TestHost host(real_in_process(host_fps));
	std::vector<std::string> paths;
	for (int k = 0; k < c.items; k++) {
		paths.push_back(seam_clip(k, c.container));
		ASSERT_FALSE(paths.back().empty());
	}
	OBSDataAutoRelease settings = settings_for(paths, c.loop, false, "always_play");
	obs_data_set_bool(settings, "shuffle", c.shuffle);
	obs_data_set_bool(settings, "seamless_changes", c.seamless);
	MixTap mix;
	OBSSourceAutoRelease source = host.create_source(settings, source_name);
	FrameTap tap(source);
	obs_set_output_source(0, source);
	if (c.loop) {
		/* The last pass is cut off when the source goes: it is not counted. */
		EXPECT_TRUE(wait_until([&] { return plays_of(rendered(tap)).size() > (size_t)c.plays; }, 30));
	} else {
		EXPECT_TRUE(
		    wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; }, 30));
		EXPECT_TRUE(wait_until([&] { return mix.silent_tail(30); }, 10)) << "the mix never fell silent";
	}
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	out.second_player = ctx->players[1].player != nullptr;
	obs_set_output_source(0, nullptr);
	out.plays = plays_of(rendered(tap));
	if (c.loop)
		out.plays.resize(std::min(out.plays.size(), (size_t)c.plays));
	std::vector<float> samples = mix.samples();
	if (c.loop) {
		/* Up to the end of the last pass counted: the source's going cuts the one after. */
		const uint64_t end = out.plays.empty() ? 0 : out.plays.back().back().rendered_ns + frame_ns;
		size_t keep = 0;
		while (keep < samples.size() && mix.time_of(keep) && mix.time_of(keep) < end)
			keep += window;
		samples.resize(std::min(keep, samples.size()));
	}
	out.mix = windows(samples, c.items);
	out.silence_ms = longest_silence_ms(samples);
	out.resets = clock_resets(host, source_name);
}

/* The bound of the picture interval at a change: one of the clip's intervals, and one of the
 * host's frames for the phase of its render (a picture lost would be one more interval). */
constexpr uint64_t interval_slack_ns = host_frame_ns + 1'000'000;
/* Silence inside the mix and two tones at once: at most 5 ms at a change (two 2.5 ms windows:
 * the one a clean cut falls in, and one for AAC's own edge). */
constexpr double silence_limit_ms = 5.0;
constexpr size_t overlap_windows = 2;

class RealSeam : public ::testing::TestWithParam<SeamCase> {};

TEST_P(RealSeam, NaturalChangesInTheHostsRenderAndMix)
{
	const SeamCase &c = GetParam();
	Seen s;
	play(c, s);
	if (HasFatalFailure())
		return;
	const size_t want = c.loop ? (size_t)c.plays : (size_t)c.items;
	printf("%s: rendered %s; mix in 2.5 ms windows: %s; longest silence %.1f ms\n", c.name,
	       describe(s.plays).c_str(), runs(s.mix).c_str(), s.silence_ms);
	ASSERT_EQ(s.plays.size(), want) << "one run of pictures per item, none interleaved: " << describe(s.plays);

	std::vector<int> order;
	for (const auto &p : s.plays)
		order.push_back(p.front().item);
	if (!c.loop) {
		std::vector<int> sorted = order, every;
		std::sort(sorted.begin(), sorted.end());
		for (int k = 0; k < c.items; k++)
			every.push_back(k);
		EXPECT_EQ(item_text(sorted), item_text(every)) << "each item once";
		if (!c.shuffle) {
			EXPECT_EQ(item_text(order), item_text(every));
		}
		EXPECT_EQ(item_text(tones_heard(s.mix)), item_text(order)) << "the tones in the order of the pictures";
	}
	for (size_t i = 0; i + 1 < s.plays.size(); i++) {
		const Picture &last = s.plays[i].back(), &first = s.plays[i + 1].front();
		SCOPED_TRACE("change " + std::to_string(i + 1));
		/* libVLC shows an item's first picture about 11 ms before its first sound is due; the
		 * pictures are held back to the join, and yet now and then the host takes the next
		 * item's first picture in the frame of the last one before: at most that one. */
		EXPECT_GE(last.n, clip_pictures - 2) << "the item before lost more than its last picture";
		EXPECT_EQ(first.n, 0) << "the next item began at its first picture";
		const uint64_t interval = first.rendered_ns - last.rendered_ns;
		printf("  change %zu: picture interval %.1f ms in the host's render\n", i + 1, (double)interval / 1e6);
		if (c.seamless) {
			EXPECT_LE(interval, frame_ns + interval_slack_ns)
			    << "the next item's first picture came " << (double)interval / 1e6 << " ms after the last";
		}
	}
	if (c.seamless) {
		EXPECT_LE(s.silence_ms, silence_limit_ms) << runs(s.mix);
		EXPECT_LE((size_t)std::count(s.mix.begin(), s.mix.end(), '+'), overlap_windows * (want - 1))
		    << "two tones at once: " << runs(s.mix);
		EXPECT_TRUE(s.second_player) << "the next items were prepared on a second player";
	} else {
		EXPECT_FALSE(s.second_player) << "with seamless changes off, one player plays the list";
	}
	printf("  the host reset the sound clock %zu times\n", s.resets);
	if (c.seamless) {
		EXPECT_EQ(s.resets, 0u) << "the host reset the source's sound clock";
	}
}

const SeamCase seam_cases[] = {
    {"mp4_aac", "mp4", 3, false, false, 3, true},
    {"mkv_flac", "mkv", 3, false, false, 3, true},
    {"loop_of_one", "mp4", 1, true, false, 3, true},
    {"shuffled", "mp4", 3, false, true, 3, true},
    /* Off: the change is the one of a single player, as before. */
    {"seamless_off", "mp4", 2, false, false, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Lists, RealSeam, ::testing::ValuesIn(seam_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* A wait over `frames` of the host's frames. */
void host_frames(uint32_t frames)
{
	const uint64_t from = obs_get_video_frame_time();
	wait_until([&] { return obs_get_video_frame_time() >= from + frames * obs_get_frame_interval_ns(); }, 10);
}

/* Under play-and-pause the next item waits at its first picture, silent, with the state paused;
 * the user's play goes on from there: every picture after it, and its tone whole. */
TEST(RealSeamHeld, PlayAndPauseHoldsTheNextItemAtItsFirstPicture)
{
	TestHost host(real_in_process(host_fps));
	const std::vector<std::string> paths = {seam_clip(0, "mp4"), seam_clip(1, "mp4")};
	for (const std::string &p : paths)
		ASSERT_FALSE(p.empty());
	MixTap mix;
	OBSSourceAutoRelease source =
	    host.create_source(seamless(settings_for(paths, false, true, "always_play")), source_name);
	FrameTap tap(source);
	/* The list's first item plays as the source is shown; the next is held once the first one's
	 * pictures were all rendered. */
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until(
	    [&] {
		    const auto p = plays_of(rendered(tap));
		    return !p.empty() && p.front().back().n == clip_pictures - 1 &&
			   obs_source_media_get_state(source) == OBS_MEDIA_STATE_PAUSED;
	    },
	    20))
	    << "the next item was not held: " << describe(plays_of(rendered(tap))) << " state "
	    << obs_source_media_get_state(source);
	/* Held over a second of the host's frames: nothing of it beyond its first picture, none of its
	 * sound. */
	const size_t mixed_at_hold = mix.samples().size();
	host_frames(host_fps);
	const auto held = plays_of(rendered(tap));
	const std::vector<float> mixed = mix.samples();
	const std::string held_mix = windows(
	    std::vector<float>(mixed.begin() + (ptrdiff_t)std::min(mixed_at_hold, mixed.size()), mixed.end()), 2);
	ASSERT_FALSE(held.empty());
	EXPECT_TRUE(held.size() == 1 || (held.size() == 2 && held[1].back().n == 0))
	    << "the held item played on: " << describe(held);
	printf("held: %s (the next item's first picture %s while held)\n", describe(held).c_str(),
	       held.size() == 2 ? "shown" : "not shown");
	EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PAUSED);
	EXPECT_EQ(held_mix.find('1'), std::string::npos) << "the held item sounded: " << runs(held_mix);
	obs_source_media_play_pause(source, false);
	EXPECT_TRUE(wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; }, 20));
	EXPECT_TRUE(wait_until([&] { return mix.silent_tail(30); }, 10));
	obs_set_output_source(0, nullptr);

	const auto plays = plays_of(rendered(tap));
	EXPECT_EQ(describe(plays),
		  "0:0-" + std::to_string(clip_pictures - 1) + " 1:0-" + std::to_string(clip_pictures - 1))
	    << "it went on from its first picture to its last";
	if (plays.size() == 2) {
		/* Every picture once after the first: nothing skipped at the play. */
		EXPECT_EQ(plays[1].size(), (size_t)clip_pictures);
	}
	const std::string w = windows(mix.samples(), 2);
	const size_t second = (size_t)std::count(w.begin(), w.end(), '1');
	/* Its tone whole: 2 s less a window at each edge and AAC's own edges (about 20 ms). */
	/* (A start from a held first picture loses up to about 40 ms of AAC's first sound: the
	 * host restarts its clock there.) */
	EXPECT_GE(second, (size_t)(clip_seconds * 400) - 20) << runs(w);
	/* The sound starts again after a pause: the host may resync its clock there, as at any
	 * resume. */
	printf("the host reset the sound clock %zu times\n", clock_resets(host, source_name));
}

/* A user's next in the item's last second, with the next item ready on the other player: it plays
 * at once, from its first picture; the item left stops there, its sound with it. */
TEST(RealSeamNext, NextInTheLastSecondTakesThePreparedItem)
{
	TestHost host(real_in_process(host_fps));
	const std::vector<std::string> paths = {seam_clip(0, "mp4"), seam_clip(1, "mp4")};
	for (const std::string &p : paths)
		ASSERT_FALSE(p.empty());
	MixTap mix;
	OBSSourceAutoRelease source =
	    host.create_source(seamless(settings_for(paths, false, false, "always_play")), source_name);
	FrameTap tap(source);
	obs_set_output_source(0, source);
	/* 1.5 s in: the next item was prepared half a second ago. */
	const int at = clip_pictures * 3 / 4;
	ASSERT_TRUE(wait_until(
	    [&] {
		    const auto p = rendered(tap);
		    return !p.empty() && p.back().item == 0 && p.back().n >= at;
	    },
	    20));
	const uint64_t called = obs_get_video_frame_time();
	obs_source_media_next(source);
	EXPECT_TRUE(wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; }, 20));
	EXPECT_TRUE(wait_until([&] { return mix.silent_tail(30); }, 10));
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	/* The next item played on the player that had prepared it. */
	const uint64_t second_displays = ctx->players[1].player ? ctx->players[1].bridge.video_displays.load() : 0;
	obs_set_output_source(0, nullptr);

	const auto plays = plays_of(rendered(tap));
	ASSERT_EQ(plays.size(), 2u) << describe(plays);
	EXPECT_LT(plays[0].back().n, clip_pictures - 1) << "the item left played on to its end";
	EXPECT_EQ(plays[1].front().n, 0) << describe(plays);
	EXPECT_EQ(plays[1].back().n, clip_pictures - 1) << describe(plays);
	EXPECT_GE(second_displays, (uint64_t)clip_pictures / 2) << "the next item was opened afresh";
	printf("next at picture %d: the next item's first picture %.1f ms after the call's frame\n", plays[0].back().n,
	       (double)(plays[1].front().rendered_ns - called) / 1e6);
	const std::string w = windows(mix.samples(), 2);
	printf("mix in 2.5 ms windows: %s; the host reset the sound clock %zu times\n", runs(w).c_str(),
	       clock_resets(host, source_name));
	/* The item left sounds no further than where the next came (a few windows of the cut). */
	const size_t first_one = w.find('1'), last_zero = w.rfind('0');
	ASSERT_NE(first_one, std::string::npos);
	EXPECT_LE(last_zero, first_one + overlap_windows) << runs(w);
}

} // namespace
