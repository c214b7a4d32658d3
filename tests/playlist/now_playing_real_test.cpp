// SPDX-License-Identifier: GPL-2.0-or-later
/* The now-playing text from what the real libVLC reports for clips ffmpeg makes, tagged and not,
 * as a script reads it through the source's procedures, and the file it makes. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "test_host.h"
#include "source/now_playing/now_playing_file.h"
#include "source/now_playing/now_playing_format.h"

namespace fs = std::filesystem;

namespace {

// Plays clips in the real libVLC, one for each RealCase, and checks the text made from what the
// source reports. The test waits for the title to settle, collects tags through the get_metadata
// procedure and the position through playlist_item, and formats them once plainly and once with
// groups. The plain text then goes through now_playing_writer and is read back. A tag the
// procedure does not set comes back as nullopt, apart from one that is set but empty.
std::optional<std::string> metadata(obs_source_t *source, const char *tag)
{
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", tag);
	proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	const char *text = nullptr;
	std::optional<std::string> out;
	if (calldata_get_string(&cd, "tag_data", &text))
		out = text ? text : "";
	// text points into cd, so it must be copied to out before this frees it.
	calldata_free(&cd);
	return out;
}

struct RealCase {
	const char *name;
	// Joined to the ffmpeg arguments as they stand, so a value with spaces brings its own quotes.
	const char *tags;
	/* The title libVLC settles on once it has read the file. */
	const char *title;
	const char *expected;
	/* The same tags through optional groups. */
	const char *grouped;
};

// GoogleTest finds this by the parameter's type and prints the clip's name instead of the struct's
// raw bytes.
void PrintTo(const RealCase &c, std::ostream *os)
{
	*os << c.name;
}

class NowPlayingReal : public ::testing::TestWithParam<RealCase> {};

TEST_P(NowPlayingReal, TextFromWhatLibvlcReports)
{
	const RealCase &c = GetParam();
	std::string file = test_media(c.name, std::string("-f lavfi -i sine=duration=3 -c:a libmp3lame ") + c.tags);
	ASSERT_FALSE(file.empty());
	TestHost host;
	OBSSourceAutoRelease source = host.create_source(settings_for({file}, true, false, "always_play"));
	ASSERT_TRUE(wait_until([&] { return metadata(source, "title") == std::optional<std::string>(c.title); }, 10))
	    << metadata(source, "title").value_or("(not set)");

	// The wait above has seen a title, so it is dereferenced directly; the other tags may be unset
	// and become empty, which the formatter takes as no value.
	std::string title = *metadata(source, "title");
	std::string artist = metadata(source, "artist").value_or("");
	std::string album = metadata(source, "album").value_or("");
	std::string now_playing = metadata(source, "now_playing").value_or("");
	PlaylistItem position = playlist_item(source);
	ASSERT_TRUE(position.called);
	now_playing_fields fields;
	// The fields hold bare pointers, so the strings are named locals that live through both
	// now_playing_text calls.
	fields.title = title.c_str();
	fields.artist = artist.c_str();
	fields.album = album.c_str();
	fields.now_playing = now_playing.c_str();
	fields.path = position.path.c_str();
	// The source counts from 0 and the text from 1, with 0 meaning unknown: the only clip has
	// index 0 and is written as 1/1.
	fields.index = (size_t)(position.index + 1);
	fields.count = (size_t)position.count;
	std::string text = now_playing_text(fields, "{index}/{count} {artist} - {title} ({album})");
	EXPECT_EQ(text, c.expected);
	EXPECT_EQ(now_playing_text(fields, "[{artist} - ]{title}[ ({album})]"), c.grouped);

	fs::path out = fs::path(scratch_dir("now-playing-real")) / "now.txt";
	now_playing_writer writer;
	ASSERT_TRUE(writer.write(out.string().c_str(), text));
	// Binary mode and stream-buffer iterators keep every byte, so an added line break would fail
	// the comparison.
	std::ifstream in(out, std::ios::binary);
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, NowPlayingReal,
    ::testing::Values(RealCase{"np-tagged.mp3", "-metadata title=Song -metadata artist=Band -metadata album=Album",
			       "Song", "1/1 Band - Song (Album)", "Band - Song (Album)"},
		      RealCase{"np-no-artist.mp3", "-metadata \"title=Grüße aus 東京\"", "Grüße aus 東京",
			       "1/1 Grüße aus 東京", "Grüße aus 東京"},
		      /* libVLC names an untagged file by its file name, extension and all. */
		      RealCase{"np-Untagged Clip.mp3", "", "np-Untagged Clip.mp3", "1/1 np-Untagged Clip",
			       "np-Untagged Clip"}),
    [](const ::testing::TestParamInfo<RealCase> &info) {
	    // Test names may not hold the dots, dashes and spaces of the clip names. These go by
	    // position, so they must follow the order of the values above.
	    return std::string(info.index == 0 ? "Tagged" : info.index == 1 ? "NoArtist" : "Untagged");
    });

} // namespace
