// SPDX-License-Identifier: GPL-2.0-or-later
/* An edit of the list while an item plays: where the playing item is in the new list, or what
 * follows it once removed, with the shuffle's draws scripted; what of the settings touches the
 * playing item; a folder re-read through the real list building, and the install that leaves the
 * playing media's count alone, with the fake libVLC. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <util/bmem.h>

#include "fake_host.h"
#include "fakevlc.h"
#include "libvlc/libvlc_binding.h"
#include "source/playlist/playlist.h"
#include "source/playlist/playlist_edit.h"
#include "scripted_draws.h"

namespace fs = std::filesystem;

namespace {

// The views point into the strings of the argument, so it has to outlive them. Callers give the
// list a name first; views of a temporary would dangle.
std::vector<std::string_view> views(const std::vector<std::string> &paths)
{
	return std::vector<std::string_view>(paths.begin(), paths.end());
}

// A request with the switch on, so that a plan gets past the start-over check. Fields not set here
// keep their defaults, so two requests from here differ only by these arguments or by what a test
// changes afterwards.
update_request settings(bool shuffle, bool loop)
{
	update_request r;
	r.keep_playing_on_edit = true;
	r.shuffle = shuffle;
	r.loop = loop;
	return r;
}

// The order of an unshuffled list: 3 gives 0 1 2.
std::vector<size_t> identity(size_t n)
{
	std::vector<size_t> order(n);
	for (size_t i = 0; i < n; i++)
		order[i] = i;
	return order;
}

constexpr bool off = false, on = true;

/* Space-separated words: paths, or indices. */
std::vector<std::string> words(const char *text)
{
	std::vector<std::string> out;
	std::string word;
	// The loop has no end condition of its own: the terminator is treated like a space first, so
	// the last word is stored before the return. "a b" stores a at the space and b at the end.
	for (const char *c = text;; c++) {
		if (*c == ' ' || !*c) {
			// Without this check a doubled space would add an empty path, and empty text would
			// give one entry instead of none.
			if (!word.empty())
				out.push_back(word);
			word.clear();
			if (!*c)
				return out;
		} else {
			word += *c;
		}
	}
}

std::vector<size_t> indices(const char *text)
{
	std::vector<size_t> out;
	for (auto &word : words(text))
		out.push_back(std::stoul(word));
	return out;
}

/* The shuffle before and after the edit. */
enum Shuffle { STAYS_OFF, TURNED_ON, TURNED_OFF, KEPT_ON };
constexpr playlist_edit_outcome PLAYS_ON = PLAYLIST_EDIT_PLAYS_ON, REMOVED = PLAYLIST_EDIT_REMOVED,
				START_OVER = PLAYLIST_EDIT_START_OVER;

TEST(PlaylistEdit, WhereThePlayingItemGoesOn)
{
	// Old paths are written in the order they played, shuffled or not, while new paths are in the
	// list's own order. That is why a row with the shuffle on before the edit can start from "c a
	// d b".
	struct Case {
		const char *what;
		const char *old_paths;
		// Index into the old paths; -1 when nothing plays.
		long playing;
		const char *new_paths;
		Shuffle shuffle;
		bool loop;
		// Raw values handed out one by one; the shuffle reduces each by the number of entries
		// still to choose from, so 5 among three picks 2.
		std::vector<uint64_t> draws;
		playlist_edit_outcome outcome;
		// Both count places in the planned order, not in the new list, and -1 means none. Among
		// duplicates the nearest place wins: b at 3 in "a b c b d" finds b at 0 and 4 in "b x a c
		// b d", 3 and 1 away, so 4. With the playing entry and its follower both removed, the
		// search goes on: in "a b c d" without b and c, d follows, at 0 in "d a".
		long position, next;
		// True when the next entry is reached only by going round to the start, which needs the
		// loop on.
		bool wraps;
		/* Empty: the list's own order. */
		const char *order = "";
	} cases[] = {
	    {"reorder", "a b c d", 1, "d a c b", STAYS_OFF, off, {}, PLAYS_ON, 3, -1, false},
	    {"reorder, loop on", "a b c d", 1, "b d a c", STAYS_OFF, on, {}, PLAYS_ON, 0, 1, false},
	    {"add before", "a b c", 1, "x a b c", STAYS_OFF, off, {}, PLAYS_ON, 2, 3, false},
	    {"add after", "a b c", 1, "a b x c", STAYS_OFF, off, {}, PLAYS_ON, 1, 2, false},
	    {"remove the playing entry", "a b c d", 1, "a c d", STAYS_OFF, off, {}, REMOVED, -1, 1, false},
	    {"remove the playing entry and the next", "a b c d", 1, "d a", STAYS_OFF, off, {}, REMOVED, -1, 0, false},
	    {"remove the next one", "a b c d", 1, "a b d", STAYS_OFF, off, {}, PLAYS_ON, 1, 2, false},
	    {"listed twice: the place nearest the old one",
	     "a b c b d",
	     3,
	     "b x a c b d",
	     STAYS_OFF,
	     off,
	     {},
	     PLAYS_ON,
	     4,
	     5,
	     false},
	    {"listed twice: the earlier on a tie", "a b c", 1, "b a b", STAYS_OFF, off, {}, PLAYS_ON, 0, 1, false},
	    {"listed twice before, once now", "b a b", 2, "a b", STAYS_OFF, off, {}, PLAYS_ON, 1, -1, false},
	    {"removed: its follower listed twice, the nearer place",
	     "a b c a",
	     2,
	     "a b a",
	     STAYS_OFF,
	     off,
	     {},
	     REMOVED,
	     -1,
	     2,
	     false},
	    {"folder re-read: a file added before the playing one, one after it gone",
	     "/m/a.mkv /m/b.mkv /m/c.mkv /x.mp4",
	     1,
	     "/m/a.mkv /m/a2.mkv /m/b.mkv /x.mp4",
	     STAYS_OFF,
	     off,
	     {},
	     PLAYS_ON,
	     2,
	     3,
	     false},
	    {"folder re-read: the playing file gone",
	     "/m/a.mkv /m/b.mkv /m/c.mkv",
	     1,
	     "/m/a.mkv /m/c.mkv",
	     STAYS_OFF,
	     off,
	     {},
	     REMOVED,
	     -1,
	     1,
	     false},
	    /* The rest, 0 1 3, drawn as k = 1, 0, 0: 1 0 3. */
	    {"shuffle turned on: the playing entry first",
	     "a b c d",
	     2,
	     "a b c d",
	     TURNED_ON,
	     off,
	     {1, 0, 0},
	     PLAYS_ON,
	     0,
	     1,
	     false,
	     "2 1 0 3"},
	    {"shuffle turned on, the playing entry removed: its follower first",
	     "a b c d",
	     1,
	     "a c d",
	     TURNED_ON,
	     off,
	     {1, 0},
	     REMOVED,
	     -1,
	     0,
	     false,
	     "1 2 0"},
	    {"shuffle turned on, removed with nothing after: a new order",
	     "a b",
	     1,
	     "a c",
	     TURNED_ON,
	     on,
	     {1, 0},
	     REMOVED,
	     -1,
	     0,
	     true,
	     "1 0"},
	    {"shuffle turned off: the list's own order from the playing entry",
	     "c a d b",
	     2,
	     "a b c d",
	     TURNED_OFF,
	     on,
	     {},
	     PLAYS_ON,
	     3,
	     0,
	     true},
	    {"shuffle turned off, listed twice: the first place",
	     "b a b",
	     2,
	     "b a b",
	     TURNED_OFF,
	     off,
	     {},
	     PLAYS_ON,
	     0,
	     1,
	     false},
	    /* The old order c a d b kept; e (k = 0 of 1) drawn into d b: 5 % 3 = 2, not e first;
	     * 0 % 2 = 0 < 1, e next; then b, with nothing left to draw. */
	    {"shuffle kept on: the old order, the added entry after the playing one",
	     "c a d b",
	     1,
	     "a b c d e",
	     KEPT_ON,
	     off,
	     {0, 5, 0},
	     PLAYS_ON,
	     1,
	     2,
	     false,
	     "2 0 3 4 1"},
	    {"shuffle kept on, the playing entry removed",
	     "c a d b",
	     1,
	     "b c d e",
	     KEPT_ON,
	     off,
	     {0, 1},
	     REMOVED,
	     -1,
	     1,
	     false,
	     "1 2 0 3"},
	    {"loop off at the last entry", "a b c", 2, "b a c", STAYS_OFF, off, {}, PLAYS_ON, 2, -1, false},
	    {"loop on at the last entry", "a b c", 2, "b a c", STAYS_OFF, on, {}, PLAYS_ON, 2, 0, true},
	    {"removed with nothing after, loop off", "a b c", 2, "a b x", STAYS_OFF, off, {}, REMOVED, -1, -1, false},
	    {"removed with nothing after, loop on", "a b c", 2, "a b x", STAYS_OFF, on, {}, REMOVED, -1, 0, true},
	    {"nothing plays", "a b", -1, "b a", STAYS_OFF, off, {}, START_OVER, -1, -1, false},
	    {"the new list is empty", "a b", 0, "", STAYS_OFF, on, {}, START_OVER, -1, -1, false},
	    {"an index past the old list", "a b", 2, "a b", STAYS_OFF, off, {}, START_OVER, -1, -1, false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A new script for each row, so that the count of draws used starts again.
		Script script{c.draws};
		// The shuffle state becomes two requests: turned off and kept on have it set before,
		// turned on and kept on have it set after. The loop is the same in both.
		const update_request before = settings(c.shuffle == TURNED_OFF || c.shuffle == KEPT_ON, c.loop);
		const update_request after = settings(c.shuffle == TURNED_ON || c.shuffle == KEPT_ON, c.loop);
		const std::vector<std::string> old_list = words(c.old_paths), new_list = words(c.new_paths);
		auto old_paths = views(old_list);
		auto new_paths = views(new_list);
		playlist_edit_plan plan =
		    playlist_plan_edit(old_paths, c.playing, new_paths, &before, after, script.source());
		EXPECT_EQ(plan.outcome, c.outcome);
		EXPECT_EQ(plan.position, c.position);
		EXPECT_EQ(plan.next, c.next);
		EXPECT_EQ(plan.next_wraps, c.wraps);
		// An order can come out right by chance with fewer draws, so the count is compared as
		// well.
		EXPECT_EQ(script.used, c.draws.size()) << "every scripted draw used";
		// No order is expected of a start over; its position and next, both -1, were still
		// compared above.
		if (c.outcome == START_OVER)
			continue;
		EXPECT_EQ(plan.order, *c.order ? indices(c.order) : identity(new_list.size()));
		// A failed expectation doesn't stop the test, so a wrong position, already reported above,
		// must not be used as an index here.
		if (c.outcome == PLAYS_ON && plan.position >= 0 && (size_t)plan.position < plan.order.size()) {
			// Checks the row against itself through the order. With the shuffle kept on, position
			// 1 in 2 0 3 4 1 is new entry 0, which is a, and a is also old entry 1 in "c a d b".
			EXPECT_EQ(new_list[plan.order[(size_t)plan.position]], old_list[(size_t)c.playing])
			    << "the position names the playing path";
		}
	}
}

/* Without the switch, or before a list was ever built, an update starts over as it always did. */
TEST(PlaylistEdit, StartsOverWithoutTheSwitchOrAnEarlierList)
{
	const std::vector<std::string> paths = {"a", "b", "c"};
	auto list = views(paths);
	update_request before = settings(off, off);
	update_request switched_off = settings(off, off);
	switched_off.keep_playing_on_edit = false;
	// The list, the index and the shuffle are the same in these three calls, so the outcome turns
	// on the switch and the earlier request alone. The last call is the counterpart that does play
	// on.
	EXPECT_EQ(playlist_plan_edit(list, 1, list, &before, switched_off, {}).outcome, PLAYLIST_EDIT_START_OVER);
	EXPECT_EQ(playlist_plan_edit(list, 1, list, nullptr, settings(off, off), {}).outcome, PLAYLIST_EDIT_START_OVER);
	EXPECT_EQ(playlist_plan_edit(list, 1, list, &before, settings(off, off), {}).outcome, PLAYLIST_EDIT_PLAYS_ON);
}

TEST(PlaylistEdit, WhatOfTheSettingsTouchesThePlayingItem)
{
	struct Case {
		const char *what;
		int track, subtitle;
		bool subtitle_enable;
		int caching;
		bool tracks_changed, caching_changed;
	} cases[] = {
	    {"nothing", 1, 1, false, 400, false, false},
	    {"the audio track", 2, 1, false, 400, true, false},
	    {"subtitles switched on", 1, 1, true, 400, true, false},
	    {"the subtitle track while subtitles are off", 1, 3, false, 400, false, false},
	    {"network caching", 1, 1, false, 1000, false, true},
	};
	const std::vector<std::string> paths = {"a", "b"};
	auto list = views(paths);
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The earlier request keeps its defaults, and the first row expects no change, so it
		// depends on track 1, subtitles off and caching 400 being those defaults. Each later row
		// departs from the first in one field.
		update_request before = settings(off, off), after = settings(off, off);
		after.track = c.track;
		after.subtitle = c.subtitle;
		after.subtitle_enable = c.subtitle_enable;
		after.network_caching = c.caching;
		playlist_edit_plan plan = playlist_plan_edit(list, 0, list, &before, after, {});
		EXPECT_EQ(plan.tracks_changed, c.tracks_changed);
		EXPECT_EQ(plan.caching_changed, c.caching_changed);
		EXPECT_EQ(plan.outcome, PLAYLIST_EDIT_PLAYS_ON) << "the item plays on either way";
	}
	/* With subtitles on before and after, their track counts. */
	update_request before = settings(off, off), after = settings(off, off);
	before.subtitle_enable = after.subtitle_enable = true;
	after.subtitle = 2;
	EXPECT_TRUE(playlist_plan_edit(list, 0, list, &before, after, {}).tracks_changed);
}

TEST(PlaylistEdit, ReorderMovesEachEntryWhole)
{
	playlist_entry_array entries = {};
	libvlc_media_t *media[3];
	for (size_t i = 0; i < 3; i++) {
		// The address of its own slot gives each entry a distinct value that is not null, enough
		// to see which media moved where.
		media[i] = reinterpret_cast<libvlc_media_t *>(&media[i]); /* never dereferenced */
		playlist_entries_push(&entries, bstrdup(std::to_string(i).c_str()), media[i]);
	}
	// Reads the entries anew at each call and copies the views into strings, so a result doesn't
	// depend on the array afterwards.
	auto paths_of = [&] {
		std::vector<std::string> paths;
		for (auto view : playlist_entry_paths(entries))
			paths.emplace_back(view);
		return paths;
	};
	// Each number is the old index of the entry that goes to that place. Read the other way round,
	// as the place each entry goes to, the same numbers would give 1 2 0, so the two readings
	// can't be confused here.
	playlist_entries_reorder(&entries, {2, 0, 1});
	EXPECT_EQ(paths_of(), (std::vector<std::string>{"2", "0", "1"}));
	EXPECT_EQ(entries.array[0].media, media[2]);
	EXPECT_EQ(entries.array[2].media, media[1]);
	/* Not a permutation of the entries: left as they are. */
	for (const std::vector<size_t> &bad : {std::vector<size_t>{0, 0, 1}, {0, 1}, {0, 1, 3}}) {
		// One repeats an index, one is too short, one names an entry past the end. Taking the
		// first would put the same path in two entries, and the loop below would free it twice.
		playlist_entries_reorder(&entries, bad);
		EXPECT_EQ(paths_of(), (std::vector<std::string>{"2", "0", "1"}));
	}
	// Freed by hand, because playlist_entries_free also releases the media, and these pointers
	// lead to none.
	for (size_t i = 0; i < entries.num; i++)
		bfree(entries.array[i].path);
	bfree(entries.array);
}

/* The install while an item plays leaves the count of its media alone (libVLC 3 counts without a
 * lock, beside the item's input thread): what is owed is settled once the player stopped. */
TEST(PlaylistEdit, InstallLeavesThePlayingMediasCountAlone)
{
	TestHost host(fake_in_process());
	ASSERT_TRUE(ensure_libvlc_instance());
	// The previous list lets a path found again keep its media, and the references this costs are
	// noted in the deferred list rather than taken by the caller's hand.
	auto build = [](const char *paths, playlist_entry_array *previous, playlist_deferred_retains *deferred) {
		update_request r;
		for (auto &path : words(paths))
			r.items.push_back("/clips/" + path + ".mkv");
		return playlist_build_entries(previous, r, deferred);
	};
	struct Case {
		const char *what, *old_paths;
		long playing;
		const char *new_paths;
		// The net difference between the places the playing media had and has now. From one place
		// to two, one is to take; from two to one, one is to release; from one to one, neither.
		int to_take, to_release;
		int refs_before_settle, refs_after_settle; /* -1: freed */
	} cases[] = {
	    {"listed once before and after", "a b c", 1, "c b", 0, 0, 1, 1},
	    {"removed", "a b c", 1, "a c", 0, 1, 1, -1},
	    {"listed twice now", "a b c", 1, "b a b", 1, 0, 1, 2},
	    {"listed twice before, once now", "b a b", 0, "a b", 0, 1, 2, 1},
	    {"nothing plays", "a b", -1, "b", 0, 0, -1, -1},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Live media are compared with the count before this row, so a leak is reported under the
		// row that caused it.
		const int baseline = fakevlc_live("media");
		playlist_entry_array empty = {};
		playlist_deferred_retains deferred = {};
		playlist_entry_array old_list = build(c.old_paths, &empty, &deferred);
		// Nothing plays yet, so what the first build owes can be taken at once. For "b a b" the
		// media of b then stands at 2, the count the install has to leave alone.
		playlist_deferred_retains_apply(&deferred);
		// A borrowed pointer without a reference of its own: it is valid only while a list or the
		// unsettled remainder still holds the media.
		libvlc_media_t *playing = c.playing >= 0 ? old_list.array[c.playing].media : nullptr;
		playlist_entry_array new_list = build(c.new_paths, &old_list, &deferred);

		// Cleared after both builds, so the log holds only the calls made by the install.
		fakevlc_clear_log();
		playlist_held_references held = playlist_install_keeping(&old_list, &deferred, playing);
		EXPECT_EQ(old_list.num, 0u);
		EXPECT_EQ(deferred.num, 0u);
		EXPECT_EQ(held.to_take, c.to_take);
		EXPECT_EQ(held.to_release, c.to_release);
		if (playing) {
			const std::string log = fakevlc_log();
			// The newline ends the number, so that looking for #1 doesn't match #12.
			const std::string id = " #" + std::to_string(fakevlc_id(playing)) + "\n";
			EXPECT_EQ(log.find("libvlc_media_retain" + id), std::string::npos) << log;
			EXPECT_EQ(log.find("libvlc_media_release" + id), std::string::npos) << log;
			EXPECT_EQ(fakevlc_media_refs(playing), c.refs_before_settle);
		}
		playlist_settle_references(&held);
		EXPECT_EQ(held.media, nullptr);
		// At -1 the settling has freed the media, and its count can't be read any more.
		if (playing && c.refs_after_settle >= 0) {
			EXPECT_EQ(fakevlc_media_refs(playing), c.refs_after_settle);
		}
		playlist_entries_free(&new_list);
		EXPECT_EQ(fakevlc_live("media"), baseline) << "every reference taken is released once";
	}
}

/* A folder entry is read into its files: the list holds the file that plays, which a re-read
 * with a file added finds again, with its very media (the player's). */
TEST(PlaylistEdit, FolderReReadKeepsTheFileThatPlays)
{
	TestHost host(fake_in_process());
	ASSERT_TRUE(ensure_libvlc_instance());
	fs::path dir = scratch_dir("edit-folder");
	// The gap in the numbers leaves room for a file that sorts before the playing one.
	for (const char *name : {"clip 1.mkv", "clip 3.mkv"})
		std::ofstream(dir / name) << "x";
	update_request r = settings(off, off);
	r.items = {dir.string(), "/elsewhere/after.mp4"};

	playlist_entry_array empty = {};
	playlist_deferred_retains deferred = {};
	playlist_entry_array first = playlist_build_entries(&empty, r, &deferred);
	playlist_deferred_retains_apply(&deferred);
	// Two files from the folder and the single path after it, which is listed though the test
	// never creates it.
	ASSERT_EQ(first.num, 3u);
	const long playing = 1; /* clip 3 */

	std::ofstream(dir / "clip 2.mkv") << "x";
	playlist_entry_array second = playlist_build_entries(&first, r, &deferred);
	// No install follows, so the first list keeps its references and the second takes its own now.
	// Each can then be freed by itself, though they share media.
	playlist_deferred_retains_apply(&deferred);
	ASSERT_EQ(second.num, 4u);

	auto old_paths = playlist_entry_paths(first);
	auto new_paths = playlist_entry_paths(second);
	// The same request before and after: only the added file can make a difference. The playing
	// file moves from 1 to 2, and the single path follows at 3.
	playlist_edit_plan plan = playlist_plan_edit(old_paths, playing, new_paths, &r, r, {});
	ASSERT_EQ(plan.outcome, PLAYLIST_EDIT_PLAYS_ON);
	EXPECT_EQ(plan.position, 2) << "clip 2 came in before it";
	EXPECT_EQ(plan.next, 3);
	EXPECT_EQ(second.array[plan.order[(size_t)plan.position]].media, first.array[playing].media);

	playlist_entries_free(&second);
	playlist_entries_free(&first);
}

} // namespace
