// SPDX-License-Identifier: GPL-2.0-or-later
/* Moving on after an item fails, in process with the fake libVLC: the error event queues the
 * move on the context's worker (never inside libVLC's handler), stale and late reports skip
 * nothing, and a looping playlist whose items all fail stops after one pass. A move is the walk's
 * own: the player stopped, given the next item (set_media) and played. */
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <util/task.h>

#include "fakevlc.h"
#include "fake_host.h"
#include "source/worker/context.h"
#include "source/settings.h"
#include "source/worker/recovery.h"
#include "source/worker/worker.h"
#include "source/settings.h"
#include "libvlc/libvlc_binding.h"

namespace {

OBSDataAutoRelease settings_for(size_t n, bool loop, const char *prefix = "clip", const char *folder = "/media/")
{
	std::vector<std::string> paths;
	for (size_t i = 0; i < n; i++)
		paths.push_back(std::string(folder) + prefix + std::to_string(i) + ".mkv");
	OBSDataAutoRelease settings = playlist_settings(paths);
	obs_data_set_bool(settings, "loop", loop);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	return settings;
}

/* A playing source with an n-item playlist (always_play, so the update starts it at item 0). */
struct Player {
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;

	/* `folder` may be a URL's first part ("http://127.0.0.1:1/"): the entries are network items. */
	Player(TestHost &host, size_t n, bool loop, const char *folder = "/media/")
	{
		source = host.create_source(settings_for(n, loop, "clip", folder));
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		EXPECT_NE(ctx, nullptr);
		EXPECT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") >= 1; }, 5))
		    << "the host applies the settings";
		mp = ctx ? player_at_hand(ctx).player : nullptr;
		EXPECT_EQ(index(), 0);
		EXPECT_TRUE(plays_entry(0));
		for (const char *function : counted)
			start_calls.push_back(fakevlc_calls(function));
		fakevlc_clear_log();
	}
	~Player()
	{
		source = nullptr;
		wait_for_destroy();
		EXPECT_EQ(fakevlc_live("media_player"), 0);
		EXPECT_EQ(fakevlc_live("media"), 0);
	}

	/* The item the player was given last opens, then fails as libVLC 3 reports it: the error
	 * event, with the player's state Error or (libVLC 3.0.24, once the input ended) Ended. */
	void fail_item(int state = libvlc_Error)
	{
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_set_state(mp, state);
		fakevlc_raise(mp, libvlc_MediaPlayerEncounteredError);
	}
	void fail_and_wait(int state = libvlc_Error)
	{
		fail_item(state);
		ASSERT_TRUE(worker_wait_idle(ctx));
	}
	/* Its play time moves. */
	void item_plays()
	{
		fakevlc_set_state(mp, libvlc_Playing);
		fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
	}
	/* Calls since the source started (the fake counts from its reset). */
	static constexpr const char *counted[] = {"libvlc_media_player_set_media", "libvlc_media_player_stop",
						  "libvlc_media_player_play"};
	std::vector<size_t> start_calls;
	size_t calls(const char *function) const
	{
		for (size_t i = 0; i < std::size(counted); i++)
			if (strcmp(counted[i], function) == 0)
				return fakevlc_calls(function) - start_calls.at(i);
		ADD_FAILURE() << function << " not counted";
		return 0;
	}
	/* Items the player was given since the source started: each move is one. */
	size_t moves() const { return calls("libvlc_media_player_set_media"); }
	/* The walk's entry (-1 before the first), read with the worker idle. */
	long index() const
	{
		EXPECT_TRUE(worker_wait_idle(ctx));
		return ctx->w.walk.entry;
	}
	size_t depth() const
	{
		EXPECT_TRUE(worker_wait_idle(ctx));
		return ctx->w.walk.nest.size();
	}
	bool plays_entry(long i) const
	{
		EXPECT_TRUE(worker_wait_idle(ctx));
		return i >= 0 && (size_t)i < ctx->w.entries.num &&
		       fakevlc_player_media(mp) == ctx->w.entries.array[i].media;
	}
	int play_state() const { return fakevlc_play_state(mp); }
	obs_media_state state() const { return obs_source_media_get_state(source); }
};

/* The worker moves to entry `index` as the user's play_playlist_item asks, and it opens. */
void open_entry(Player &p, size_t index)
{
	job j{JOB_PLAY_INDEX};
	j.value = (int64_t)index;
	ASSERT_TRUE(worker_post(p.ctx, std::move(j)));
	ASSERT_TRUE(p.plays_entry((long)index));
	fakevlc_raise(p.mp, libvlc_MediaPlayerOpening);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
}

TEST(Recovery, ErrorMovesOnFromTheWorkerNotFromLibvlcsHandler)
{
	TestHost host(fake_in_process());
	Player p(host, 3, false);
	WorkerGate gate;
	ASSERT_TRUE(gate.close_on(p.ctx));

	p.fail_item();
	EXPECT_EQ(p.calls("libvlc_media_player_stop"), 0u)
	    << "stop called inside libVLC's event handler (deadlocks libVLC 3)";
	EXPECT_EQ(p.moves(), 0u) << "a move made inside libVLC's event handler";

	gate.open();
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	EXPECT_EQ(p.moves(), 1u);
	EXPECT_EQ(p.index(), 1);
	EXPECT_TRUE(p.plays_entry(1));
	EXPECT_EQ(p.play_state(), libvlc_Playing);
}

/* By the time the worker gets to a report, the player may have left the failed item: stopped,
 * playing again, or at another item that opened since. */
TEST(Recovery, StaleReportSkipsNothing)
{
	TestHost host(fake_in_process());
	Player p(host, 3, true);
	struct Case {
		const char *name;
		std::function<void()> meanwhile;
	};
	const Case cases[] = {
	    {"stopped", [&] { fakevlc_set_state(p.mp, libvlc_Stopped); }},
	    {"playing", [&] { fakevlc_set_state(p.mp, libvlc_Playing); }},
	    {"another item opened since",
	     [&] {
		     fakevlc_raise(p.mp, libvlc_MediaPlayerOpening);
		     fakevlc_set_state(p.mp, libvlc_Opening);
	     }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		WorkerGate gate;
		ASSERT_TRUE(gate.close_on(p.ctx));
		p.fail_item();
		c.meanwhile();
		gate.open();
		ASSERT_TRUE(worker_wait_idle(p.ctx));
		EXPECT_EQ(p.moves(), 0u);
		EXPECT_EQ(p.index(), 0);
	}
}

/* A command of the user's carried out before the report came: the report is of the item the
 * command left (or stopped), and moving on now would undo the command. */
struct CommandCase {
	const char *name;
	void (*command)(obs_source_t *);
	size_t moves; /* the command's own */
	long entry;
	int play_state;
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
	*os << c.name;
}

const CommandCase command_cases[] = {
    {"next", obs_source_media_next, 1, 1, libvlc_Playing},
    {"restart", obs_source_media_restart, 1, 0, libvlc_Playing},
    {"stop", obs_source_media_stop, 0, -1, libvlc_Stopped},
};

class ReportAfterACommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ReportAfterACommand, SkipsNothing)
{
	const CommandCase &c = GetParam();
	TestHost host(fake_in_process());
	Player p(host, 3, true);
	fakevlc_raise(p.mp, libvlc_MediaPlayerOpening);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	c.command(p.source);
	ASSERT_TRUE(wait_until([&] { return p.play_state() == c.play_state && p.moves() == c.moves; }, 5));
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	/* The error of the item left, before anything opened since. */
	fakevlc_set_state(p.mp, libvlc_Error);
	fakevlc_raise(p.mp, libvlc_MediaPlayerEncounteredError);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	EXPECT_EQ(p.moves(), c.moves);
	EXPECT_EQ(p.index(), c.entry);
	EXPECT_EQ(p.play_state(), c.play_state);
}

INSTANTIATE_TEST_SUITE_P(Commands, ReportAfterACommand, ::testing::ValuesIn(command_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* libVLC 3.0.24 has the state at Ended by the time the worker looks. */
TEST(Recovery, ErrorSeenAsEndedMovesOnToo)
{
	TestHost host(fake_in_process());
	Player p(host, 3, false);
	p.fail_and_wait(libvlc_Ended);
	EXPECT_EQ(p.moves(), 1u);
	EXPECT_EQ(p.index(), 1);
	EXPECT_TRUE(p.plays_entry(1));
}

TEST(Recovery, ErrorOnTheLastItemWithoutLoopStaysThere)
{
	TestHost host(fake_in_process());
	Player p(host, 2, false);
	std::atomic<int> ended{0};
	signal_handler_t *signals = obs_source_get_signal_handler(p.source);
	auto on_ended = [](void *data, calldata_t *) { static_cast<std::atomic<int> *>(data)->fetch_add(1); };
	signal_handler_connect(signals, "media_ended", on_ended, &ended);
	p.fail_and_wait();
	EXPECT_EQ(p.index(), 1);
	p.item_plays();
	const size_t stops = p.calls("libvlc_media_player_stop");
	p.fail_and_wait();
	EXPECT_EQ(p.moves(), 1u) << "there is no item past the end to move to";
	EXPECT_EQ(p.index(), 1);
	EXPECT_TRUE(p.plays_entry(1));
	EXPECT_EQ(p.calls("libvlc_media_player_stop"), stops) << "the failed item was stopped";
	EXPECT_EQ(p.play_state(), libvlc_Playing) << "nothing stopped or restarted the list";
	EXPECT_EQ(p.state(), OBS_MEDIA_STATE_ENDED) << "the list played out";
	/* As at any end of the list: automation waiting for it hears of it. */
	EXPECT_TRUE(wait_until([&] { return ended > 0; }, 5)) << "the host hears of the end";
	signal_handler_disconnect(signals, "media_ended", on_ended, &ended);
}

/* Every item of a looping playlist fails: each is tried once, then the player stays on the last
 * one instead of wrapping round for ever. */
class AllItemsFail : public ::testing::TestWithParam<size_t> {};

TEST_P(AllItemsFail, LoopStopsAfterOnePass)
{
	TestHost host(fake_in_process());
	size_t n = GetParam();
	Player p(host, n, true);
	for (size_t i = 0; i < 3 * n; i++)
		p.fail_and_wait();
	EXPECT_EQ(p.moves(), n - 1);
	EXPECT_EQ(p.index(), (long)n - 1);
	EXPECT_TRUE(p.plays_entry((long)n - 1));
	EXPECT_EQ(p.state(), OBS_MEDIA_STATE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Items, AllItemsFail, ::testing::Values(1, 2, 3, 7));

/* What starts a new count of errors in a row: an item whose play time moves, and a new playlist;
 * a playlist file that reports Playing and plays nothing itself does not. Each case fails some
 * items, does something, fails more, and checks where the moves got to. */
struct CountCase {
	const char *name;
	size_t entries;
	size_t fails_before;
	size_t moves_before;
	long index_before;
	std::function<void(Player &)> between;
	size_t fails_after;
	size_t moves_after; /* since the start, with any the case makes itself */
	long index_after;
	const char *why;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
	*os << c.name;
}

const CountCase count_cases[] = {
    /* Item 2 plays, then fails later on, as do 0 and 1 after it: a whole pass from item 2. */
    {"an_item_that_plays", 3, 2, 2, 2, [](Player &p) { p.item_plays(); }, 5, 4, 1, "a new pass from item 2"},
    /* A playlist file reports Playing and plays nothing itself: that is no item playing. */
    {"playing_without_play_time", 2, 1, 1, 1,
     [](Player &p) {
	     fakevlc_set_state(p.mp, libvlc_Playing);
	     fakevlc_raise(p.mp, libvlc_MediaPlayerPlaying);
     },
     1, 1, 1, "both entries failed in a row: no wrap round"},
    /* Both items failed: the count is spent, until the new playlist's own errors come. */
    {"a_new_playlist", 2, 2, 1, 1,
     [](Player &p) {
	     OBSDataAutoRelease settings = settings_for(3, true, "other");
	     playlist_source_defaults(settings);
	     playlist_source_update(p.ctx, settings);
	     ASSERT_TRUE(worker_wait_idle(p.ctx));
	     EXPECT_EQ(p.index(), 0);
	     EXPECT_TRUE(p.plays_entry(0));
	     fakevlc_set_state(p.mp, libvlc_Opening);
     },
     /* The new playlist's start is a move too. */
     2, 4, 2, "the new playlist's items were skipped as their own errors came"},
};

class NewErrorCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(NewErrorCount, StartsWhereItShould)
{
	const CountCase &c = GetParam();
	TestHost host(fake_in_process());
	Player p(host, c.entries, true);
	for (size_t i = 0; i < c.fails_before; i++)
		p.fail_and_wait();
	ASSERT_EQ(p.moves(), c.moves_before);
	ASSERT_EQ(p.index(), c.index_before);
	c.between(p);
	for (size_t i = 0; i < c.fails_after; i++)
		p.fail_and_wait();
	EXPECT_EQ(p.moves(), c.moves_after) << c.why;
	EXPECT_EQ(p.index(), c.index_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewErrorCount, ::testing::ValuesIn(count_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* The item that plays is a playlist file naming `mrl` (its input added the item while it played):
 * it ends, and the walk steps into the item, which opens. */
void step_into(Player &p, const char *mrl)
{
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	libvlc_media_t *file = fakevlc_player_media(p.mp);
	ASSERT_NE(file, nullptr);
	/* libVLC adds the file's items to its media again at each opening, after those of the
	 * openings before: the walk steps into this opening's. */
	libvlc_media_t *item = fakevlc_media_add_subitem(file, mrl);
	fakevlc_raise(p.mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	ASSERT_EQ(fakevlc_player_media(p.mp), item) << "the walk did not step into the file";
	fakevlc_raise(p.mp, libvlc_MediaPlayerOpening);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
}

/* A playlist file that names itself: each of its items is the file again, which the walk opens
 * inside itself again and again; nothing fails and nothing plays. `count` levels down. */
void nest(Player &p, uint32_t count)
{
	for (uint32_t i = 0; i < count && !::testing::Test::HasFatalFailure(); i++)
		step_into(p, "/media/self.m3u");
}

/* Items inside a playlist file are not the source's entries: their errors do not spend the count
 * of a pass over the entries, however many there are below the nesting bound. */
TEST(Recovery, ErrorsInsideAPlaylistFileSpendNoPass)
{
	TestHost host(fake_in_process());
	Player p(host, 2, true);
	/* Entry 0 is a playlist file of max_nested_items items. */
	libvlc_media_t *file = fakevlc_player_media(p.mp);
	ASSERT_NE(file, nullptr);
	std::vector<libvlc_media_t *> items;
	for (uint32_t i = 0; i < max_nested_items; i++)
		items.push_back(
		    fakevlc_media_add_subitem(file, ("/media/list.m3u/inner" + std::to_string(i) + ".mkv").c_str()));
	fakevlc_raise(p.mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	ASSERT_EQ(fakevlc_player_media(p.mp), items[0]) << "the walk steps into the file";

	for (uint32_t i = 0; i + 1 < max_nested_items; i++)
		p.fail_and_wait();
	EXPECT_EQ(p.moves(), 64u) << "each failed item inside the file moved on, up to 64";
	EXPECT_EQ(fakevlc_player_media(p.mp), items.back());
	EXPECT_EQ(p.index(), 0) << "the file was left";
	EXPECT_EQ(p.depth(), 1u);
	EXPECT_EQ(p.play_state(), libvlc_Playing);
}

/* A playlist file that names itself nests without end. At the bound the module leaves it: the
 * player stops and goes on with the entry after the file. */
struct NestCase {
	const char *name;
	size_t entries;
	bool loop;
	size_t file_at;   /* the entry that is the playlist file */
	long entry_after; /* where the walk goes on; -1: nothing left, it stops */
};

void PrintTo(const NestCase &c, std::ostream *os)
{
	*os << c.name;
}

const NestCase nest_cases[] = {
    {"goes_on_with_the_entry_after", 3, false, 0, 1},
    {"goes_round_to_the_first_when_looping", 3, true, 2, 0},
    {"stops_at_the_end_without_loop", 3, false, 2, -1},
    {"stops_a_looping_list_of_only_that_file", 1, true, 0, -1},
};

class NestingWithoutEnd : public ::testing::TestWithParam<NestCase> {};

TEST_P(NestingWithoutEnd, IsLeftAtTheBound)
{
	const NestCase &c = GetParam();
	TestHost host(fake_in_process());
	Player p(host, c.entries, c.loop);
	open_entry(p, c.file_at);

	nest(p, max_nested_items - 1);
	ASSERT_FALSE(HasFatalFailure());
	EXPECT_EQ(p.index(), (long)c.file_at) << "left before the bound";
	EXPECT_EQ(p.depth(), max_nested_items - 1);
	EXPECT_EQ(p.play_state(), libvlc_Playing);

	const size_t moves = p.moves();
	nest(p, 1);
	if (c.entry_after >= 0) {
		EXPECT_EQ(p.moves(), moves + 2) << "the step into the file, and the move out of it";
		EXPECT_EQ(p.index(), c.entry_after);
		EXPECT_EQ(p.depth(), 0u);
		EXPECT_TRUE(p.plays_entry(c.entry_after));
		EXPECT_EQ(p.play_state(), libvlc_Playing);
	} else {
		EXPECT_EQ(p.moves(), moves + 1) << "only the step into the file";
		EXPECT_EQ(p.play_state(), libvlc_Stopped) << "the nesting ends";
		EXPECT_EQ(p.depth(), 0u);
		EXPECT_EQ(p.state(), OBS_MEDIA_STATE_ENDED);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, NestingWithoutEnd, ::testing::ValuesIn(nest_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* A playlist file that names itself and something that plays nests a level at each pass, and the
 * count of openings in a row starts again at each: the walk's own depth is bounded. At the bound
 * the file's items are not stepped into, the walk goes on after the top file, and no level or
 * list is kept from the nesting. */
TEST(Recovery, WalkDepthStaysAtTheBound)
{
	TestHost host(fake_in_process());
	Player p(host, 3, false);
	open_entry(p, 0);
	while (p.depth() < 64 && !HasFatalFailure()) {
		step_into(p, "/media/self.m3u");
		p.item_plays();
	}
	ASSERT_EQ(p.depth(), 64u) << "playlist files nest 64 deep at most";
	const int lists = fakevlc_live("media_list");
	fakevlc_media_add_subitem(fakevlc_player_media(p.mp), "/media/self.m3u");
	fakevlc_raise(p.mp, libvlc_MediaPlayerEndReached);
	EXPECT_EQ(p.index(), 1) << "the walk went on after the file";
	EXPECT_EQ(p.depth(), 0u);
	EXPECT_TRUE(p.plays_entry(1));
	EXPECT_LE(fakevlc_live("media_list"), lists) << "the levels' lists were let go";
}

/* The bound counts items in a row: one that plays, or an entry of the playlist that opens, starts
 * the count again. */
TEST(Recovery, NestingCountStartsAgain)
{
	TestHost host(fake_in_process());
	Player p(host, 3, false);
	open_entry(p, 0);
	struct Restart {
		const char *name;
		std::function<void()> act;
	};
	const Restart restarts[] = {
	    {"an item plays", [&] { p.item_plays(); }},
	    {"an entry opens", [&] { open_entry(p, 0); }},
	};
	for (const Restart &r : restarts) {
		SCOPED_TRACE(r.name);
		nest(p, max_nested_items - 1);
		r.act();
		/* Below the bound of the walk's own depth, which an item that plays leaves in place. */
		nest(p, (uint32_t)std::min<size_t>(max_nested_items - 1, 64 - p.depth()));
		ASSERT_FALSE(HasFatalFailure());
		EXPECT_EQ(p.index(), 0) << "the file was left";
		EXPECT_GT(p.depth(), 0u);
		/* The next case starts from a count of 0, at the top of the walk. */
		p.item_plays();
		open_entry(p, 0);
	}
	nest(p, max_nested_items);
	EXPECT_EQ(p.index(), 1) << "the bound still holds";
	EXPECT_TRUE(p.plays_entry(1));
}

/* An item that plays and then stands still, with the real watch and its real limit (10 s plus the
 * default 400 ms of network caching): only a network item that played, and is not paused, moves
 * on as at its end; one that never played counts as failed. */
struct StallCase {
	const char *name;
	const char *folder;
	size_t entries;
	bool loop;
	bool played;    /* its play time moved before it stood still */
	int state;      /* the player's state while it stands still */
	size_t moves;   /* moves made at the limit */
	int play_state; /* what the player was told last */
	/* The documented limit: 10 s, plus the default 400 ms of network caching for a network item
	 * that plays. */
	int64_t limit_us = 10'400'000;
	/* A stream that is the only item that can play: closed at the limit, opened again after the
	 * first wait. */
	bool retries = false;
};

void PrintTo(const StallCase &c, std::ostream *os)
{
	*os << c.name;
}

const char *const url = "http://127.0.0.1:9/";
const StallCase stall_cases[] = {
    {"a_network_item_moves_on", url, 2, false, true, libvlc_Playing, 1, libvlc_Playing},
    {"a_looping_list_of_one_opens_it_again_after_a_wait", url, 1, true, true, libvlc_Playing, 0, libvlc_Stopped,
     10'400'000, true},
    {"at_the_end_of_a_list_it_stops", url, 1, false, true, libvlc_Playing, 0, libvlc_Stopped},
    {"buffering_counts_as_playing", url, 2, false, true, libvlc_Buffering, 1, libvlc_Playing},
    {"one_that_never_played_is_tried_again_after_a_wait", url, 1, true, false, libvlc_Playing, 0, libvlc_Stopped,
     10'400'000, true},
    {"a_paused_item_is_no_stall", url, 2, false, true, libvlc_Paused, 0, libvlc_Playing},
    {"a_local_file_is_no_stall", "/media/", 2, false, true, libvlc_Playing, 0, libvlc_Playing},
    {"an_opening_that_never_ends", "/media/", 2, false, false, libvlc_Opening, 1, libvlc_Playing, 10'000'000},
    {"a_network_opening_that_never_ends", url, 2, false, false, libvlc_Opening, 1, libvlc_Playing, 10'000'000},
};

class Stall : public ::testing::TestWithParam<StallCase> {};

TEST_P(Stall, AtTheLimit)
{
	const StallCase &c = GetParam();
	TestHost host(fake_in_process());
	Player p(host, c.entries, c.loop, c.folder);
	std::atomic<int> ended{0};
	signal_handler_t *signals = obs_source_get_signal_handler(p.source);
	auto on_ended = [](void *data, calldata_t *) { static_cast<std::atomic<int> *>(data)->fetch_add(1); };
	signal_handler_connect(signals, "media_ended", on_ended, &ended);

	/* On the fake's clock: the worker reads it for its deadlines, and a wake-up makes it look. */
	const int64_t t0 = 5'000'000;
	fakevlc_set_clock(t0);
	fakevlc_raise(p.mp, libvlc_MediaPlayerOpening);
	fakevlc_set_state(p.mp, c.state == libvlc_Opening ? libvlc_Opening : libvlc_Playing);
	if (c.played) {
		fakevlc_set_time(p.mp, 1500);
		fakevlc_raise(p.mp, libvlc_MediaPlayerTimeChanged);
	}
	fakevlc_set_state(p.mp, c.state);
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	const int64_t limit_us = c.limit_us;
	fakevlc_set_clock(t0 + limit_us - 1000);
	worker_post(p.ctx, job{JOB_WAKE});
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	EXPECT_EQ(p.moves(), 0u) << "moved before the limit";
	EXPECT_EQ(p.calls("libvlc_media_player_stop"), 0u) << "stopped before the limit";
	fakevlc_set_clock(t0 + limit_us + 1000);
	worker_post(p.ctx, job{JOB_WAKE});
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	EXPECT_EQ(p.moves(), c.moves);
	EXPECT_EQ(p.play_state(), c.play_state);
	if (c.retries) {
		EXPECT_EQ(obs_source_media_get_state(p.source), OBS_MEDIA_STATE_OPENING) << "waiting for the next try";
		fakevlc_set_clock(t0 + limit_us + 1000 + retry_first_wait_us);
		worker_post(p.ctx, job{JOB_WAKE});
		ASSERT_TRUE(worker_wait_idle(p.ctx));
		EXPECT_EQ(p.moves(), c.moves + 1) << "opened again after the first wait";
		EXPECT_EQ(p.play_state(), libvlc_Playing);
		EXPECT_EQ(ended.load(), 0) << "a stream that is tried again did not end";
	} else if (c.play_state == libvlc_Stopped) {
		EXPECT_TRUE(wait_until([&] { return ended > 0; }, 5)) << "the host hears of the end";
	}
	signal_handler_disconnect(signals, "media_ended", on_ended, &ended);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stall, ::testing::ValuesIn(stall_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* Reports about one item raced from several threads: it is skipped once, and the source goes down
 * cleanly afterwards. */
TEST(Recovery, FloodOfErrorsSkipsAtMostOnePass)
{
	TestHost host(fake_in_process());
	const size_t n = 4;
	Player p(host, n, true);
	fakevlc_raise(p.mp, libvlc_MediaPlayerOpening);
	fakevlc_set_state(p.mp, libvlc_Error);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++)
		threads.emplace_back([&] {
			for (int i = 0; i < 2000; i++)
				fakevlc_raise(p.mp, libvlc_MediaPlayerEncounteredError);
		});
	for (auto &t : threads)
		t.join();
	ASSERT_TRUE(worker_wait_idle(p.ctx));
	/* Nothing opened after the move: every later report is of the item it left. */
	EXPECT_EQ(p.moves(), 1u);
	EXPECT_EQ(p.index(), 1);
}

/* A move still queued when the source is destroyed must not restart the stopped player. */
TEST(Recovery, DestroyWithAMoveQueuedMovesNothing)
{
	TestHost host(fake_in_process());
	WorkerGate gate;
	{
		Player p(host, 3, true);
		ASSERT_TRUE(gate.close_on(p.ctx));
		p.fail_item();
		/* Only a stop after this is the teardown's. */
		const size_t stops = p.calls("libvlc_media_player_stop");
		std::atomic<bool> saw_close{false};
		playlist_source *ctx = p.ctx;
		std::thread opener([&] {
			/* The teardown closes the queue, then waits for the job under way. */
			saw_close = wait_until(
			    [&] {
				    std::lock_guard<std::mutex> lock(ctx->queue_mutex);
				    return ctx->queue_closed;
			    },
			    5);
			gate.open();
		});
		p.source = nullptr;
		wait_for_destroy();
		opener.join();
		EXPECT_TRUE(saw_close);
		EXPECT_EQ(p.moves(), 0u) << "a queued move ran on a source going down";
		EXPECT_EQ(p.calls("libvlc_media_player_play"), 0u) << "the player started again";
		EXPECT_GT(p.calls("libvlc_media_player_stop"), stops) << "the teardown stops the player";
	}
}

} // namespace

namespace {

/* A stream that is down, on the fake's clock: the one entry of a looping list, failing at once. */
struct DownStream {
	static constexpr int64_t t0 = 50'000'000;
	Player p;
	int64_t now = t0;
	explicit DownStream(TestHost &host) : p((fakevlc_set_clock(t0), host), 1, true, url) {}
	void at(int64_t us)
	{
		now = us;
		fakevlc_set_clock(us);
		worker_post(p.ctx, job{JOB_WAKE});
		ASSERT_TRUE(worker_wait_idle(p.ctx));
	}
	/* libVLC's picture thread hands the try's first picture over. */
	void picture()
	{
		char chroma[5] = "I420";
		unsigned width = 16, height = 16, pitches[8], lines[8];
		fakevlc_video_format(p.mp, chroma, &width, &height, pitches, lines);
		fakevlc_video_picture(p.mp, 0x40);
		worker_post(p.ctx, job{JOB_WAKE});
		ASSERT_TRUE(worker_wait_idle(p.ctx));
	}
};

} // namespace

/* Each failed try waits twice as long as the one before, up to the longest; the player is stopped
 * in between, and a try whose picture reached the host starts the waits over. */
TEST(Reconnect, WaitsGrowToTheLongestBetweenTries)
{
	TestHost host(fake_in_process());
	DownStream d(host);
	const int64_t waits_s[] = {1, 2, 4, 8, 16, 30, 30};
	for (int64_t wait_s : waits_s) {
		SCOPED_TRACE(wait_s);
		d.p.fail_and_wait();
		const size_t moves = d.p.moves();
		EXPECT_EQ(d.p.play_state(), libvlc_Stopped) << "closed while it waits";
		EXPECT_EQ(obs_source_media_get_state(d.p.source), OBS_MEDIA_STATE_OPENING);
		const int64_t failed_at = d.now;
		d.at(failed_at + wait_s * 1'000'000 - 1000);
		EXPECT_EQ(d.p.moves(), moves) << "tried before its wait ran out";
		d.at(failed_at + wait_s * 1'000'000 + 1000);
		EXPECT_EQ(d.p.moves(), moves + 1) << "opened again once the wait ran out";
		EXPECT_EQ(d.p.play_state(), libvlc_Playing);
		EXPECT_TRUE(d.p.plays_entry(0));
	}
	/* The try plays: its first picture reached the host. */
	fakevlc_raise(d.p.mp, libvlc_MediaPlayerOpening);
	fakevlc_set_state(d.p.mp, libvlc_Playing);
	fakevlc_raise(d.p.mp, libvlc_MediaPlayerPlaying);
	ASSERT_TRUE(worker_wait_idle(d.p.ctx));
	EXPECT_EQ(obs_source_media_get_state(d.p.source), OBS_MEDIA_STATE_OPENING) << "nothing came yet";
	d.picture();
	EXPECT_EQ(obs_source_media_get_state(d.p.source), OBS_MEDIA_STATE_PLAYING);
	fakevlc_raise(d.p.mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(worker_wait_idle(d.p.ctx));
	const size_t moves = d.p.moves();
	EXPECT_EQ(obs_source_media_get_state(d.p.source), OBS_MEDIA_STATE_OPENING) << "the stream ended: down";
	d.at(d.now + 1'000'000 + 1000);
	EXPECT_EQ(d.p.moves(), moves + 1) << "after the first wait again";
}

/* What the user asks for while a stream waits for its next try ends the wait: the try never comes
 * on top of what the command did. */
TEST(Reconnect, ACommandEndsTheWait)
{
	struct Case {
		const char *name;
		std::function<void(Player &)> command;
		obs_media_state state;
		size_t moves; /* made by the command itself */
	};
	const Case cases[] = {
	    {"stop", [](Player &p) { obs_source_media_stop(p.source); }, OBS_MEDIA_STATE_STOPPED, 0},
	    {"next", [](Player &p) { obs_source_media_next(p.source); }, OBS_MEDIA_STATE_OPENING, 1},
	    {"restart", [](Player &p) { obs_source_media_restart(p.source); }, OBS_MEDIA_STATE_OPENING, 1},
	    {"update",
	     [](Player &p) {
		     OBSDataAutoRelease settings = settings_for(2, true, "other", url);
		     playlist_source_defaults(settings);
		     playlist_source_update(p.ctx, settings);
	     },
	     OBS_MEDIA_STATE_OPENING, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		fakevlc_reset();
		TestHost host(fake_in_process());
		DownStream d(host);
		d.p.fail_and_wait();
		const size_t moves = d.p.moves();
		d.at(d.now + 500'000);
		c.command(d.p);
		ASSERT_TRUE(worker_wait_idle(d.p.ctx));
		EXPECT_EQ(d.p.moves(), moves + c.moves);
		EXPECT_EQ(obs_source_media_get_state(d.p.source), c.state);
		d.at(d.now + 2'000'000);
		EXPECT_EQ(d.p.moves(), moves + c.moves) << "a try came after the command";
	}
}
