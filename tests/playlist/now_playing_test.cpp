// SPDX-License-Identifier: GPL-2.0-or-later
/* The now-playing text from an item's fields, and the file it goes into: replaced whole, left
 * alone when the text did not change, and a path that cannot be written warned about once. */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <util/base.h>

#include "test_host.h"
#include "source/now_playing/now_playing_file.h"
#include "source/now_playing/now_playing_format.h"

namespace fs = std::filesystem;

namespace {

struct FormatCase {
	const char *format;
	now_playing_fields fields;
	const char *expected;
};

now_playing_fields item(const char *title, const char *artist = nullptr, const char *album = nullptr,
			const char *path = "/media/music/Clip One.mkv")
{
	now_playing_fields f;
	f.title = title;
	f.artist = artist;
	f.album = album;
	f.path = path;
	return f;
}

now_playing_fields stream(const char *title, const char *now_playing)
{
	now_playing_fields f = item(title, nullptr, nullptr, "http://127.0.0.1:8000/radio");
	f.now_playing = now_playing;
	return f;
}

now_playing_fields numbered(const char *title, size_t index, size_t count)
{
	now_playing_fields f = item(title);
	f.index = index;
	f.count = count;
	return f;
}

TEST(NowPlayingText, FillsFieldsAndDropsTheSeparatorsOfEmptyOnes)
{
	const char *pair = "{artist} - {title}";
	const char *with_album = "{artist} - {title} ({album})";
	FormatCase cases[] = {
	    /* The default format, with and without an artist. */
	    {pair, item("Song", "Band"), "Band - Song"},
	    {pair, item("Song"), "Song"},
	    {pair, item("Song", ""), "Song"},
	    {pair, item("Song", "  \t "), "Song"},
	    {nullptr, item("Song", "Band"), "Band - Song"},
	    {"", item("Song", "Band"), "Band - Song"},
	    /* No title: the file name without folders and extension. libVLC's stand-in title (the
	     * file name with its extension) counts as none; a real title equal to it too. */
	    {pair, item(nullptr), "Clip One"},
	    {pair, item("Clip One.mkv", "Band"), "Band - Clip One"},
	    {"{title} [[{file}]]", item("Song"), "Song [Clip One]"},
	    /* Items from a playlist file come as file:// URLs, their names as libVLC decodes them. */
	    {pair, item("My Song.flac", nullptr, nullptr, "file:///media/My%20Song.flac"), "My Song"},
	    {pair, item("Real Title", "Band", nullptr, "file:///media/My%20Song.flac"), "Band - Real Title"},
	    /* A stream: its song comes in {now_playing}; without a title of its own, libVLC names it
	     * by its URL, which is {file} too. The default writes the song, while there is one. */
	    {pair, stream("Radio One", "Band - Song"), "Band - Song"},
	    {nullptr, stream("Radio One", " Band -\tSong\n"), "Band - Song"},
	    {"", stream("Radio One", "Band - Song"), "Band - Song"},
	    {pair, stream("Radio One", ""), "Radio One"},
	    {pair, stream("Radio One", " "), "Radio One"},
	    {pair, stream(nullptr, nullptr), "http://127.0.0.1:8000/radio"},
	    /* Not the default, though it reads almost alike: the tags only. */
	    {"{artist} - {title} ", stream("Radio One", "Band - Song"), "Radio One "},
	    {"[{artist} - ]{title}", stream("Radio One", "Band - Song"), "Radio One"},
	    {"{now_playing}", stream("Radio One", "Band - Song"), "Band - Song"},
	    {"{now_playing} | {title}", stream("Radio One", "Band - Song"), "Band - Song | Radio One"},
	    {"{now_playing} | {title}", stream("Radio One", nullptr), "Radio One"},
	    {"{title}", stream("http://127.0.0.1:8000/radio", nullptr), "http://127.0.0.1:8000/radio"},
	    /* Until the stream names itself, libVLC 3 names it by the last part of the URL's path. */
	    {"{title}", stream("radio", nullptr), "http://127.0.0.1:8000/radio"},
	    {pair, item("On Air", nullptr, nullptr, "http://127.0.0.1/live/On%20Air"),
	     "http://127.0.0.1/live/On%20Air"},
	    {pair, item("Radio One", nullptr, nullptr, "http://127.0.0.1/live/on-air"), "Radio One"},
	    {pair, item("127.0.0.1", nullptr, nullptr, "http://127.0.0.1/"), "127.0.0.1"},
	    /* Position fields; 0 means unknown. */
	    {"{index}/{count} {title}", numbered("Song", 3, 10), "3/10 Song"},
	    {"{index}. {title}", numbered("Song", 0, 10), "Song"},
	    /* Text before the first field stays; text after the last stays only with it. */
	    {"Now playing: {artist} - {title}", item("Song"), "Now playing: Song"},
	    {with_album, item("Song", "Band", "Album"), "Band - Song (Album)"},
	    {with_album, item("Song", "Band"), "Band - Song"},
	    {with_album, item("Song", nullptr, "Album"), "Song (Album)"},
	    {"{title} by {artist}.", item("Song"), "Song"},
	    {"{title} by {artist}.", item("Song", "Band"), "Song by Band."},
	    /* An empty field in the middle takes one separator, not both. */
	    {"{artist} - {album} - {title}", item("Song", "Band"), "Band - Song"},
	    {"{artist} - {album} - {title}", item("Song", nullptr, "Album"), "Album - Song"},
	    {"{artist}{title}", item("Song", "Band"), "BandSong"},
	    /* Nothing to fill in: the text before the first field, or the whole format. */
	    {pair, now_playing_fields{}, ""},
	    {"On air: {artist}", item("Song"), "On air: "},
	    {"On air", item("Song"), "On air"},
	    /* Braces: doubled ones are written once, unknown names and stray braces as written. */
	    {"{{title}} = {title}", item("Song"), "{title} = Song"},
	    {"{title}}}", item("Song"), "Song}"},
	    {"{unknown} {title}", item("Song"), "{unknown} Song"},
	    {"{Title}", item("Song"), "{Title}"},
	    {"{title", item("Song"), "{title"},
	    {"} {title} {", item("Song"), "} Song {"},
	    {"{ title}", item("Song"), "{ title}"},
	    /* One line: line breaks and tabs become spaces, blanks at the ends go. */
	    {pair, item(" Song\tTwo\r\n", "Band\n"), "Band - Song Two"},
	    /* UTF-8 passes through. */
	    {pair, item("日本語のうた", "Die Ärzte"), "Die Ärzte - 日本語のうた"},
	};
	for (auto &c : cases)
		EXPECT_EQ(now_playing_text(c.fields, c.format), c.expected) << (c.format ? c.format : "(null format)");
}

/* Text in [...] is written only when every field directly inside it has a value; a plain format
 * keeps its separators' rule, and what has no meaning stays as written. */
TEST(NowPlayingText, OptionalGroups)
{
	const now_playing_fields tagged = item("Song", "Band", "Album"), bare = item("Song"),
				 artist_only = item("Song", "Band"), album_only = item("Song", nullptr, "Album");
	now_playing_fields radio = stream("Radio One", "Band - Song");
	radio.index = 2;
	radio.count = 5;
	FormatCase cases[] = {
	    {"[{artist} - ]{title}", tagged, "Band - Song"},
	    {"[{artist} - ]{title}", bare, "Song"},
	    {"{now_playing}[ ({album})]", radio, "Band - Song"},
	    {"{title}[ ({album})]", album_only, "Song (Album)"},
	    /* The fault a plain format has with text around an empty field, and the group that mends it. */
	    {"Now playing: {now_playing} ({title})", bare, "Now playing: Song)"},
	    {"Now playing: [{now_playing} ]({title})", bare, "Now playing: (Song)"},
	    {"Now playing: [{now_playing} ]({title})", radio, "Now playing: Band - Song (Radio One)"},
	    /* Every field of a group must have a value; text outside groups is written as it stands. */
	    {"[{artist} / {album}: ]{title}", artist_only, "Song"},
	    {"[{artist} / {album}: ]{title}", tagged, "Band / Album: Song"},
	    {"{artist} - {title}[ #{index}]", bare, " - Song"},
	    {"[{index}/{count} ]{title}", radio, "2/5 Radio One"},
	    {"[{index}/{count} ]{title}", bare, "Song"},
	    /* A group inside a group decides for itself, and does not count for the outer one. */
	    {"{title}[ ({album}[, {artist}])]", tagged, "Song (Album, Band)"},
	    {"{title}[ ({album}[, {artist}])]", album_only, "Song (Album)"},
	    {"{title}[ ({album}[, {artist}])]", artist_only, "Song"},
	    /* A group without a field is always written; an empty one writes nothing. */
	    {"[On air: ]{title}[]", bare, "On air: Song"},
	    /* Doubled brackets write one, in a group too; an unknown field in a group is its text. */
	    {"[[{title}]]", bare, "[Song]"},
	    {"{title}[ [[{album}]]]", album_only, "Song [Album]"},
	    {"{title}[ [[{album}]]]", bare, "Song"},
	    {"[{titel} ]{title}", bare, "{titel} Song"},
	    /* A '[' never closed and a ']' with no group: as written, and the format stays plain. */
	    {"{artist} - {title} [live", bare, "Song [live"},
	    {"{artist} - {title} [live", artist_only, "Band - Song [live"},
	    {"[{artist} - {title}", artist_only, "[Band - Song"},
	    {"{title}] - {artist}", bare, "Song"},
	    {"{title}] - {artist}", artist_only, "Song] - Band"},
	    {"{title} ] [{artist}]", bare, "Song ] "},
	    /* The default is a plain format with the same result. */
	    {"{artist} - {title}", tagged, "Band - Song"},
	};
	for (auto &c : cases)
		EXPECT_EQ(now_playing_text(c.fields, c.format), c.expected) << c.format;
}

TEST(NowPlayingText, ProblemsOfAFormat)
{
	struct Case {
		const char *format;
		const char *problems;
	} cases[] = {
	    {"{artist} - {title}", ""},
	    {"[{artist} - ]{title}[ ({album}[, {index}])]", ""},
	    {"{{not a field}} [[{title}]]", ""},
	    {"{title", ""},
	    {"{titel} - {Title} - {titel}", "unknown field {titel}; unknown field {Title}"},
	    {"{ title}", "unknown field { title}"},
	    {"[{artist} - {title}", "a '[' without its ']'"},
	    {"[[{artist}] - {title}", "a ']' without its '['"},
	    {"[{album} [{titel}", "unknown field {titel}; a '[' without its ']'"},
	    {"", ""},
	    {nullptr, ""},
	};
	for (auto &c : cases)
		EXPECT_EQ(now_playing_format_problems(c.format), c.problems) << (c.format ? c.format : "(null)");
}

TEST(NowPlayingText, FileNameOfPathsAndUrls)
{
	struct Case {
		const char *path;
		const char *expected;
	} cases[] = {
	    {"/media/clips/Clip One.mkv", "Clip One"},
	    {"Clip.mkv", "Clip"},
	    {"/media/archive.tar.gz", "archive.tar"},
	    {"/media/.hidden", ".hidden"},
	    {"/media/no extension", "no extension"},
	    {"/media/dotted.dir/name", "name"},
	    {"/media/", "/media/"},
	    {"file:///media/My%20Song.flac", "My Song"},
	    {"FILE:///media/50%25%20off%zz.mp3", "50% off%zz"},
	    {"file://server/share/clip.mkv", "clip"},
	    {"http://127.0.0.1:8000/live.mp3?x=1", "http://127.0.0.1:8000/live.mp3?x=1"},
	    {"rtsp://127.0.0.1/cam", "rtsp://127.0.0.1/cam"},
	    {"", ""},
	    {nullptr, ""},
#ifdef _WIN32
	    {"D:\\Media\\Clip.mkv", "Clip"},
#else
	    {"/media/back\\slash.mkv", "back\\slash"},
#endif
	};
	for (auto &c : cases)
		EXPECT_EQ(now_playing_file_name(c.path), c.expected) << (c.path ? c.path : "(null)");
}

/* The file's contents, or "(missing)". */
std::string contents(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return "(missing)";
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The file's inode: a replace makes a new one, so an unchanged inode shows no write. */
ino_t inode(const fs::path &path)
{
	struct stat st = {};
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::set<std::string> names_in(const fs::path &dir)
{
	std::set<std::string> names;
	for (auto &entry : fs::directory_iterator(dir))
		names.insert(entry.path().filename().string());
	return names;
}

/* The host's log caught for the test's own eyes; the default handler comes back afterwards. */
class NowPlayingFile : public ::testing::Test {
      protected:
	void SetUp() override
	{
		base_set_log_handler(catch_line, this);
		dir_ = fs::path(scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name()));
	}
	void TearDown() override { base_set_log_handler(nullptr, nullptr); }

	std::vector<std::string> warnings() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return warnings_;
	}

	fs::path dir_;

      private:
	static void catch_line(int level, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<NowPlayingFile *>(param);
		char text[4096];
		vsnprintf(text, sizeof(text), format, args);
		std::lock_guard<std::mutex> lock(self->mutex_);
		if (level == LOG_WARNING)
			self->warnings_.push_back(text);
	}
	mutable std::mutex mutex_;
	std::vector<std::string> warnings_;
};

TEST_F(NowPlayingFile, WritesTheTextWholeAndOnlyWhenItChanged)
{
	/* A folder name beyond ASCII: the path goes to the system as UTF-8, unchanged. */
	fs::path folder = dir_ / "Überblick 日本";
	fs::create_directories(folder);
	fs::path file = folder / "now playing.txt";
	now_playing_writer writer;

	EXPECT_TRUE(writer.write(file.c_str(), "Die Ärzte - Song"));
	EXPECT_EQ(contents(file), "Die Ärzte - Song") << "UTF-8, no byte-order mark, no line break";
	ino_t first = inode(file);
	ASSERT_NE(first, 0u);

	EXPECT_TRUE(writer.write(file.c_str(), "Die Ärzte - Song"));
	EXPECT_EQ(inode(file), first) << "the same text is not written again";

	EXPECT_TRUE(writer.write(file.c_str(), "Next"));
	EXPECT_EQ(contents(file), "Next");
	ino_t second = inode(file);
	EXPECT_NE(second, first) << "a new text replaces the file";

	EXPECT_TRUE(writer.clear());
	EXPECT_EQ(contents(file), "") << "stopped: the file stays, empty";
	ino_t cleared = inode(file);
	EXPECT_NE(cleared, second);
	EXPECT_TRUE(writer.clear());
	EXPECT_EQ(inode(file), cleared) << "an empty file is not emptied again";

	EXPECT_TRUE(writer.write(file.c_str(), "Next"));
	EXPECT_EQ(contents(file), "Next") << "after a clear, the same item's text comes back";

	EXPECT_EQ(names_in(folder), std::set<std::string>{"now playing.txt"}) << "nothing left beside it";
	EXPECT_TRUE(warnings().empty());
}

TEST_F(NowPlayingFile, ANewPathEmptiesTheOldFileAndNoPathWritesNothing)
{
	fs::path a = dir_ / "a.txt", b = dir_ / "b.txt";
	now_playing_writer writer;
	EXPECT_TRUE(writer.clear());
	EXPECT_TRUE(writer.write(nullptr, "Song"));
	EXPECT_TRUE(writer.write("", "Song"));
	EXPECT_TRUE(names_in(dir_).empty()) << "off: no file made";

	EXPECT_TRUE(writer.write(a.c_str(), "Song"));
	EXPECT_TRUE(writer.write(b.c_str(), "Song"));
	EXPECT_EQ(contents(a), "") << "the file no longer chosen shows no stale item";
	EXPECT_EQ(contents(b), "Song");

	EXPECT_TRUE(writer.write("", "Other"));
	EXPECT_EQ(contents(b), "") << "turned off";
	EXPECT_EQ(names_in(dir_), (std::set<std::string>{"a.txt", "b.txt"}));
	EXPECT_TRUE(warnings().empty());
}

TEST_F(NowPlayingFile, APathThatCannotBeWrittenWarnsOncePerPath)
{
	std::ofstream(dir_ / "plain") << "a file, not a folder";
	fs::create_directories(dir_ / "folder");
	struct Case {
		const char *why;
		fs::path path;
	} cases[] = {
	    {"its folder is missing", dir_ / "missing" / "now.txt"},
	    {"a file stands where its folder should", dir_ / "plain" / "now.txt"},
	    {"it is a folder", dir_ / "folder"},
	};
	now_playing_writer writer;
	for (auto &c : cases) {
		SCOPED_TRACE(c.why);
		size_t before = warnings().size();
		for (const char *text : {"One", "Two", "Two"})
			EXPECT_FALSE(writer.write(c.path.c_str(), text));
		EXPECT_FALSE(writer.clear());
		std::vector<std::string> lines = warnings();
		ASSERT_EQ(lines.size(), before + 1) << "one warning for the path";
		EXPECT_NE(lines.back().find(c.path.string()), std::string::npos) << lines.back();
	}
	/* Back to the first path: still no second warning for it. */
	EXPECT_FALSE(writer.write(cases[0].path.c_str(), "Three"));
	EXPECT_EQ(warnings().size(), std::size(cases));
	EXPECT_EQ(names_in(dir_), (std::set<std::string>{"folder", "plain"})) << "no file left beside one";
	EXPECT_TRUE(names_in(dir_ / "folder").empty());
	EXPECT_EQ(contents(dir_ / "plain"), "a file, not a folder");

	/* Once its folder is there, the same text that failed is written. */
	fs::create_directories(dir_ / "missing");
	EXPECT_TRUE(writer.write(cases[0].path.c_str(), "Three"));
	EXPECT_EQ(contents(cases[0].path), "Three");
	EXPECT_EQ(warnings().size(), std::size(cases));
}

/* The source checks its format once as it takes it up, not at each write. */
TEST_F(NowPlayingFile, AFormatWithProblemsIsWarnedAboutOnceAsItIsTakenUp)
{
	now_playing_format_check check;
	for (int i = 0; i < 3; i++)
		check.check("{titel} - [{artist}");
	std::vector<std::string> lines = warnings();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("'{titel} - [{artist}': unknown field {titel}; a '[' without its ']'"),
		  std::string::npos)
	    << lines[0];
	check.check("[{artist} - ]{title}");
	check.check("");
	EXPECT_EQ(warnings().size(), 1u) << "sound formats say nothing";
	check.check("{titel} - [{artist}");
	EXPECT_EQ(warnings().size(), 2u) << "taken up again after another one";
}

/* A text source reads the file while the module writes it: whatever it reads is one whole text. */
TEST_F(NowPlayingFile, AReaderNeverSeesPartOfAText)
{
	fs::path file = dir_ / "now.txt";
	/* Long enough that a write in place would be seen half done. */
	const std::string texts[2] = {std::string(256 * 1024, 'a') + "-end-a", std::string(300 * 1024, 'b') + "-end-b"};
	now_playing_writer writer;
	ASSERT_TRUE(writer.write(file.c_str(), texts[0]));

	std::atomic<bool> stop{false};
	std::atomic<int> reads{0}, broken{0};
	std::string example;
	std::thread reader([&] {
		while (!stop) {
			std::string seen = contents(file);
			if (seen != texts[0] && seen != texts[1] && !broken++)
				example = seen.size() > 40 ? seen.substr(seen.size() - 40) : seen;
			reads++;
		}
	});
	/* At least 400 replaces and 200 reads among them; the bound only guards a stuck reader. */
	int writes = 0;
	bool written = true;
	while (written && (writes < 400 || reads < 200) && writes < 200000)
		written = writer.write(file.c_str(), texts[++writes % 2]);
	stop = true;
	reader.join();
	EXPECT_TRUE(written) << "write " << writes;
	EXPECT_GE(reads.load(), 200);
	EXPECT_EQ(broken.load(), 0) << reads << " reads; one ended: " << example;
	EXPECT_EQ(names_in(dir_), std::set<std::string>{"now.txt"});
	EXPECT_TRUE(warnings().empty());
}

} // namespace
