// SPDX-License-Identifier: GPL-2.0-or-later
/* Playback control against the fake libVLC, in process: the exact libVLC calls and host signals
 * of the visibility and media-control slots, the hotkeys and libVLC's events, all carried out by
 * the source's worker, which walks the playlist on its one media player. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <util/platform.h>

#include "fakevlc.h"
#include "fake_host.h"
#include "source/worker/worker.h"
#include "libvlc/libvlc_binding.h"
#include "source/slots.h"
#include "source/worker/list_state.h"
#include "source/worker/playback.h"
#include "source/settings.h"

namespace {

const char *const transport_functions[] = {
    "libvlc_media_player_play", "libvlc_media_player_pause",     "libvlc_media_player_set_pause",
    "libvlc_media_player_stop", "libvlc_media_player_set_media", "libvlc_media_player_set_time",
};

const char *const host_signals[] = {"media_started", "media_ended",   "media_pause", "media_play",
				    "media_restart", "media_stopped", "media_next",  "media_previous"};

/* "/media/a.mkv" -> "a": how a timeline names the media the player was given. */
std::string short_name(const char *path)
{
	std::string name = path;
	name = name.substr(name.rfind('/') + 1);
	return name.substr(0, name.find('.'));
}

/* One source with a playlist of two items (a, b; loop on), and a timeline that interleaves the
 * media player's transport calls (from the fake's log, without the player's handle; the media
 * named by its file) with the host's media signals as they were sent. */
class Control : public ::testing::Test {
      protected:
	void SetUp() override
	{
		OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv"});
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
		ASSERT_EQ(fakevlc_player_count(), 1u);
		EXPECT_EQ(fakevlc_list_player_count(), 0u) << "the worker walks the playlist itself";
		mp = fakevlc_player(0);
		/* The update create asked for runs on the video thread; let it land first. */
		wait_for_host_update();
		ASSERT_TRUE(worker_wait_idle(ctx));
		ASSERT_EQ(ctx->w.entries.num, 2u);
		EXPECT_EQ(fakevlc_calls("libvlc_media_list_new"), 0u);
		signal_handler_t *sh = obs_source_get_signal_handler(source);
		connections.reserve(std::size(host_signals));
		for (const char *name : host_signals)
			connections.push_back({this, name});
		for (auto &c : connections)
			signal_handler_connect(sh, c.name, on_signal, &c);
		clear_log();
	}

	void TearDown() override
	{
		signal_handler_t *sh = obs_source_get_signal_handler(source);
		for (auto &c : connections)
			signal_handler_disconnect(sh, c.name, on_signal, &c);
	}

	struct Connection {
		Control *self;
		const char *name;
	};

	static void on_signal(void *data, calldata_t *)
	{
		auto *c = static_cast<Connection *>(data);
		std::lock_guard<std::mutex> lock(c->self->mutex);
		c->self->sync_locked();
		c->self->timeline.push_back(std::string("signal ") + c->name);
		c->self->signal_threads.push_back(std::this_thread::get_id());
	}

	/* Forgets the calls and signals so far. */
	void clear_log()
	{
		std::lock_guard<std::mutex> lock(mutex);
		fakevlc_clear_log();
		log_seen = 0;
		timeline.clear();
	}

	/* Appends the transport calls logged since the last look. */
	void sync_locked()
	{
		std::istringstream log(fakevlc_log());
		size_t index = 0;
		for (std::string line; std::getline(log, line); index++) {
			if (index < log_seen)
				continue;
			std::string name = line.substr(0, line.find(' '));
			for (const char *f : transport_functions)
				if (name == f) {
					std::string rest = line.substr(line.find(' ') + 1);
					/* Drop the player's handle: "#3 1" -> " 1". */
					size_t blank = rest.find(' ');
					std::string args = blank == std::string::npos ? "" : rest.substr(blank);
					timeline.push_back(name.substr(strlen("libvlc_media_player_")) + args);
				}
		}
		log_seen = index;
	}

	/* Names a media for the timeline: "set_media #7" reads "set_media x". */
	void name_media(libvlc_media_t *media, const std::string &name)
	{
		std::lock_guard<std::mutex> lock(mutex);
		names["#" + std::to_string(fakevlc_id(media))] = name;
	}

	/* A host thread's control with the worker held: the host's own signal comes first, then the
	 * worker's libVLC calls, so that the timeline does not depend on which thread is quicker. */
	template <typename F> void gated(F act)
	{
		WorkerGate gate;
		ASSERT_TRUE(gate.close_on(ctx));
		act();
		gate.open();
	}

	/* Waits for the worker, then returns the timeline so far and starts a new one. */
	std::vector<std::string> take()
	{
		worker_wait_idle(ctx);
		std::lock_guard<std::mutex> lock(mutex);
		/* The worker is idle: its entries can be read. Names are only added, as a handle's id
		 * is never reused. */
		for (size_t i = 0; i < ctx->w.entries.num; i++)
			names["#" + std::to_string(fakevlc_id(ctx->w.entries.array[i].media))] =
			    short_name(ctx->w.entries.array[i].path);
		sync_locked();
		std::vector<std::string> out;
		for (std::string &step : timeline) {
			if (step.rfind("set_media #", 0) == 0) {
				auto found = names.find(step.substr(strlen("set_media ")));
				if (found != names.end())
					step = "set_media " + found->second;
			}
			/* A stop of a stopped player does nothing: a repeated one is no step of its own. */
			if (step == "stop" && !out.empty() && out.back() == "stop")
				continue;
			out.push_back(step);
		}
		timeline.clear();
		return out;
	}

	/* A new playlist, applied (every update stops the player first) and waited for. */
	void give_playlist(const std::vector<std::string> &items)
	{
		OBSDataAutoRelease settings = playlist_settings(items);
		const size_t stops = fakevlc_calls("libvlc_media_player_stop");
		obs_source_update(source, settings);
		ASSERT_TRUE(wait_until([stops] { return fakevlc_calls("libvlc_media_player_stop") > stops; }, 5));
		ASSERT_TRUE(worker_wait_idle(ctx));
		ASSERT_EQ(ctx->w.entries.num, items.size());
		clear_log();
	}

	/* The user's choice of an entry, carried out; the timeline starts anew. */
	void play_entry(long index)
	{
		calldata_t cd = {};
		calldata_set_int(&cd, "index", index);
		proc_handler_call(obs_source_get_proc_handler(source), "play_playlist_item", &cd);
		EXPECT_TRUE(calldata_bool(&cd, "done")) << index;
		calldata_free(&cd);
		take();
		ASSERT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[index].media);
	}

	/* The entry opened and plays, as libVLC reports it. */
	void playing(long index)
	{
		play_entry(index);
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
		take();
	}

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;
	std::mutex mutex;
	std::vector<std::string> timeline;
	std::map<std::string, std::string> names;
	size_t log_seen = 0;
	std::vector<Connection> connections;
	std::vector<std::thread::id> signal_threads;
};

using Timeline = std::vector<std::string>;

} // namespace

namespace {

/* Puts one picture on the source and waits for the host to take it: the source then reports
 * the picture's size, and 0 x 0 once the picture is cleared. */
void show_picture(obs_source_t *source)
{
	show_test_picture(source);
	ASSERT_TRUE(wait_until([source] { return obs_source_get_width(source) == 8; }, 5));
}

bool picture_cleared(obs_source_t *source)
{
	return obs_source_get_width(source) == 0;
}

struct VisibilityCase {
	const char *name;
	playback_behavior behavior;
	Timeline activate;
	Timeline deactivate;
	bool deactivate_clears; /* the picture */
	obs_media_state after_hide;
	/* The state after the hide and after the show. */
	list_phase hidden;
	list_phase shown;
};

void PrintTo(const VisibilityCase &c, std::ostream *os)
{
	*os << c.name;
}

class Visibility : public Control, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(Visibility, ActsByBehaviour)
{
	const VisibilityCase &c = GetParam();
	playing(0);
	ctx->w.behavior = c.behavior;

	show_picture(source);
	playlist_source_deactivate(ctx);
	EXPECT_EQ(take(), c.deactivate);
	EXPECT_EQ(ctx->w.phase, c.hidden) << phase_name(ctx->w.phase);
	if (c.deactivate_clears) {
		EXPECT_TRUE(wait_until([this] { return picture_cleared(source); }, 5));
	} else {
		EXPECT_FALSE(picture_cleared(source));
	}
	if (c.after_hide != OBS_MEDIA_STATE_NONE) {
		EXPECT_EQ(obs_source_media_get_state(source), c.after_hide);
	}

	playlist_source_activate(ctx);
	EXPECT_EQ(take(), c.activate);
	/* A show after a hide's stop opens an item that plays; one after a pause plays on. */
	EXPECT_EQ(ctx->w.phase, c.shown) << phase_name(ctx->w.phase);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, Visibility,
			 ::testing::Values(
			     /* Hidden, the source stopped: shown, it starts the list over. */
			     VisibilityCase{"stop_restart",
					    BEHAVIOR_STOP_RESTART,
					    {"set_media a", "play"},
					    {"stop"},
					    true,
					    OBS_MEDIA_STATE_STOPPED,
					    list_phase::stopped,
					    list_phase::opening},
			     /* Hiding pauses, never toggles; the show unpauses through the host, which signals it. */
			     VisibilityCase{"pause_unpause",
					    BEHAVIOR_PAUSE_UNPAUSE,
					    {"play", "signal media_play"},
					    {"set_pause 1"},
					    false,
					    OBS_MEDIA_STATE_PAUSED,
					    list_phase::paused,
					    list_phase::playing},
			     VisibilityCase{"always_play",
					    BEHAVIOR_ALWAYS_PLAY,
					    {},
					    {},
					    false,
					    OBS_MEDIA_STATE_NONE,
					    list_phase::playing,
					    list_phase::playing}),
			 [](const auto &info) { return std::string(info.param.name); });

/* The mended pause: a source the user paused stays paused when the host asks for a pause again
 * or hides it under pause-unpause; the toggle would start it. */
TEST_F(Control, PauseRequestsLeaveAPausedSourcePaused)
{
	ctx->w.behavior = BEHAVIOR_PAUSE_UNPAUSE;
	auto play_state = [this] {
		worker_wait_idle(ctx);
		return fakevlc_play_state(mp);
	};
	obs_source_media_play_pause(source, false);
	ASSERT_EQ(play_state(), libvlc_Playing);

	obs_source_media_play_pause(source, true);
	EXPECT_EQ(play_state(), libvlc_Paused);
	obs_source_media_play_pause(source, true);
	EXPECT_EQ(play_state(), libvlc_Paused);
	playlist_source_deactivate(ctx);
	EXPECT_EQ(play_state(), libvlc_Paused);
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_pause"), 0u);

	playlist_source_activate(ctx);
	EXPECT_EQ(play_state(), libvlc_Playing);
}

struct ControlCase {
	const char *name;
	long from; /* the entry that plays first; -1: none yet */
	bool loop;
	void (*act)(obs_source_t *);
	Timeline expected;
	/* The state afterwards: what the next opening does is part of it. */
	list_phase after;
};

void PrintTo(const ControlCase &c, std::ostream *os)
{
	*os << c.name;
}

class MediaControls : public Control, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(MediaControls, MoveThePlayerThroughTheHost)
{
	const ControlCase &c = GetParam();
	if (c.from >= 0)
		play_entry(c.from);
	ctx->w.loop = c.loop;
	gated([&] { c.act(source); });
	EXPECT_EQ(take(), c.expected);
	EXPECT_EQ(ctx->w.phase, c.after) << phase_name(ctx->w.phase);
}

void slot_play(obs_source_t *s)
{
	obs_source_media_play_pause(s, false);
}
void slot_pause(obs_source_t *s)
{
	obs_source_media_play_pause(s, true);
}
void slot_stop(obs_source_t *s)
{
	obs_source_media_stop(s);
}
void slot_next(obs_source_t *s)
{
	obs_source_media_next(s);
}
void slot_previous(obs_source_t *s)
{
	obs_source_media_previous(s);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, MediaControls,
    ::testing::Values(
	ControlCase{"play_before_the_first",
		    -1,
		    true,
		    slot_play,
		    {"signal media_play", "set_media a", "play"},
		    list_phase::opening},
	ControlCase{"play_resumes",
		    0,
		    true,
		    [](obs_source_t *s) {
			    slot_pause(s);
			    slot_play(s);
		    },
		    {"signal media_pause", "signal media_play", "set_pause 1", "play"},
		    list_phase::playing},
	ControlCase{"pause", 0, true, slot_pause, {"signal media_pause", "set_pause 1"}, list_phase::paused},
	ControlCase{"restart",
		    1,
		    true,
		    [](obs_source_t *s) { obs_source_media_restart(s); },
		    {"signal media_restart", "stop", "set_media a", "play"},
		    list_phase::opening},
	/* No item opened yet (libVLC reported none): the next start is not held. */
	ControlCase{"stop", 1, true, slot_stop, {"signal media_stopped", "stop"}, list_phase::stopped},
	/* A stop starts the walk over: the play after it opens the first entry. */
	ControlCase{"play_after_stop",
		    1,
		    true,
		    [](obs_source_t *s) {
			    slot_stop(s);
			    slot_play(s);
		    },
		    {"signal media_stopped", "signal media_play", "stop", "set_media a", "play"},
		    list_phase::opening},
	ControlCase{
	    "next", 0, false, slot_next, {"signal media_next", "stop", "set_media b", "play"}, list_phase::opening},
	ControlCase{"next_before_the_first",
		    -1,
		    false,
		    slot_next,
		    {"signal media_next", "stop", "set_media a", "play"},
		    list_phase::opening},
	ControlCase{"previous",
		    1,
		    false,
		    slot_previous,
		    {"signal media_previous", "stop", "set_media a", "play"},
		    list_phase::opening},
	ControlCase{"next_wraps_in_a_loop",
		    1,
		    true,
		    slot_next,
		    {"signal media_next", "stop", "set_media a", "play"},
		    list_phase::opening},
	ControlCase{"previous_wraps_in_a_loop",
		    0,
		    true,
		    slot_previous,
		    {"signal media_previous", "stop", "set_media b", "play"},
		    list_phase::opening},
	/* No further item: nothing changes. */
	ControlCase{"next_at_end", 1, false, slot_next, {"signal media_next"}, list_phase::opening},
	ControlCase{"previous_at_start", 0, false, slot_previous, {"signal media_previous"}, list_phase::opening},
	ControlCase{"play_playlist_item",
		    0,
		    true,
		    [](obs_source_t *s) {
			    calldata_t cd = {};
			    calldata_set_int(&cd, "index", 1);
			    proc_handler_call(obs_source_get_proc_handler(s), "play_playlist_item", &cd);
			    calldata_free(&cd);
		    },
		    {"stop", "set_media b", "play"},
		    list_phase::opening}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Control, StopClearsThePicture)
{
	show_picture(source);
	obs_source_media_stop(source);
	EXPECT_TRUE(wait_until([this] { return picture_cleared(source); }, 5));
}

const Timeline started = {"signal media_started"};
const Timeline started_and_paused = {"signal media_started", "set_pause 1", "signal media_pause"};

struct BetweenCase {
	const char *name;
	void (*act)(obs_source_t *, playlist_source *, libvlc_media_player_t *);
	bool next_opening_paused;
};

void PrintTo(const BetweenCase &c, std::ostream *os)
{
	*os << c.name;
}

class PlayAndPause : public Control, public ::testing::WithParamInterface<BetweenCase> {};

/* The item a command opens plays; an item the walk reaches by itself afterwards is paused at its
 * start, unless restart, next or previous came in between. After a stop the next start is held
 * too, whatever starts it: a show, or the user's play. A second report of the same opening holds
 * nothing: only a move decides. */
TEST_P(PlayAndPause, PausesOnlyOpeningsAfterTheFirst)
{
	play_entry(0);
	ctx->w.play_and_pause = true;
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), started);

	GetParam().act(source, ctx, mp);
	take();
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), GetParam().next_opening_paused ? started_and_paused : started);
}

INSTANTIATE_TEST_SUITE_P(
    Between, PlayAndPause,
    ::testing::Values(
	BetweenCase{"nothing", [](obs_source_t *, playlist_source *, libvlc_media_player_t *) {}, false},
	/* The walk's own move at the item's end, then the next item opening. */
	BetweenCase{"end_of_item",
		    [](obs_source_t *, playlist_source *ctx, libvlc_media_player_t *mp) {
			    fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
			    worker_wait_idle(ctx);
			    EXPECT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[1].media);
		    },
		    true},
	/* An opening libVLC reports of a stopped player pauses nothing: nothing plays. */
	BetweenCase{"stop",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_stop(s); },
		    false},
	BetweenCase{
	    "play",
	    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_play_pause(s, false); },
	    false},
	BetweenCase{
	    "activate",
	    [](obs_source_t *, playlist_source *ctx, libvlc_media_player_t *) { playlist_source_activate(ctx); },
	    false},
	BetweenCase{"stop_then_activate",
		    [](obs_source_t *s, playlist_source *ctx, libvlc_media_player_t *) {
			    obs_source_media_stop(s);
			    playlist_source_activate(ctx);
		    },
		    true},
	BetweenCase{"stop_then_play",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) {
			    obs_source_media_stop(s);
			    obs_source_media_play_pause(s, false);
		    },
		    true},
	BetweenCase{"stop_then_next",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) {
			    obs_source_media_stop(s);
			    obs_source_media_next(s);
		    },
		    false},
	BetweenCase{"restart",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_restart(s); },
		    false},
	BetweenCase{"next",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_next(s); },
		    false},
	BetweenCase{"previous",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_previous(s); },
		    false},
	BetweenCase{"hidden_under_stop_restart",
		    [](obs_source_t *, playlist_source *ctx, libvlc_media_player_t *) {
			    ctx->w.behavior = BEHAVIOR_STOP_RESTART;
			    playlist_source_deactivate(ctx);
		    },
		    false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Control, WithoutPlayAndPauseOpeningsOnlyReportTheStart)
{
	play_entry(0);
	ctx->w.play_and_pause = false;
	for (int i = 0; i < 3; i++) {
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		EXPECT_EQ(take(), started);
	}
}

/* An opening whose pause is still to be decided when the user moves on: the worker decides in
 * the order the jobs came, so the pause lands on the item that opened, and next then plays the
 * item it reaches. */
TEST_F(Control, PauseDecidedInOrderWithTheUsersNext)
{
	play_entry(0);
	ctx->w.play_and_pause = true;
	/* As after the walk's own move: the opening is held. */
	ctx->w.phase = list_phase::changing_held;
	gated([&] {
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		obs_source_media_next(source);
	});
	worker_wait_idle(ctx);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), (Timeline{"signal media_next", "signal media_started", "set_pause 1", "signal media_pause",
				    "stop", "set_media b", "play", "signal media_started"}));
	EXPECT_EQ(fakevlc_play_state(mp), libvlc_Playing);
}

/* A request that is refused changes nothing: play_playlist_item past the end answers false, and
 * the play-and-pause pause decided before it still comes. */
TEST_F(Control, RefusedPlayPlaylistItemChangesNothing)
{
	play_entry(0);
	ctx->w.play_and_pause = true;
	ctx->w.phase = list_phase::changing_held;
	const size_t moves = fakevlc_calls("libvlc_media_player_set_media");
	gated([&] {
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		for (long long index : {2LL, -1LL, 1LL << 40}) {
			calldata_t cd = {};
			calldata_set_int(&cd, "index", index);
			proc_handler_call(obs_source_get_proc_handler(source), "play_playlist_item", &cd);
			EXPECT_FALSE(calldata_bool(&cd, "done")) << index;
			calldata_free(&cd);
		}
	});
	EXPECT_EQ(take(), started_and_paused);
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), moves);
}

struct EndCase {
	const char *name;
	bool loop;
	/* An item the first entry names, as a playlist file does; nullptr: none. */
	const char *item_of_a;
	Timeline expected;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
	*os << c.name;
}

class EndOfItem : public Control, public ::testing::WithParamInterface<EndCase> {};

/* Two items of a longer list, each ending and the next opening: no end between items clears the
 * picture (a list that goes on never shows empty), and without loop every end is reported before
 * the next item's start, in libVLC's order. An entry that named items (a playlist file) is
 * followed by its items, then by the entry after it. */
TEST_P(EndOfItem, ReportsOnlyWithoutLoopAndNeverBlanksBetweenItems)
{
	give_playlist({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
	const EndCase &c = GetParam();
	ctx->w.loop = c.loop;
	play_entry(0);
	if (c.item_of_a)
		name_media(fakevlc_media_add_subitem(ctx->w.entries.array[0].media, c.item_of_a), c.item_of_a);
	for (int item = 0; item < 2; item++) {
		show_picture(source);
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		worker_wait_idle(ctx);
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		worker_wait_idle(ctx);
		EXPECT_FALSE(picture_cleared(source)) << "item " << item;
	}
	EXPECT_EQ(take(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, EndOfItem,
    ::testing::Values(EndCase{"off",
			      false,
			      nullptr,
			      {"signal media_ended", "stop", "set_media b", "play", "signal media_started",
			       "signal media_ended", "stop", "set_media c", "play", "signal media_started"}},
		      EndCase{"on",
			      true,
			      nullptr,
			      {"stop", "set_media b", "play", "signal media_started", "stop", "set_media c", "play",
			       "signal media_started"}},
		      EndCase{"off_into_a_playlist_file",
			      false,
			      "x",
			      {"signal media_ended", "stop", "set_media x", "play", "signal media_started",
			       "signal media_ended", "stop", "set_media b", "play", "signal media_started"}},
		      EndCase{"on_into_a_playlist_file",
			      true,
			      "x",
			      {"stop", "set_media x", "play", "signal media_started", "stop", "set_media b", "play",
			       "signal media_started"}}),
    [](const auto &info) { return std::string(info.param.name); });

/* The state the host and scripts read is the playlist's: playing across the walk's own item
 * changes, ended only once the last entry of a list that does not loop ended (the player left as
 * it ended), and a query right after a command answers as the command leaves things, before the
 * worker carried it out. */
TEST_F(Control, StateIsThePlaylistsNotTheLastItems)
{
	auto state = [this] {
		worker_wait_idle(ctx);
		return obs_source_media_get_state(source);
	};
	ctx->w.loop = false;
	playlist_source_activate(ctx);
	/* libVLC reports what the play it was given did. */
	worker_wait_idle(ctx);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
	EXPECT_EQ(state(), OBS_MEDIA_STATE_PLAYING);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	EXPECT_EQ(state(), OBS_MEDIA_STATE_PLAYING) << "between items";
	ASSERT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[1].media);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(state(), OBS_MEDIA_STATE_PLAYING) << "the next item opening";
	fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	EXPECT_EQ(state(), OBS_MEDIA_STATE_ENDED) << "the last entry ended";
	EXPECT_EQ(fakevlc_play_state(mp), libvlc_Playing) << "the player is left as it ended";
	EXPECT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[1].media);

	{
		WorkerGate gate;
		ASSERT_TRUE(gate.close_on(ctx));
		obs_source_media_restart(source);
		fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
		obs_source_media_play_pause(source, true);
		EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PAUSED) << "right after pause";
		obs_source_media_stop(source);
		EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_STOPPED) << "right after stop";
	}
	EXPECT_EQ(state(), OBS_MEDIA_STATE_STOPPED) << "an earlier event does not undo the stop";
}

TEST_F(Control, TimesComeFromLibvlcsReports)
{
	for (int64_t ms : {int64_t(0), int64_t(1), int64_t(1999), int64_t(1) << 40}) {
		fakevlc_set_length(mp, ms + 10);
		fakevlc_set_time(mp, ms + 7);
		fakevlc_raise(mp, libvlc_MediaPlayerLengthChanged);
		fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
		worker_wait_idle(ctx);
		EXPECT_EQ(obs_source_media_get_duration(source), ms + 10);
		EXPECT_EQ(obs_source_media_get_time(source), ms + 7) << "not playing: the time stands";
		clear_log();
		obs_source_media_set_time(source, ms);
		EXPECT_EQ(obs_source_media_get_time(source), ms) << "right after the seek";
		worker_wait_idle(ctx);
		EXPECT_EQ(std::string(fakevlc_log()), "libvlc_media_player_set_time #" +
							  std::to_string(fakevlc_id(mp)) + " " + std::to_string(ms) +
							  "\n");
	}
}

/* Host signals run on the module's worker, never on the thread libVLC raised the event on, so a
 * handler that calls next or stop (scripts do) cannot re-enter libVLC from its event thread. */
TEST_F(Control, SignalHandlersCallingNextAndStopRunOffTheEventThread)
{
	give_playlist({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
	ctx->w.loop = false;
	play_entry(0);
	signal_handler_t *sh = obs_source_get_signal_handler(source);
	auto next = [](void *data, calldata_t *) { obs_source_media_next(static_cast<obs_source_t *>(data)); };
	auto stop = [](void *data, calldata_t *) { obs_source_media_stop(static_cast<obs_source_t *>(data)); };
	signal_handler_connect(sh, "media_started", next, source.Get());
	signal_handler_connect(sh, "media_ended", stop, source.Get());

	std::thread::id event_thread;
	/* Both events are queued before the worker looks, as when libVLC raises them in a row. */
	gated([&] {
		std::thread libvlc_thread([&] {
			event_thread = std::this_thread::get_id();
			fakevlc_raise(mp, libvlc_MediaPlayerOpening);
			fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		});
		libvlc_thread.join();
	});
	Timeline t = take();
	signal_handler_disconnect(sh, "media_started", next, source.Get());
	signal_handler_disconnect(sh, "media_ended", stop, source.Get());

	/* The handlers' controls are jobs that run after the event that signalled them; the stop
	 * queued behind the walk's own move at the end and the next makes both moot. */
	EXPECT_EQ(t, (Timeline{"signal media_started", "signal media_next", "signal media_ended",
			       "signal media_stopped", "stop"}));
	ASSERT_FALSE(signal_threads.empty());
	for (auto id : signal_threads)
		EXPECT_NE(id, event_thread);
}

struct HotkeyCase {
	const char *name;
	size_t hotkey;
	obs_media_state state;
	Timeline expected; /* when pressed while shown */
};

void PrintTo(const HotkeyCase &c, std::ostream *os)
{
	*os << c.name;
}

class Hotkeys : public Control, public ::testing::WithParamInterface<HotkeyCase> {};

/* Through the host's hotkey system: a release, or a press while shown nowhere, does nothing. The
 * show opened the first entry. */
list_phase phase_reading(obs_media_state state)
{
	for (int i = 0; i < list_phase_count; i++)
		if (host_state_of((list_phase)i) == state)
			return (list_phase)i;
	return list_phase::opening;
}

TEST_P(Hotkeys, ActOnPressWhileShown)
{
	const HotkeyCase &c = GetParam();
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		ctx->published.state = c.state;
	}
	obs_hotkey_enable_callback_rerouting(true);
	obs_hotkey_id id = ctx->hotkeys[c.hotkey];

	obs_hotkey_trigger_routed_callback(id, true);
	EXPECT_EQ(take(), Timeline{}) << "not shown";

	obs_set_output_source(0, source);
	/* The show plays the first entry. */
	ASSERT_TRUE(wait_until([this] { return fakevlc_play_state(mp) == libvlc_Playing; }, 5));
	take();
	/* The worker is idle: the state is put as it would have left it (a phase that reads it; the
	 * host's buffering has none of its own, and reads as one that is not settled). */
	ctx->w.phase = phase_reading(c.state);
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		ctx->published.state = c.state;
	}
	obs_hotkey_trigger_routed_callback(id, false);
	EXPECT_EQ(take(), Timeline{}) << "release";
	gated([&] { obs_hotkey_trigger_routed_callback(id, true); });
	EXPECT_EQ(take(), c.expected) << "press";
	obs_set_output_source(0, nullptr);
}

std::vector<HotkeyCase> hotkey_cases()
{
	std::vector<HotkeyCase> cases = {
	    {"restart", 1, OBS_MEDIA_STATE_PLAYING, {"signal media_restart", "stop", "set_media a", "play"}},
	    {"stop", 2, OBS_MEDIA_STATE_PLAYING, {"signal media_stopped", "stop"}},
	    {"next", 3, OBS_MEDIA_STATE_PLAYING, {"signal media_next", "stop", "set_media b", "play"}},
	    /* The list loops: before the first is the last. */
	    {"previous", 4, OBS_MEDIA_STATE_PLAYING, {"signal media_previous", "stop", "set_media b", "play"}},
	};
	/* Play/pause toggles only between the two settled states. */
	static const struct {
		const char *name;
		obs_media_state state;
	} states[] = {{"none", OBS_MEDIA_STATE_NONE},           {"opening", OBS_MEDIA_STATE_OPENING},
		      {"buffering", OBS_MEDIA_STATE_BUFFERING}, {"playing", OBS_MEDIA_STATE_PLAYING},
		      {"paused", OBS_MEDIA_STATE_PAUSED},       {"stopped", OBS_MEDIA_STATE_STOPPED},
		      {"ended", OBS_MEDIA_STATE_ENDED},         {"error", OBS_MEDIA_STATE_ERROR}};
	for (const auto &s : states) {
		Timeline expected;
		if (s.state == OBS_MEDIA_STATE_PLAYING)
			expected = {"signal media_pause", "set_pause 1"};
		else if (s.state == OBS_MEDIA_STATE_PAUSED)
			expected = {"signal media_play", "play"};
		cases.push_back({s.name, 0, s.state, expected});
	}
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Hotkeys, ::testing::ValuesIn(hotkey_cases()), [](const auto &info) {
	std::string name = info.param.name;
	return info.param.hotkey == 0 ? "play_pause_while_" + name : name;
});

/* Destroying a source while its worker still has queued work: none of it reaches the host once
 * the teardown began, and nothing touches the freed record (ASan). */
TEST(ControlTeardown, QueuedWorkDiesWithTheSource)
{
	TestHost host(fake_in_process());
	OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv"});
	obs_source_t *source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	libvlc_media_player_t *mp = fakevlc_player(0);
	/* The list is in place, so that every queued next would move the player. */
	wait_for_host_update();
	ASSERT_TRUE(worker_wait_idle(ctx));
	ASSERT_EQ(ctx->w.entries.num, 2u);

	static std::atomic<int> started{0};
	static std::atomic<bool> go{false};
	started = 0;
	go = false;
	signal_handler_connect(
	    obs_source_get_signal_handler(source), "media_started",
	    [](void *, calldata_t *) {
		    /* The first one holds the worker until the teardown is on its way. */
		    if (started++ == 0)
			    wait_until([] { return go.load(); }, 5);
	    },
	    nullptr);
	for (int i = 0; i < 20; i++)
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	for (int i = 0; i < 5; i++)
		obs_source_media_next(source);
	ASSERT_TRUE(wait_until([] { return started.load() == 1; }, 5));
	const size_t moves = fakevlc_calls("libvlc_media_player_set_media");
	std::thread releaser([&] {
		wait_until(
		    [ctx] {
			    std::lock_guard<std::mutex> lock(ctx->queue_mutex);
			    return ctx->queue_closed;
		    },
		    5);
		go = true;
	});
	obs_source_release(source);
	wait_for_destroy();
	releaser.join();
	EXPECT_EQ(started.load(), 1);
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), moves) << "a queued next ran during the teardown";
}

/* The end of the list: the clear waits for the host to render the last picture, as a deadline of
 * the worker. A destroy meanwhile ends the wait and frees nothing it still uses (ASan). */
TEST(ControlTeardown, DestroyDuringTheWaitForTheLastPicture)
{
	TestHost host(fake_in_process());
	OBSDataAutoRelease settings = playlist_settings({"/media/only.mkv"});
	obs_data_set_bool(settings, "loop", false);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	obs_source_t *source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	/* The host applies the settings on its video thread. */
	ASSERT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") > 0; }, 5));
	ASSERT_TRUE(worker_wait_idle(ctx));
	libvlc_media_player_t *mp = fakevlc_player(0);
	ASSERT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[0].media);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	char chroma[5] = "I420";
	unsigned width = 16, height = 16, pitches[8], lines[8];
	fakevlc_video_format(mp, chroma, &width, &height, pitches, lines);
	fakevlc_video_picture(mp, 0x40);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; }, 5));
	ASSERT_TRUE(worker_wait_idle(ctx));
	const uint64_t start = os_gettime_ns();
	obs_source_release(source);
	wait_for_destroy();
	EXPECT_LT(os_gettime_ns() - start, 2'000'000'000u) << "the destroy waited out more than one job";
}

/* Every slot, hotkey, media control and procedure returns while libVLC is stuck inside a stop,
 * a play or a media creation; what they asked for is carried out once libVLC lets go, in order. */
TEST_F(Control, HostThreadsNeverWaitForLibvlc)
{
	const struct {
		const char *function;
		Timeline carried_out; /* the moves, pause and seek, once libVLC let go */
	} stuck_in[] = {
	    /* The restart's own move comes first: the restart was stuck in its stop. Deactivation
	     * under stop/restart stops, which makes the next and previous queued before it moot; the
	     * activation opens the first entry again, then play_playlist_item. */
	    {"libvlc_media_player_stop", {"set_media a", "set_pause 1", "set_time 1234", "set_media a", "set_media a"}},
	    {"libvlc_media_player_play", {"set_pause 1", "set_time 1234", "set_media a", "set_media a"}},
	    /* The new list has one entry; the update leaves it before the first (the source is not
	     * shown). */
	    {"libvlc_media_new_path", {"set_time 1234", "set_media new", "set_media new"}},
	};
	auto commanded = [] {
		return fakevlc_calls("libvlc_media_player_set_media") + fakevlc_calls("libvlc_media_player_set_pause") +
		       fakevlc_calls("libvlc_media_player_set_time");
	};
	for (const auto &stuck : stuck_in) {
		const char *function = stuck.function;
		SCOPED_TRACE(function);
		fakevlc_block(function);
		/* What gets the worker into the blocked call: a restart stops and plays, an update makes
		 * media. */
		if (std::string(function) == "libvlc_media_new_path") {
			OBSDataAutoRelease settings = playlist_settings({"/media/new.mkv"});
			obs_source_update(source, settings);
		} else {
			obs_source_media_restart(source);
		}
		ASSERT_TRUE(wait_until([function] { return fakevlc_blocked(function) > 0; }, 5));
		clear_log();
		const size_t before = commanded();

		obs_source_media_next(source);
		obs_source_media_play_pause(source, true);
		obs_source_media_set_time(source, 1234);
		obs_source_media_previous(source);
		playlist_source_deactivate(ctx);
		playlist_source_activate(ctx);
		(void)obs_source_media_get_state(source);
		(void)obs_source_media_get_time(source);
		(void)obs_source_media_get_duration(source);
		proc_handler_t *ph = obs_source_get_proc_handler(source);
		calldata_t cd = {};
		calldata_set_string(&cd, "tag_id", "title");
		proc_handler_call(ph, "get_metadata", &cd);
		proc_handler_call(ph, "get_playlist_item", &cd);
		calldata_set_int(&cd, "index", 0);
		proc_handler_call(ph, "play_playlist_item", &cd);
		calldata_free(&cd);
		obs_properties_t *props = obs_source_properties(source);
		obs_properties_destroy(props);
		obs_hotkey_enable_callback_rerouting(true);
		for (obs_hotkey_id id : ctx->hotkeys)
			obs_hotkey_trigger_routed_callback(id, true);
		/* All of it returned; nothing reached libVLC yet. */
		EXPECT_EQ(commanded(), before);

		fakevlc_unblock(function);
		Timeline calls;
		for (const std::string &step : take())
			if (step.rfind("set_", 0) == 0)
				calls.push_back(step);
		EXPECT_EQ(calls, stuck.carried_out);
	}
}

struct EndRaceCase {
	const char *name;
	bool loop;
	long from;
	/* Posted before libVLC's end of the item comes in, else right after it. */
	bool command_first;
	void (*command)(obs_source_t *);
	Timeline expected;
	int play_state;
	long entry_after; /* where the walk is; -1: before the first */
	obs_media_state state_after;
};

void PrintTo(const EndRaceCase &c, std::ostream *os)
{
	*os << c.name;
}

class CommandAtTheEnd : public Control, public ::testing::WithParamInterface<EndRaceCase> {};

/* A command and the end of the item, queued together: the worker carries them out in the order
 * they came. The walk's move at the end comes before a command posted after it; an end from
 * before a stop, or of an item a next has left, moves nothing. */
TEST_P(CommandAtTheEnd, CarriedOutInTheOrderTheyCame)
{
	const EndRaceCase &c = GetParam();
	ctx->w.loop = c.loop;
	playing(c.from);
	gated([&] {
		if (c.command_first)
			c.command(source);
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		if (!c.command_first)
			c.command(source);
	});
	EXPECT_EQ(take(), c.expected);
	EXPECT_EQ(fakevlc_play_state(mp), c.play_state);
	EXPECT_EQ(ctx->w.walk.entry, c.entry_after);
	EXPECT_EQ(obs_source_media_get_state(source), c.state_after);
	/* After a stop the walk starts over at the first entry. */
	if (c.entry_after < 0) {
		gated([&] { obs_source_media_play_pause(source, false); });
		EXPECT_EQ(take(), (Timeline{"signal media_play", "set_media a", "play"}));
	}
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CommandAtTheEnd,
    ::testing::Values(EndRaceCase{"stop_after_the_end",
				  true,
				  0,
				  false,
				  slot_stop,
				  /* The stop queued behind the end makes the walk's move moot. */
				  {"signal media_stopped", "stop"},
				  libvlc_Stopped,
				  -1,
				  OBS_MEDIA_STATE_STOPPED},
		      EndRaceCase{"stop_before_the_end",
				  true,
				  0,
				  true,
				  slot_stop,
				  {"signal media_stopped", "stop"},
				  libvlc_Stopped,
				  -1,
				  OBS_MEDIA_STATE_STOPPED},
		      EndRaceCase{"next_after_the_end",
				  true,
				  0,
				  false,
				  slot_next,
				  {"signal media_next", "stop", "set_media b", "play", "stop", "set_media a", "play"},
				  libvlc_Playing,
				  0,
				  OBS_MEDIA_STATE_PLAYING},
		      EndRaceCase{"next_before_the_end",
				  true,
				  0,
				  true,
				  slot_next,
				  {"signal media_next", "stop", "set_media b", "play"},
				  libvlc_Playing,
				  1,
				  OBS_MEDIA_STATE_PLAYING},
		      /* Nothing follows the last item of a list that does not loop: the list played out, the
		       * next finds no further item, and the player stays as it ended. */
		      EndRaceCase{"next_after_the_last_end",
				  false,
				  1,
				  false,
				  slot_next,
				  {"signal media_next", "signal media_ended"},
				  libvlc_Playing,
				  1,
				  OBS_MEDIA_STATE_ENDED}),
    [](const auto &info) { return std::string(info.param.name); });

struct RaceCase {
	const char *name;
	void (*command)(obs_source_t *, playlist_source *);
};

void PrintTo(const RaceCase &c, std::ostream *os)
{
	*os << c.name;
}

class CommandAfterFailure : public Control, public ::testing::WithParamInterface<RaceCase> {};

/* An item fails and libVLC's report of it is still queued when a stop, a hide or an update while
 * hidden comes: the report, carried out in its turn, must not undo the user's command. */
TEST_P(CommandAfterFailure, ReportBeforeTheCommandDoesNotUndoIt)
{
	ctx->w.behavior = BEHAVIOR_STOP_RESTART;
	playlist_source_activate(ctx);
	take();
	ASSERT_EQ(fakevlc_play_state(mp), libvlc_Playing);
	const size_t plays = fakevlc_calls("libvlc_media_player_play");
	const size_t moves = fakevlc_calls("libvlc_media_player_set_media");
	{
		WorkerGate gate;
		ASSERT_TRUE(gate.close_on(ctx));
		GetParam().command(source, ctx);
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_set_state(mp, libvlc_Error);
		fakevlc_raise(mp, libvlc_MediaPlayerEncounteredError);
	}
	take();
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), moves) << "the error moved on";
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_play"), plays);
	EXPECT_NE(fakevlc_play_state(mp), libvlc_Playing);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandAfterFailure,
    ::testing::Values(
	RaceCase{"stop", [](obs_source_t *s, playlist_source *) { obs_source_media_stop(s); }},
	RaceCase{"hide_under_stop_restart",
		 [](obs_source_t *, playlist_source *ctx) { playlist_source_deactivate(ctx); }},
	RaceCase{
	    "update_while_hidden",
	    [](obs_source_t *, playlist_source *ctx) {
		    playlist_source_deactivate(ctx);
		    OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
		    playlist_source_update(ctx, settings);
	    }}),
    [](const auto &info) { return std::string(info.param.name); });

/* Play-and-pause, loop off: a script calls next from "media_ended"; the walk's own move to the
 * following item comes first, and that item's opening is reported only after the next moved on.
 * The item next moved to was reached by the user: it plays; the late opening of the item it left
 * pauses nothing. */
TEST_F(Control, NextFromTheEndHandlerPlaysTheItemItMovedTo)
{
	give_playlist({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
	ctx->w.play_and_pause = true;
	ctx->w.loop = false;
	play_entry(0);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	take();

	auto next = [](void *data, calldata_t *) { obs_source_media_next(static_cast<obs_source_t *>(data)); };
	signal_handler_t *sh = obs_source_get_signal_handler(source);
	signal_handler_connect(sh, "media_ended", next, source.Get());
	/* The walk's move to b is held in its play, where b opens. */
	fakevlc_block("libvlc_media_player_play");
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(wait_until([] { return fakevlc_blocked("libvlc_media_player_play") > 0; }, 5));
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	fakevlc_unblock("libvlc_media_player_play");
	worker_wait_idle(ctx);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	Timeline t = take();
	signal_handler_disconnect(sh, "media_ended", next, source.Get());
	EXPECT_EQ(t, (Timeline{"signal media_ended", "signal media_next", "stop", "set_media b", "play", "stop",
			       "set_media c", "play", "signal media_started", "signal media_started"}));
	EXPECT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[2].media);
	EXPECT_EQ(fakevlc_play_state(mp), libvlc_Playing);
}

/* Under play-and-pause an item the walk reaches by itself, at the end of the one before, pauses;
 * one a command reaches plays. */
TEST_F(Control, ItemChangesDecideByTheirCause)
{
	ctx->w.play_and_pause = true;
	play_entry(0);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	take();

	gated([&] { obs_source_media_next(source); });
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), (Timeline{"signal media_next", "stop", "set_media b", "play", "signal media_started"}))
	    << "reached by next";

	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	worker_wait_idle(ctx);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), (Timeline{"stop", "set_media a", "play", "signal media_started", "set_pause 1",
				    "signal media_pause"}))
	    << "reached by the walk itself";
}

} // namespace
