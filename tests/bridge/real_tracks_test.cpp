// SPDX-License-Identifier: GPL-2.0-or-later
/* Audio and subtitle tracks through the real libVLC and the real host: one Matroska file with two
 * audio tracks (a 440 Hz and a 1000 Hz tone) and two subtitle tracks (a red text, flagged as the
 * default, and a green one) on black. What the host receives says which tone plays (its pitch,
 * counted in zero crossings) and which text shows (red or green pixels in the pictures); and a
 * subtitle file beside a media. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "played.h"
#include "track_clip.h"
#include "test_host.h"

namespace {

struct TrackCase {
	const char *name;
	int track;
	bool subtitle_enable;
	int subtitle;
	double tone;      /* Hz */
	const char *text; /* "red", "green" or "none" */
};

void PrintTo(const TrackCase &c, std::ostream *os)
{
	*os << c.name;
}

const TrackCase track_cases[] = {
    {"defaults", 1, false, 1, 440, "none"},
    {"second_audio_track", 2, false, 1, 1000, "none"},
    {"audio_track_the_file_lacks", 5, false, 1, 440, "none"},
    {"second_subtitle_track", 1, true, 2, 440, "green"},
    {"first_subtitle_track", 2, true, 1, 1000, "red"},
    /* libVLC shows no subtitle for a track the file lacks, and the module leaves it so. */
    {"subtitle_track_the_file_lacks", 1, true, 5, 440, "none"},
};

class BridgeTracksReal : public ::testing::TestWithParam<TrackCase> {};

TEST_P(BridgeTracksReal, HostHearsAndShowsTheTracksAsSet)
{
	const TrackCase &c = GetParam();
	const std::string clip = tracks_clip();
	ASSERT_FALSE(clip.empty());

	Played p;
	OBSDataAutoRelease settings = settings_for({clip}, false, false, "stop_restart");
	obs_data_set_int(settings, "track", c.track);
	obs_data_set_bool(settings, "subtitle_enable", c.subtitle_enable);
	obs_data_set_int(settings, "subtitle", c.subtitle);
	p.source = p.host.create_source(settings);
	p.ctx = static_cast<playlist_source *>(obs_obj_get_data(p.source));
	FrameTap frames(p.source);
	AudioTap audio(p.source);
	p.show();
	ASSERT_TRUE(wait_until([&] { return p.state() == libvlc_Ended && frames.count() >= 20; }, 30))
	    << "the clip played to its end";
	/* The sound of the end is still on its way through the host's mix: a second of the three is
	 * plenty (a track selected once the item plays starts a little later). */
	EXPECT_TRUE(wait_until([&] { return audio.frames() >= 48000; }, 10))
	    << "a second of sound, not " << audio.frames() << " samples";

	const double heard = pitch(audio.channel(0), 48000);
	const Text most = most_text(frames);
	printf("%-28s heard %.0f Hz over %.2f s, red text %zu, green text %zu\n", c.name, heard,
	       (double)audio.frames() / 48000, most.red, most.green);
	EXPECT_NEAR(heard, c.tone, c.tone / 20) << "the tone heard";
	const std::string text = c.text;
	/* A line of text on 320x240 covers some 50 to 100 chroma samples. */
	EXPECT_EQ(most.red >= 20, text == "red") << most.red << " red samples";
	EXPECT_EQ(most.green >= 20, text == "green") << most.green << " green samples";
	EXPECT_LT(std::min(most.red, most.green), 5u) << "one text at a time";
}

INSTANTIATE_TEST_SUITE_P(Settings, BridgeTracksReal, ::testing::ValuesIn(track_cases),
			 [](const ::testing::TestParamInfo<TrackCase> &info) { return std::string(info.param.name); });

/* A subtitle file beside a media of none of its own, named as the media: libVLC loads it by
 * itself, so it shows only when subtitles are on. */
class BridgeSidecarReal : public ::testing::TestWithParam<bool> {};

TEST_P(BridgeSidecarReal, ASubtitleFileBesideTheMediaShowsOnlyWhenSwitchedOn)
{
	const bool enable = GetParam();
	const std::string plain = test_media("tracks-no-subtitles.mkv",
					     "-f lavfi -i color=c=black:size=320x240:rate=25:duration=2 -c:v libx264 "
					     "-pix_fmt yuv420p");
	ASSERT_FALSE(plain.empty());
	const std::string dir = scratch_dir(enable ? "sidecar-on" : "sidecar-off");
	const std::string clip = dir + "/clip.mkv";
	{
		std::ifstream in(plain, std::ios::binary);
		std::ofstream out(clip, std::ios::binary);
		out << in.rdbuf();
		std::ofstream srt(dir + "/clip.srt");
		srt << "1\n00:00:00,000 --> 00:00:09,000\n<font color=\"#00FF00\">BESIDE BESIDE</font>\n";
	}

	Played p;
	OBSDataAutoRelease settings = settings_for({clip}, false, false, "stop_restart");
	obs_data_set_bool(settings, "subtitle_enable", enable);
	obs_data_set_int(settings, "subtitle", 1);
	p.source = p.host.create_source(settings);
	p.ctx = static_cast<playlist_source *>(obs_obj_get_data(p.source));
	FrameTap frames(p.source);
	p.show();
	ASSERT_TRUE(wait_until([&] { return p.state() == libvlc_Ended && frames.count() >= 20; }, 30))
	    << "the clip played to its end";
	const Text most = most_text(frames);
	printf("subtitles %s: green text %zu\n", enable ? "on" : "off", most.green);
	EXPECT_EQ(most.green >= 20, enable) << most.green << " green samples";
}

INSTANTIATE_TEST_SUITE_P(Switch, BridgeSidecarReal, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
	return std::string(info.param ? "subtitles_on" : "subtitles_off");
});

} // namespace
