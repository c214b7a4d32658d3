// SPDX-License-Identifier: GPL-2.0-or-later
/* The player's command line: what each option sets, and the one-line message for each mistake. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "options.h"

namespace {

// Runs the player's argument parser on in-memory command lines and compares the return code, the
// filled options and the error text with two tables and one closing test. A helper builds the
// argument array that the parser gets. Rows of the first table each carry a function that inspects
// the parsed options; rows of the second carry the exact message expected. Each row runs as its
// own test with fresh options, so no setting leaks from one to the next.
parse_result parse(std::vector<const char *> args, player_options &o, std::string &error)
{
	// The name takes the program's place at index 0, so a row lists only real arguments. No null
	// pointer follows the last one: the count alone ends the array.
	args.insert(args.begin(), "corvale-play");
	return parse_options((int)args.size(), args.data(), o, error);
}

struct accepted {
	const char *name;
	std::vector<const char *> args;
	// Holds the expectations themselves, so a row checks just the settings it is about.
	std::function<void(const player_options &)> check;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const accepted &c, std::ostream *os)
{
	*os << c.name;
}

class Accepted : public ::testing::TestWithParam<accepted> {};

TEST_P(Accepted, SetsTheSettingAndKeepsTheItems)
{
	player_options o;
	std::string error;
	// An assertion that stops here: after a failed parse the row's check would only add misleading
	// failures.
	ASSERT_EQ(parse(GetParam().args, o, error), PARSE_OK) << error;
	GetParam().check(o);
}

INSTANTIATE_TEST_SUITE_P(
    PlayerOptions, Accepted,
    ::testing::Values(
	accepted{"defaults",
		 {"a.mkv"},
		 [](const player_options &o) {
			 EXPECT_EQ(o.items, std::vector<std::string>{"a.mkv"});
			 EXPECT_FALSE(o.loop);
			 EXPECT_EQ(o.behavior, "stop_restart");
			 EXPECT_EQ(o.network_caching, 400);
			 EXPECT_EQ(o.audio_track, 1);
			 // 0 cannot be given on the command line, where tracks run from 1 to 10, so it stands
			 // for no choice; 0 frames and 0 seconds below are likewise refused as arguments.
			 EXPECT_EQ(o.subtitle_track, 0);
			 EXPECT_EQ(o.frames, 0);
			 EXPECT_EQ(o.seconds, 0);
		 }},
	accepted{"flags and values mixed with items, in order",
		 {"a.mkv", "--loop", "dir", "--shuffle", "--play-and-pause", "http://h/x"},
		 [](const player_options &o) {
			 // The extra parentheses keep the commas in the braces from splitting the macro's
			 // arguments.
			 EXPECT_EQ(o.items, (std::vector<std::string>{"a.mkv", "dir", "http://h/x"}));
			 EXPECT_TRUE(o.loop && o.shuffle && o.play_and_pause);
		 }},
	accepted{"value after = or as the next argument",
		 {"--network-caching=1000", "--audio-track", "3", "--subtitle-track=2", "x"},
		 [](const player_options &o) {
			 EXPECT_EQ(o.network_caching, 1000);
			 EXPECT_EQ(o.audio_track, 3);
			 EXPECT_EQ(o.subtitle_track, 2);
		 }},
	accepted{"range ends are inside",
		 {"--network-caching", "100", "--audio-track", "10", "--frames", "1", "x"},
		 [](const player_options &o) {
			 // 100 is the lowest caching value and 10 the highest track; the refused rows hold
			 // their neighbours 99 and 11.
			 EXPECT_EQ(o.network_caching, 100);
			 EXPECT_EQ(o.audio_track, 10);
			 EXPECT_EQ(o.frames, 1);
		 }},
	accepted{"behaviour ignoring case, stored as the module's value",
		 {"--behavior", "Always_Play", "x"},
		 [](const player_options &o) { EXPECT_EQ(o.behavior, "always_play"); }},
	accepted{"bounds and canvas",
		 {"--seconds", "2.5", "--idle=3", "--size", "320x180", "--fps", "30", "x"},
		 [](const player_options &o) {
			 EXPECT_DOUBLE_EQ(o.seconds, 2.5);
			 EXPECT_DOUBLE_EQ(o.idle_seconds, 3);
			 EXPECT_EQ(o.width, 320);
			 EXPECT_EQ(o.height, 180);
			 EXPECT_EQ(o.fps, 30);
		 }},
	accepted{"after -- everything is an item, and a lone - is one",
		 {"--", "--loop", "-", "-x"},
		 [](const player_options &o) {
			 // The same text that sets the flag elsewhere is only an item here.
			 EXPECT_FALSE(o.loop);
			 EXPECT_EQ(o.items, (std::vector<std::string>{"--loop", "-", "-x"}));
		 }},
	accepted{"module location",
		 {"--module", "/m.so", "--module-data", "/d", "x"},
		 [](const player_options &o) {
			 EXPECT_EQ(o.module_path, "/m.so");
			 EXPECT_EQ(o.module_data, "/d");
		 }},
	accepted{"the now-playing file and its format, an empty format too",
		 {"--now-playing-file", "now playing.txt", "--now-playing-format=[{artist} - ]{title}", "x"},
		 [](const player_options &o) {
			 EXPECT_EQ(o.now_playing_file, "now playing.txt");
			 EXPECT_EQ(o.now_playing_format, "[{artist} - ]{title}");
			 EXPECT_EQ(o.items, std::vector<std::string>{"x"});
		 }},
	accepted{"the now-playing file with the module's default format",
		 {"--now-playing-file=n.txt", "--now-playing-format", "", "x"},
		 [](const player_options &o) {
			 EXPECT_EQ(o.now_playing_file, "n.txt");
			 // An empty argument still counts as the option's value, while an empty file name is
			 // refused.
			 EXPECT_EQ(o.now_playing_format, "");
		 }},
	accepted{"listing types needs no item", {"--list-types", "--installed"}, [](const player_options &o) {
			 EXPECT_TRUE(o.list_types && o.installed && o.items.empty());
		 }}));

struct refused {
	std::vector<const char *> args;
	// Compared whole, so any rewording in the parser has to be repeated here.
	const char *message;
};

class Refused : public ::testing::TestWithParam<refused> {};

TEST_P(Refused, NamesTheArgumentAtFault)
{
	player_options o;
	std::string error;
	EXPECT_EQ(parse(GetParam().args, o, error), PARSE_ERROR);
	EXPECT_EQ(error, GetParam().message);
}

// Apart from the first two rows, each has the item "x", so a missing item cannot be what is
// refused. "12ms" shows that a number must fill the whole value. "nan" compares false with both
// bounds, so a test for too low or too high alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    PlayerOptions, Refused,
    ::testing::Values(
	refused{{}, "no playlist items given (files, folders or URLs; see --help)"},
	refused{{"--loop"}, "no playlist items given (files, folders or URLs; see --help)"},
	refused{{"--bogus", "x"}, "unknown option --bogus (see --help)"},
	refused{{"x", "--frames"}, "--frames needs a value"}, refused{{"--loop=yes", "x"}, "--loop takes no value"},
	refused{{"--network-caching", "99", "x"}, "--network-caching wants milliseconds from 100 to 60000, not \"99\""},
	refused{{"--network-caching", "60001", "x"},
		"--network-caching wants milliseconds from 100 to 60000, not \"60001\""},
	refused{{"--network-caching=12ms", "x"},
		"--network-caching wants milliseconds from 100 to 60000, not \"12ms\""},
	refused{{"--audio-track", "0", "x"}, "--audio-track wants a track from 1 to 10, not \"0\""},
	refused{{"--subtitle-track", "11", "x"}, "--subtitle-track wants a track from 1 to 10, not \"11\""},
	refused{{"--behavior", "rewind", "x"},
		"--behavior wants stop_restart, pause_unpause or always_play, not \"rewind\""},
	refused{{"--frames", "0", "x"}, "--frames wants a count of at least 1, not \"0\""},
	refused{{"--frames", "-5", "x"}, "--frames wants a count of at least 1, not \"-5\""},
	refused{{"--seconds", "0", "x"}, "--seconds wants seconds above 0, at most 86400, not \"0\""},
	refused{{"--seconds", "nan", "x"}, "--seconds wants seconds above 0, at most 86400, not \"nan\""},
	refused{{"--seconds", "1e9", "x"}, "--seconds wants seconds above 0, at most 86400, not \"1e9\""},
	refused{{"--size", "641x360", "x"}, "--size wants WIDTHxHEIGHT, even numbers from 16 to 4096, not \"641x360\""},
	refused{{"--size", "640", "x"}, "--size wants WIDTHxHEIGHT, even numbers from 16 to 4096, not \"640\""},
	refused{{"--fps", "0", "x"}, "--fps wants frames per second from 1 to 240, not \"0\""},
	refused{{"--output=", "x"}, "--output wants a folder, not \"\""},
	refused{{"--installed", "--module", "/m.so", "x"}, "--installed and --module exclude each other"},
	refused{{"--now-playing-file", "", "x"}, "--now-playing-file wants a file, not \"\""},
	refused{{"x", "--now-playing-file"}, "--now-playing-file needs a value"},
	refused{{"--now-playing-format", "{title}", "x"}, "--now-playing-format needs --now-playing-file"}));

TEST(PlayerOptions, HelpAndVersionEndParsingWhereTheyStand)
{
	player_options o;
	std::string error;
	// The unknown option stands first, so its error wins over the help request after it.
	EXPECT_EQ(parse({"--bogus-later-is-not-reached", "--help"}, o, error), PARSE_ERROR);
	// Here help comes first, and the unknown option behind it no longer matters.
	EXPECT_EQ(parse({"x", "-h", "--bogus"}, o, error), PARSE_HELP);
	// No item is given: the version request returns before that is demanded.
	EXPECT_EQ(parse({"--version"}, o, error), PARSE_VERSION);
}

} // namespace
