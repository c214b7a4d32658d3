// SPDX-License-Identifier: GPL-2.0-or-later
/* A pause and a play through the real libVLC and the real host, heard in the host's mix: libVLC
 * hands sound over up to about 1.2 s ahead, which the host played on through a pause, and a
 * play then left a hole as long, the part of the clip after the pause point never heard. The
 * clip's level rises steadily, so each sample heard tells which moment of the clip it is. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pause_listen.h"
#include "played.h"

namespace {

struct PauseCase {
	const char *name;
	double pause_ms;
};

void PrintTo(const PauseCase &c, std::ostream *os)
{
	*os << c.name;
}

class BridgePauseReal : public ::testing::TestWithParam<PauseCase> {};

/* The bounds are a tenth of what was heard before (1.2 s on after a pause, 1.1 s of silence
 * after a play); bench/bridge/pause_bench has the figures. */
constexpr double sound_bound_ms = 120, silence_bound_ms = 120;
/* The level of a sample tells the clip's moment to 1.5 ms. */
constexpr double moment_ms = 10;

/* Sound stops in the mix at the pause and goes on at the play from the pause point, once: no
 * hole, no part twice. Pauses shorter and longer than the host's 2 s limit on a stamp's jump. */
TEST_P(BridgePauseReal, SoundStopsAtThePauseAndGoesOnFromThereAtThePlay)
{
	const std::string path = ramp_clip();
	ASSERT_FALSE(path.empty());
	Played p;
	p.create({path});
	MixTap mix;
	p.show();
	PauseRun run;
	ASSERT_TRUE(pause_and_play(p.source, mix, 2000, GetParam().pause_ms, 2000, run));
	const PauseHeard h = pause_heard(mix, run.pause_ns, run.play_ns, run.until_ms);
	ASSERT_TRUE(h.found) << "no sound around the pause";
	printf("sound after the pause %.1f ms, silence after the play %.1f ms, clip %.1f -> %.1f ms\n",
	       h.sound_after_pause_ms, h.silence_after_play_ms, h.clip_before_ms, h.clip_after_ms);
	EXPECT_LT(h.sound_after_pause_ms, sound_bound_ms) << "the mix played on after the pause";
	EXPECT_LT(h.silence_after_play_ms, silence_bound_ms) << "the mix stayed silent after the play";
	EXPECT_NEAR(h.clip_after_ms, h.clip_before_ms, moment_ms) << "the play did not go on from the pause point";
	EXPECT_LT(h.most_back_ms, moment_ms) << "a part of the clip heard twice after the play";
	EXPECT_LT(h.most_skip_ms, moment_ms) << "a part of the clip missed after the play";
}

INSTANTIATE_TEST_SUITE_P(Pauses, BridgePauseReal,
			 ::testing::Values(PauseCase{"short", 300}, PauseCase{"second", 1000},
					   PauseCase{"beyond_two_seconds", 2500}),
			 [](const ::testing::TestParamInfo<PauseCase> &info) { return std::string(info.param.name); });

/* A seek while paused: the play goes on from the new point, and nothing of what was kept from
 * the old one is heard. */
TEST(BridgePauseRealSeek, PlayAfterASeekWhilePausedGoesOnFromTheNewPoint)
{
	const std::string path = ramp_clip();
	ASSERT_FALSE(path.empty());
	Played p;
	p.create({path});
	MixTap mix;
	p.show();
	PauseRun run;
	ASSERT_TRUE(pause_and_play(p.source, mix, 2000, 300, 1000, run, [&] {
		obs_source_media_set_time(p.source, 20000);
		ASSERT_TRUE(wait_until([&] { return obs_source_media_get_time(p.source) >= 19900; }, 10));
	}));
	const PauseHeard h = pause_heard(mix, run.pause_ns, run.play_ns, run.until_ms);
	ASSERT_TRUE(h.found) << "no sound around the pause";
	printf("sound after the pause %.1f ms, silence after the play %.1f ms, clip %.1f -> %.1f ms\n",
	       h.sound_after_pause_ms, h.silence_after_play_ms, h.clip_before_ms, h.clip_after_ms);
	EXPECT_LT(h.sound_after_pause_ms, sound_bound_ms);
	EXPECT_NEAR(h.clip_after_ms, 20000, 150) << "the play did not go on from the seek's point";
	EXPECT_LT(h.most_back_ms, moment_ms) << "the old point heard after the play";
	EXPECT_LT(h.most_skip_ms, moment_ms) << "a part of the clip missed after the play";
}

} // namespace
