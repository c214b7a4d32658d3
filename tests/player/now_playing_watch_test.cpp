// SPDX-License-Identifier: GPL-2.0-or-later
/* The player's look at the now-playing file: each new text once, whatever an earlier run left. */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "now_playing_watch.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

/* As the module writes it: a file beside it renamed over it. */
void replace(const fs::path &file, const std::string &text)
{
	fs::path beside = file.string() + ".tmp";
	std::ofstream(beside, std::ios::binary) << text;
	fs::rename(beside, file);
}

TEST(PlayerNowPlayingWatch, EachNewTextOnceAndNotAnEarlierRunsText)
{
	fs::path dir = scratch_dir("now-playing-watch");
	fs::path fresh = dir / "fresh.txt", left = dir / "left.txt";
	replace(left, "Earlier - Song");

	now_playing_watch watch(fresh.string()), after(left.string());
	std::string text = "(unset)";
	EXPECT_FALSE(watch.look(text)) << "no file yet";
	EXPECT_FALSE(after.look(text)) << "what an earlier run left is not this run's";

	struct step {
		const char *text;
		bool new_text;
	} steps[] = {
	    {"Band - Song", true},
	    {"Band - Song", false}, /* written again, the same text */
	    {"Band - Other", true},
	    {"", true}, /* emptied: a text too */
	    {"", false},
	    {"Band - Song", true},
	};
	for (auto &s : steps) {
		SCOPED_TRACE(s.text);
		replace(fresh, s.text);
		text = "(unset)";
		EXPECT_EQ(watch.look(text), s.new_text);
		EXPECT_EQ(text, s.new_text ? s.text : "(unset)");
		EXPECT_FALSE(watch.look(text)) << "nothing new since";
	}

	/* The earlier run's text written by this run counts: the first text taken is new. */
	replace(left, "Earlier - Song");
	EXPECT_TRUE(after.look(text));
	EXPECT_EQ(text, "Earlier - Song");
}

} // namespace
