// SPDX-License-Identifier: GPL-2.0-or-later
/* The pure pieces of playlist building: the media extension test, the file-manager name order
 * and the fast shuffle against the index-list rule it must reproduce. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <util/bmem.h>

#include "index_list_order.h"
#include "source/playlist/natural_order.h"
#include "source/playlist/playlist.h"
#include "source/playlist/playlist_extensions.h"
#include "source/playlist/playlist_shuffle.h"

namespace {

// Empty pieces are kept: "a;;b" gives three parts, a text ending in the separator gives a last
// empty part, and an empty text gives one. A stray ";" in a list therefore changes its count and
// fails the "*." check.
std::vector<std::string> split(const std::string &text, char separator)
{
	std::vector<std::string> parts;
	size_t start = 0;
	for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
		parts.push_back(text.substr(start, at - start));
	parts.push_back(text.substr(start));
	return parts;
}

TEST(PlaylistExtensions, ListsHaveTheirPatternsAndJoinInOrder)
{
	// The counts are exact, so adding or removing a pattern means changing the number here too.
	EXPECT_EQ(split(video_extensions, ';').size(), 64u);
	EXPECT_EQ(split(audio_extensions, ';').size(), 57u);
	EXPECT_EQ(split(playlist_extensions, ';').size(), 16u);
	EXPECT_EQ(std::string(media_extensions),
		  std::string(video_extensions) + ";" + audio_extensions + ";" + playlist_extensions);
	for (const char *list : {video_extensions, audio_extensions, playlist_extensions})
		for (auto &pattern : split(list, ';')) {
			EXPECT_EQ(pattern.substr(0, 2), "*.") << pattern;
			EXPECT_EQ(pattern.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ "), std::string::npos) << pattern;
		}
}

TEST(PlaylistExtensions, AcceptsExactlyTheListedExtensionsInAnyCase)
{
	/* Every listed pattern, in upper case too. */
	for (auto &pattern : split(media_extensions, ';')) {
		// Only the "*" goes: "*.mp4" becomes ".mp4", since the function takes the extension with
		// its dot.
		std::string extension = pattern.substr(1);
		EXPECT_TRUE(media_extension_accepted(extension.c_str())) << extension;
		std::string upper = extension;
		std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
		EXPECT_TRUE(media_extension_accepted(upper.c_str())) << upper;
	}
	// Most refusals are near misses: a listed extension cut short or with a character added, the
	// dot missing, the pattern itself. ".conf;*.zip" would pass if the joined list were merely
	// searched for the text.
	struct Case {
		const char *extension;
		bool accepted;
	} cases[] = {
	    {".Mp4", true},   {".3gp2", true}, {".3g", false},   {".conf", true}, {".m3u8", true},
	    {".m3u", true},   {".xesc", true}, {".3g2", true},   {".txt", false}, {"", false},
	    {".", false},     {"mp4", false},  {".mp4x", false}, {".mp", false},  {"*.mp4", false},
	    {".mp4;", false}, {";", false},    {".mp4 ", false}, {".zip", true},  {".conf;*.zip", false},
	    {".ogg", true},   {".xm", true},   {".x", false},    {".asx", true},  {nullptr, false},
	};
	for (auto &c : cases)
		EXPECT_EQ(media_extension_accepted(c.extension), c.accepted) << (c.extension ? c.extension : "(null)");
}

TEST(NaturalOrder, SortsNamesLikeAFileManager)
{
	// Digit runs compare by value, so 2 comes before 10, even for runs too long for a 64-bit
	// integer. Case and leading zeros only break ties: "ep2.mkv" precedes "ep02b.mkv" because "."
	// sorts before "b", while "01 intro" precedes "1 intro" as the rest is equal. Bytes above
	// ASCII sort last, so they must not compare as negative chars.
	std::vector<std::string> expected = {
	    "01 intro.mkv",
	    "1 intro.mkv",
	    "2.mkv",
	    "10.mkv",
	    "a.mkv",
	    "B.mkv",
	    "b.mkv",
	    "clip 9.mp4",
	    "Clip 10.mp4",
	    "ep2.mkv",
	    "ep02b.mkv",
	    "ep10.mkv",
	    "ep100.mkv",
	    "x99999999999999999999998.ts",
	    "x99999999999999999999999.ts",
	    "x100000000000000000000000.ts",
	    "z.mkv",
	    "\xc3\xa9t\xc3\xa9.mkv",
	};
	std::vector<std::string> names = expected;
	std::mt19937 shuffle_rng(7);
	for (int round = 0; round < 20; round++) {
		// std::sort is not stable, so one fixed result for each starting order also needs that no
		// two different names compare as equal.
		std::shuffle(names.begin(), names.end(), shuffle_rng);
		std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
			return natural_name_compare(a.c_str(), b.c_str()) < 0;
		});
		ASSERT_EQ(names, expected);
	}
}

// std::sort has undefined behaviour with a comparison that contradicts itself.
TEST(NaturalOrder, IsATotalOrder)
{
	/* Antisymmetric, zero only for equal texts, and transitive over a mixed sample. */
	std::vector<std::string> sample = {"",  "a",  "A", "a1", "a01", "a001", "a1b",   "a01b", "a10",  "A10", "a9z",
					   "1", "01", "0", "00", "-",   "_a",   "a.mkv", "a b",  "\xff", "a0",  "a00"};
	for (auto &a : sample)
		for (auto &b : sample) {
			int ab = natural_name_compare(a.c_str(), b.c_str());
			int ba = natural_name_compare(b.c_str(), a.c_str());
			// Only the signs have to be opposite; the size of the result is free.
			EXPECT_EQ(ab<0, ba> 0) << a << " / " << b;
			// "a1" and "a01" have the same value but must still not tie.
			EXPECT_EQ(ab == 0, a == b) << a << " / " << b;
			for (auto &c : sample)
				if (ab < 0 && natural_name_compare(b.c_str(), c.c_str()) < 0)
					EXPECT_LT(natural_name_compare(a.c_str(), c.c_str()), 0)
					    << a << " < " << b << " < " << c;
		}
}

TEST(PlaylistShuffle, MatchesTheIndexListRuleDrawForDraw)
{
	for (size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 100u, 1000u, 4097u}) {
		for (unsigned seed : {1u, 2u, 12345u}) {
			// Both sides draw from the global rand, so each starts from the same seed and nothing
			// else may draw in between.
			srand(seed);
			std::vector<size_t> expected = index_list_order(n);
			// This value marks how far the reference advanced the generator; one draw more or less
			// in the fast shuffle would give another value below.
			int after_expected = rand();

			srand(seed);
			std::vector<size_t> order(n);
			playlist_shuffle_order(n, order.data());
			/* Same number of draws: the next value of rand is the same. */
			EXPECT_EQ(rand(), after_expected) << "n=" << n;
			ASSERT_EQ(order, expected) << "n=" << n << " seed=" << seed;
		}
	}
}

// With a count of zero the null array must not be touched, and the first value after seeding must
// still be waiting.
TEST(PlaylistShuffle, NoEntriesDrawNothing)
{
	srand(99);
	int first = rand();
	srand(99);
	playlist_shuffle_order(0, nullptr);
	EXPECT_EQ(rand(), first);
}

// On Windows each "/" becomes "\" one for one, so "dir//a.mkv" keeps two separators. A text with
// "://" is left alone, even "odd/://text".
TEST(PlaylistPaths, LocalPathsKeepTheNativeFormAndUrlsStayAsGiven)
{
	struct Case {
		const char *text;
		const char *posix;
		const char *windows;
	} cases[] = {
	    {"/media/clips/a.mkv", "/media/clips/a.mkv", "\\media\\clips\\a.mkv"},
	    {"D:/Media/a.mkv", "D:/Media/a.mkv", "D:\\Media\\a.mkv"},
	    {"D:\\Media\\a.mkv", "D:\\Media\\a.mkv", "D:\\Media\\a.mkv"},
	    {"dir//a.mkv", "dir//a.mkv", "dir\\\\a.mkv"},
	    {"http://127.0.0.1/a/b.mkv", "http://127.0.0.1/a/b.mkv", "http://127.0.0.1/a/b.mkv"},
	    {"file:///media/a.mkv", "file:///media/a.mkv", "file:///media/a.mkv"},
	    {"odd/://text", "odd/://text", "odd/://text"},
	};
	for (auto &c : cases) {
		// The caller owns the returned string and frees it with bfree. The checks are EXPECT, not
		// ASSERT, so a mismatch still reaches that call.
		char *path = playlist_normalize_path(c.text);
#ifdef _WIN32
		EXPECT_STREQ(path, c.windows) << c.text;
#else
		EXPECT_STREQ(path, c.posix) << c.text;
#endif
		bfree(path);
	}
}

} // namespace
