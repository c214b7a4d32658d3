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
#include "test_host.h"

namespace {

/* A subtitle file of one text, in one colour, for the whole clip. */
std::string subtitle_file(const std::string &name, const std::string &colour, const std::string &text)
{
	const std::string path = scratch_dir("tracks-" + name) + "/" + name + ".srt";
	std::ofstream out(path);
	out << "1\n00:00:00,000 --> 00:00:09,000\n<font color=\"" << colour << "\">" << text << "</font>\n";
	return path;
}

std::string tracks_clip()
{
	const std::string one = subtitle_file("one", "#FF0000", "ONE ONE"),
			  two = subtitle_file("two", "#00FF00", "TWO TWO");
	return test_media("tracks-two-audio-two-subtitles-3s.mkv",
			  "-f lavfi -i color=c=black:size=320x240:rate=25:duration=3 -f lavfi -i "
			  "sine=frequency=440:sample_rate=48000:duration=3 -f lavfi -i "
			  "sine=frequency=1000:sample_rate=48000:duration=3 -i '" +
			      one + "' -i '" + two +
			      "' -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -c:v libx264 -pix_fmt yuv420p -c:a "
			      "flac -c:s srt -disposition:a:0 default -disposition:a:1 0 -disposition:s:0 default "
			      "-disposition:s:1 0");
}

/* The pitch of a tone from its zero crossings, past the first tenth of a second. */
double pitch(const std::vector<float> &samples, double rate)
{
	const size_t from = (size_t)(rate / 10);
	if (samples.size() < from + (size_t)(rate / 2))
		return 0;
	size_t crossings = 0;
	for (size_t i = from + 1; i < samples.size(); i++)
		crossings += (samples[i - 1] < 0) != (samples[i] < 0);
	return crossings / 2.0 / ((double)(samples.size() - from) / rate);
}

/* Pixels of the text's colour in a picture of black (4:2:0 chroma): red lifts Cr, green lowers
 * both Cb and Cr. */
struct Text {
	size_t red = 0, green = 0;
};

Text text_in(const FrameTap::Frame &f)
{
	Text t;
	if (f.format != VIDEO_FORMAT_I420)
		return t;
	const uint32_t w = (f.width + 1) / 2, h = (f.height + 1) / 2;
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			const int u = f.planes[1][(size_t)y * f.linesize[1] + x];
			const int v = f.planes[2][(size_t)y * f.linesize[2] + x];
			t.red += v > 180;
			t.green += u < 100 && v < 100;
		}
	return t;
}

/* The most text of each colour in any picture the host received. */
Text most_text(const FrameTap &frames)
{
	Text most;
	for (const FrameTap::Frame &f : frames.frames()) {
		const Text t = text_in(f);
		most.red = std::max(most.red, t.red);
		most.green = std::max(most.green, t.green);
	}
	return most;
}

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
