// SPDX-License-Identifier: GPL-2.0-or-later
/* The now-playing file of a source the real host plays with the real libVLC: written as items
 * start, emptied when the list ends or playback stops, and moved with the setting. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "icy_radio.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string tagged_clip()
{
	return test_media("np-source-tagged.mp3",
			  "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 "
			  "-metadata title=Song\\ Title -metadata artist=The\\ Artist -c:a libmp3lame");
}

TEST(NowPlayingSource, FileFollowsTheItemsAndEmptiesAtTheEnd)
{
	const std::string tagged = tagged_clip(), plain = test_clip("np-source-plain.mkv", 32, 32, 1.0);
	ASSERT_FALSE(tagged.empty() || plain.empty());
	const fs::path dir = scratch_dir("np-source");
	const fs::path file = dir / "now playing.txt";
	TestHost host;
	OBSDataAutoRelease settings = settings_for({tagged, plain});
	obs_data_set_string(settings, "now_playing_file", file.string().c_str());
	obs_data_set_string(settings, "now_playing_format", "{index}/{count} {artist} - {title}");
	OBSSourceAutoRelease source = host.create_source(settings);
	obs_set_output_source(0, source);
	EXPECT_TRUE(wait_until([&] { return read_file(file) == "1/2 The Artist - Song Title"; }, 15))
	    << "\"" << read_file(file) << "\"";
	EXPECT_TRUE(wait_until([&] { return read_file(file) == "2/2 np-source-plain"; }, 15))
	    << "an item without tags: its file name; \"" << read_file(file) << "\"";
	EXPECT_TRUE(wait_until([&] { return fs::exists(file) && read_file(file).empty(); }, 15))
	    << "the list played out";
	obs_set_output_source(0, nullptr);
}

TEST(NowPlayingSource, StopEmptiesItAndAnotherPathTakesOver)
{
	const std::string tagged = tagged_clip();
	ASSERT_FALSE(tagged.empty());
	const fs::path dir = scratch_dir("np-source-move");
	const fs::path first = dir / "first.txt", second = dir / "second.txt";
	TestHost host;
	OBSDataAutoRelease settings = settings_for({tagged}, true);
	obs_data_set_string(settings, "now_playing_file", first.string().c_str());
	OBSSourceAutoRelease source = host.create_source(settings);
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([&] { return read_file(first) == "The Artist - Song Title"; }, 15))
	    << "\"" << read_file(first) << "\"";
	obs_source_media_stop(source);
	EXPECT_TRUE(wait_until([&] { return read_file(first).empty(); }, 10)) << "a stop empties it";

	obs_data_set_string(settings, "now_playing_file", second.string().c_str());
	update_on_graphics_thread(source, settings);
	obs_source_media_restart(source);
	EXPECT_TRUE(wait_until([&] { return read_file(second) == "The Artist - Song Title"; }, 15))
	    << "\"" << read_file(second) << "\"";
	EXPECT_TRUE(read_file(first).empty()) << "the file before stays empty";
	obs_set_output_source(0, nullptr);
}

/* An internet radio with the default format: its songs, as its metadata names them, each in turn
 * (not the station's name, which libVLC takes for the title and keeps), and nothing once stopped. */
TEST(NowPlayingSource, TheDefaultFollowsTheSongsOfARadio)
{
	const std::string mp3 = test_media("np-radio.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 "
							   "-c:a libmp3lame -b:a 128k -ac 2");
	ASSERT_FALSE(mp3.empty());
	const std::vector<std::string> songs = {"Artist - Song 1", "Artist - Song 2", "Artist - Song 3"};
	IcyRadio::Options radio_options;
	radio_options.mp3 = mp3;
	radio_options.titles = songs;
	IcyRadio radio(radio_options);
	ASSERT_TRUE(radio.running());
	const fs::path file = fs::path(scratch_dir("np-source-radio")) / "now.txt";
	TestHost host;
	OBSDataAutoRelease settings = settings_for({radio.url()});
	obs_data_set_string(settings, "now_playing_file", file.string().c_str());
	OBSSourceAutoRelease source = host.create_source(settings);
	obs_set_output_source(0, source);

	/* Every text the file held, in turn, until the third song. */
	std::vector<std::string> texts;
	auto look = [&] {
		std::string text = fs::exists(file) ? read_file(file) : "(none)";
		if (texts.empty() || texts.back() != text)
			texts.push_back(text);
		return text == songs[2];
	};
	EXPECT_TRUE(wait_until(look, 30)) << ::testing::PrintToString(texts);
	/* From the first song on, the songs in turn; before it, only what stands in for a title
	 * while the stream opens (the URL, for libVLC's name of it), then the station's name. */
	auto first_song = std::find(texts.begin(), texts.end(), songs[0]);
	EXPECT_EQ(std::vector<std::string>(first_song, texts.end()), songs) << ::testing::PrintToString(texts);
	for (auto text = texts.begin(); text != first_song; text++)
		EXPECT_TRUE(*text == "(none)" || *text == radio.url() || *text == "Test Radio") << *text;
	obs_source_media_stop(source);
	EXPECT_TRUE(wait_until([&] { return read_file(file).empty(); }, 10)) << "a stop empties it";
	obs_set_output_source(0, nullptr);
}

/* A format with a group never closed and an unknown field: written as it stands, with one warning
 * for the whole run however often the file is written. */
TEST(NowPlayingSource, AFormatWithProblemsIsWrittenAsItStandsAndWarnedAboutOnce)
{
	const std::string tagged = tagged_clip(), plain = test_clip("np-source-plain.mkv", 32, 32, 1.0);
	ASSERT_FALSE(tagged.empty() || plain.empty());
	const fs::path file = fs::path(scratch_dir("np-source-problems")) / "now.txt";
	TestHost host;
	OBSDataAutoRelease settings = settings_for({tagged, plain});
	obs_data_set_string(settings, "now_playing_file", file.string().c_str());
	obs_data_set_string(settings, "now_playing_format", "{index}/{count} [{artist} - {title} {titel}");
	OBSSourceAutoRelease source = host.create_source(settings);
	obs_set_output_source(0, source);
	EXPECT_TRUE(wait_until([&] { return read_file(file) == "1/2 [The Artist - Song Title {titel}"; }, 15))
	    << "\"" << read_file(file) << "\"";
	EXPECT_TRUE(wait_until([&] { return read_file(file) == "2/2 [np-source-plain {titel}"; }, 15))
	    << "\"" << read_file(file) << "\"";
	EXPECT_TRUE(wait_until([&] { return fs::exists(file) && read_file(file).empty(); }, 15));
	obs_set_output_source(0, nullptr);
	auto warnings = host.log_matching("now-playing text");
	ASSERT_EQ(warnings.size(), 1u);
	EXPECT_EQ(warnings[0].level, LOG_WARNING);
	EXPECT_NE(warnings[0].text.find("unknown field {titel}; a '[' without its ']'"), std::string::npos)
	    << warnings[0].text;
}

} // namespace
