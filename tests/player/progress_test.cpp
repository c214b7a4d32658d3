// SPDX-License-Identifier: GPL-2.0-or-later
/* The progress line on a terminal: item n of N, title, time and duration, media state. */
#include <gtest/gtest.h>

#include <string>

#include <obs.h>

#include "progress.h"

namespace {

TEST(PlayerProgress, ClockShowsMinutesThenHoursAndDashesWhenUnknown)
{
	struct row {
		int64_t ms;
		const char *text;
	} rows[] = {{0, "00:00"},         {999, "00:00"},         {61000, "01:01"}, {3599999, "59:59"},
		    {3600000, "1:00:00"}, {36061000, "10:01:01"}, {-1, "--:--"}};
	for (auto &r : rows)
		EXPECT_EQ(format_clock(r.ms), r.text) << r.ms;
}

TEST(PlayerProgress, LineNamesItemTitleTimesAndState)
{
	EXPECT_EQ(progress_line(2, 5, "clip.mkv", 3000, 10000, OBS_MEDIA_STATE_PLAYING),
		  "[2/5] clip.mkv  00:03 / 00:10  playing");
	/* not known yet: the item, the title, the duration */
	EXPECT_EQ(progress_line(0, 3, "", -1, 0, OBS_MEDIA_STATE_OPENING), "[?/3] (no title)  --:-- / --:--  opening");
	EXPECT_EQ(progress_line(1, 1, "x", 0, -1, OBS_MEDIA_STATE_PAUSED), "[1/1] x  00:00 / --:--  paused");
	EXPECT_EQ(progress_line(1, 1, "x", 0, 0, 99), "[1/1] x  00:00 / --:--  unknown");
}

TEST(PlayerProgress, LongTitlesAreCutOnACharacterBoundary)
{
	/* "ééééé..." two bytes each: a cut in the middle of one would print half a character */
	std::string title;
	for (int i = 0; i < 30; i++)
		title += "\xc3\xa9";
	std::string line = progress_line(1, 1, title, 0, 0, OBS_MEDIA_STATE_PLAYING, 10);
	std::string shown = line.substr(6, line.find("...") - 6);
	EXPECT_EQ(shown.size() % 2, 0u) << line;
	EXPECT_LE(shown.size(), 7u);
	EXPECT_NE(line.find("..."), std::string::npos);
	EXPECT_EQ(progress_line(1, 1, "short", 0, 0, OBS_MEDIA_STATE_PLAYING, 10).find("..."), std::string::npos);
}

TEST(PlayerProgress, KeysMapToTheHostsMediaControls)
{
	struct row {
		char key;
		player_key action;
	} rows[] = {{' ', KEY_PLAY_PAUSE}, {'n', KEY_NEXT}, {'p', KEY_PREVIOUS}, {'r', KEY_RESTART}, {'s', KEY_STOP},
		    {'q', KEY_QUIT},       {'Q', KEY_QUIT}, {'\x1b', KEY_NONE},  {'[', KEY_NONE},    {'\n', KEY_NONE}};
	for (auto &r : rows)
		EXPECT_EQ(key_action(r.key), r.action) << (int)r.key;
}

} // namespace
