// SPDX-License-Identifier: GPL-2.0-or-later
/* The now-playing file of a source the real host plays with the real libVLC: written as items
 * start, emptied when the list ends or playback stops, and moved with the setting. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace
