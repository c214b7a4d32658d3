// SPDX-License-Identifier: GPL-2.0-or-later
/* Playback control against the fake libVLC, in process: the exact libVLC calls and host signals
 * of the visibility and media-control slots, the hotkeys and the two player events. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <util/platform.h>
#include <util/task.h>

#include "fakevlc.h"
#include "fake_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/control.h"
#include "source/playback.h"
#include "source/playlist.h"

namespace {

const char *const transport_functions[] = {
    "libvlc_media_list_player_play", "libvlc_media_list_player_pause", "libvlc_media_list_player_set_pause",
    "libvlc_media_list_player_stop", "libvlc_media_list_player_next",  "libvlc_media_list_player_previous",
};

const char *const host_signals[] = {"media_started", "media_ended",   "media_pause", "media_play",
				    "media_restart", "media_stopped", "media_next",  "media_previous"};

/* One source with its players, and a timeline that interleaves the list player's transport calls
 * (from the fake's log, without the handle) with the host's media signals as they were sent. */
class Control : public ::testing::Test {
      protected:
	void SetUp() override
	{
		source = host.create_source();
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
		ASSERT_EQ(fakevlc_list_player_count(), 1u);
		mp = fakevlc_player(0);
		mlp = fakevlc_list_player(0);
		/* The update create asked for runs on the video thread; let it land first. */
		ASSERT_TRUE(
		    wait_until([] { return fakevlc_calls("libvlc_media_list_player_set_playback_mode") > 0; }, 5));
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

	void clear_log()
	{
		std::lock_guard<std::mutex> lock(mutex);
		fakevlc_clear_log();
		log_seen = 0;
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
					/* Drop the handle: "#3 1" -> "1". */
					size_t blank = rest.find(' ');
					std::string args = blank == std::string::npos ? "" : rest.substr(blank);
					timeline.push_back(name.substr(strlen("libvlc_media_list_player_")) + args);
				}
		}
		log_seen = index;
	}

	/* Waits for the worker, then returns the timeline so far and starts a new one. */
	std::vector<std::string> take()
	{
		os_task_queue_wait(ctx->events);
		std::lock_guard<std::mutex> lock(mutex);
		sync_locked();
		std::vector<std::string> out;
		out.swap(timeline);
		return out;
	}

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;
	libvlc_media_list_player_t *mlp = nullptr;
	std::mutex mutex;
	std::vector<std::string> timeline;
	size_t log_seen = 0;
	std::vector<Connection> connections;
	std::vector<std::thread::id> signal_threads;
};

using Timeline = std::vector<std::string>;

} // namespace

namespace {

/* A playlist of two items, applied and waited for. */
void give_playlist(obs_source_t *source)
{
	OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv"});
	size_t lists = fakevlc_calls("libvlc_media_list_player_set_media_list");
	obs_source_update(source, settings);
	ASSERT_TRUE(
	    wait_until([lists] { return fakevlc_calls("libvlc_media_list_player_set_media_list") > lists; }, 5));
}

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
	bool deactivate_clears; /* the picture and opened_once */
};

void PrintTo(const VisibilityCase &c, std::ostream *os)
{
	*os << c.name;
}

class Visibility : public Control, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(Visibility, ActsByBehaviour)
{
	const VisibilityCase &c = GetParam();
	ctx->behavior = c.behavior;
	ctx->opened_once = true;

	playlist_source_activate(ctx);
	EXPECT_EQ(take(), c.activate);
	EXPECT_TRUE(ctx->opened_once) << "activation leaves opened_once alone";

	show_picture(source);
	playlist_source_deactivate(ctx);
	EXPECT_EQ(take(), c.deactivate);
	EXPECT_EQ(ctx->opened_once, !c.deactivate_clears);
	if (c.deactivate_clears)
		EXPECT_TRUE(wait_until([this] { return picture_cleared(source); }, 5));
	else
		EXPECT_FALSE(picture_cleared(source));
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, Visibility,
    ::testing::Values(
	VisibilityCase{"stop_restart", BEHAVIOR_STOP_RESTART, {"play"}, {"stop"}, true},
	/* Plays twice, the second time through the host; hiding pauses, never toggles. */
	VisibilityCase{
	    "pause_unpause", BEHAVIOR_PAUSE_UNPAUSE, {"play", "play", "signal media_play"}, {"set_pause 1"}, false},
	VisibilityCase{"always_play", BEHAVIOR_ALWAYS_PLAY, {}, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

/* The mended pause: a source the user paused stays paused when the host asks for a pause again
 * or hides it under pause-unpause; the toggle would start it. */
TEST_F(Control, PauseRequestsLeaveAPausedSourcePaused)
{
	give_playlist(source);
	ctx->behavior = BEHAVIOR_PAUSE_UNPAUSE;
	obs_source_media_play_pause(source, false);
	ASSERT_EQ(fakevlc_list_state(mlp), libvlc_Playing);

	obs_source_media_play_pause(source, true);
	EXPECT_EQ(fakevlc_list_state(mlp), libvlc_Paused);
	obs_source_media_play_pause(source, true);
	EXPECT_EQ(fakevlc_list_state(mlp), libvlc_Paused);
	playlist_source_deactivate(ctx);
	EXPECT_EQ(fakevlc_list_state(mlp), libvlc_Paused);
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_pause"), 0u);

	playlist_source_activate(ctx);
	EXPECT_EQ(fakevlc_list_state(mlp), libvlc_Playing);
}

struct ControlCase {
	const char *name;
	void (*act)(obs_source_t *);
	Timeline expected;
	bool opened_once_after; /* from true */
	const char *failing = nullptr;
};

void PrintTo(const ControlCase &c, std::ostream *os)
{
	*os << c.name;
}

class MediaControls : public Control, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(MediaControls, CallTheListPlayerThroughTheHost)
{
	const ControlCase &c = GetParam();
	if (c.failing)
		fakevlc_fail(c.failing, 1);
	ctx->opened_once = true;
	c.act(source);
	EXPECT_EQ(take(), c.expected);
	EXPECT_EQ(ctx->opened_once, c.opened_once_after);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, MediaControls,
    ::testing::Values(
	ControlCase{"play",
		    [](obs_source_t *s) { obs_source_media_play_pause(s, false); },
		    {"play", "signal media_play"},
		    true},
	ControlCase{"pause",
		    [](obs_source_t *s) { obs_source_media_play_pause(s, true); },
		    {"set_pause 1", "signal media_pause"},
		    true},
	ControlCase{"restart",
		    [](obs_source_t *s) { obs_source_media_restart(s); },
		    {"stop", "play", "signal media_restart"},
		    false},
	ControlCase{"stop", [](obs_source_t *s) { obs_source_media_stop(s); }, {"stop", "signal media_stopped"}, true},
	ControlCase{"next", [](obs_source_t *s) { obs_source_media_next(s); }, {"next", "signal media_next"}, false},
	ControlCase{"previous",
		    [](obs_source_t *s) { obs_source_media_previous(s); },
		    {"previous", "signal media_previous"},
		    false},
	/* No further item: libVLC refuses, opened_once is cleared all the same. */
	ControlCase{"next_at_end",
		    [](obs_source_t *s) { obs_source_media_next(s); },
		    {"next", "signal media_next"},
		    false,
		    "libvlc_media_list_player_next"},
	ControlCase{"previous_at_start",
		    [](obs_source_t *s) { obs_source_media_previous(s); },
		    {"previous", "signal media_previous"},
		    false,
		    "libvlc_media_list_player_previous"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Control, StopClearsThePicture)
{
	show_picture(source);
	obs_source_media_stop(source);
	EXPECT_TRUE(wait_until([this] { return picture_cleared(source); }, 5));
}

const Timeline started = {"signal media_started"};
const Timeline started_and_paused = {"signal media_started", "set_pause 1", "signal media_pause", "set_pause 1"};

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

/* The first opening after opened_once was cleared plays; the next one is paused at its start,
 * unless restart, next or previous came in between. */
TEST_P(PlayAndPause, PausesOnlyOpeningsAfterTheFirst)
{
	ctx->play_and_pause = true;
	ctx->opened_once = false;
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), started);
	EXPECT_TRUE(ctx->opened_once);

	GetParam().act(source, ctx, mp);
	take();
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), GetParam().next_opening_paused ? started_and_paused : started);
	EXPECT_TRUE(ctx->opened_once);
}

INSTANTIATE_TEST_SUITE_P(
    Between, PlayAndPause,
    ::testing::Values(
	BetweenCase{"list_moves_on", [](obs_source_t *, playlist_source *, libvlc_media_player_t *) {}, true},
	BetweenCase{"end_of_item",
		    [](obs_source_t *, playlist_source *, libvlc_media_player_t *mp) {
			    fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		    },
		    true},
	BetweenCase{"stop",
		    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_stop(s); },
		    true},
	BetweenCase{
	    "play",
	    [](obs_source_t *s, playlist_source *, libvlc_media_player_t *) { obs_source_media_play_pause(s, false); },
	    true},
	BetweenCase{
	    "activate",
	    [](obs_source_t *, playlist_source *ctx, libvlc_media_player_t *) { playlist_source_activate(ctx); }, true},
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
			    ctx->behavior = BEHAVIOR_STOP_RESTART;
			    playlist_source_deactivate(ctx);
		    },
		    false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Control, WithoutPlayAndPauseOpeningsOnlyReportTheStart)
{
	ctx->play_and_pause = false;
	for (int i = 0; i < 3; i++) {
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		EXPECT_EQ(take(), started);
		EXPECT_TRUE(ctx->opened_once);
	}
}

/* A pause queued for one opening is dropped when the user moved on before the worker got to it:
 * it must not pause the item that next started. */
TEST_F(Control, QueuedPauseDoesNotLandOnTheItemNextStarted)
{
	ctx->play_and_pause = true;
	ctx->opened_once = true;
	/* Hold the worker so that the pause is still queued when next comes. */
	std::atomic<bool> release{false};
	os_task_queue_queue_task(
	    ctx->events,
	    [](void *flag) { wait_until([flag] { return static_cast<std::atomic<bool> *>(flag)->load(); }, 5); },
	    &release);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	obs_source_media_next(source);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	release = true;
	EXPECT_EQ(take(), (Timeline{"next", "signal media_next", "signal media_started", "signal media_started"}));
}

struct EndCase {
	const char *name;
	bool loop;
	bool clears; /* the picture at once, before the next item's pictures */
	Timeline expected;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
	*os << c.name;
}

class EndOfItem : public Control, public ::testing::WithParamInterface<EndCase> {};

/* Two items, each ending and the next opening: without loop every end clears the picture and is
 * reported before the next item's start, in libVLC's order; with loop an end changes nothing. */
TEST_P(EndOfItem, ClearsAndReportsOnlyWithoutLoop)
{
	const EndCase &c = GetParam();
	ctx->loop = c.loop;
	for (int item = 0; item < 2; item++) {
		show_picture(source);
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		EXPECT_EQ(picture_cleared(source), c.clears) << "item " << item;
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	}
	EXPECT_EQ(take(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Loop, EndOfItem,
			 ::testing::Values(EndCase{"off",
						   false,
						   true,
						   {"signal media_ended", "signal media_started", "signal media_ended",
						    "signal media_started"}},
					   EndCase{
					       "on", true, false, {"signal media_started", "signal media_started"}}),
			 [](const auto &info) { return std::string(info.param.name); });

TEST_F(Control, StateMapIncludingValuesOutsideIt)
{
	const std::pair<int, obs_media_state> cases[] = {
	    {libvlc_NothingSpecial, OBS_MEDIA_STATE_NONE},
	    {libvlc_Opening, OBS_MEDIA_STATE_OPENING},
	    {libvlc_Buffering, OBS_MEDIA_STATE_BUFFERING},
	    {libvlc_Playing, OBS_MEDIA_STATE_PLAYING},
	    {libvlc_Paused, OBS_MEDIA_STATE_PAUSED},
	    {libvlc_Stopped, OBS_MEDIA_STATE_STOPPED},
	    {libvlc_Ended, OBS_MEDIA_STATE_ENDED},
	    {libvlc_Error, OBS_MEDIA_STATE_ERROR},
	    {8, OBS_MEDIA_STATE_NONE},
	    {-1, OBS_MEDIA_STATE_NONE},
	    {1 << 30, OBS_MEDIA_STATE_NONE},
	};
	for (auto [vlc_state, expected] : cases) {
		fakevlc_set_state(mp, vlc_state);
		EXPECT_EQ(obs_source_media_get_state(source), expected) << "libVLC state " << vlc_state;
	}
}

TEST_F(Control, TimesPassUnchanged)
{
	for (int64_t ms : {int64_t(-1), int64_t(0), int64_t(1), int64_t(1999), int64_t(1) << 40}) {
		fakevlc_set_length(mp, ms);
		fakevlc_set_time(mp, ms + 7);
		EXPECT_EQ(obs_source_media_get_duration(source), ms);
		EXPECT_EQ(obs_source_media_get_time(source), ms + 7);
		clear_log();
		obs_source_media_set_time(source, ms);
		EXPECT_EQ(std::string(fakevlc_log()), "libvlc_media_player_set_time #" +
							  std::to_string(fakevlc_id(mp)) + " " + std::to_string(ms) +
							  "\n");
	}
}

/* Host signals run on the module's worker, never on the thread libVLC raised the event on, so a
 * handler that calls next or stop (scripts do) cannot re-enter libVLC from its event thread. */
TEST_F(Control, SignalHandlersCallingNextAndStopRunOffTheEventThread)
{
	ctx->loop = false;
	signal_handler_t *sh = obs_source_get_signal_handler(source);
	auto next = [](void *data, calldata_t *) { obs_source_media_next(static_cast<obs_source_t *>(data)); };
	auto stop = [](void *data, calldata_t *) { obs_source_media_stop(static_cast<obs_source_t *>(data)); };
	signal_handler_connect(sh, "media_started", next, source.Get());
	signal_handler_connect(sh, "media_ended", stop, source.Get());

	std::thread::id event_thread;
	std::thread libvlc_thread([&] {
		event_thread = std::this_thread::get_id();
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	});
	libvlc_thread.join();
	Timeline t = take();
	signal_handler_disconnect(sh, "media_started", next, source.Get());
	signal_handler_disconnect(sh, "media_ended", stop, source.Get());

	EXPECT_EQ(t, (Timeline{"signal media_started", "next", "signal media_next", "signal media_ended", "stop",
			       "signal media_stopped"}));
	for (auto id : signal_threads)
		EXPECT_NE(id, event_thread);
}

struct HotkeyCase {
	const char *name;
	obs_hotkey_id playlist_source::*id;
	int vlc_state;
	Timeline expected; /* when pressed while shown */
};

void PrintTo(const HotkeyCase &c, std::ostream *os)
{
	*os << c.name;
}

class Hotkeys : public Control, public ::testing::WithParamInterface<HotkeyCase> {};

/* Through the host's hotkey system: a release, or a press while shown nowhere, does nothing. */
TEST_P(Hotkeys, ActOnPressWhileShown)
{
	const HotkeyCase &c = GetParam();
	fakevlc_set_state(mp, c.vlc_state);
	obs_hotkey_enable_callback_rerouting(true);
	obs_hotkey_id id = ctx->*c.id;

	obs_hotkey_trigger_routed_callback(id, true);
	EXPECT_EQ(take(), Timeline{}) << "not shown";

	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([this] { return obs_source_showing(source); }, 5));
	take();
	obs_hotkey_trigger_routed_callback(id, false);
	EXPECT_EQ(take(), Timeline{}) << "release";
	obs_hotkey_trigger_routed_callback(id, true);
	EXPECT_EQ(take(), c.expected) << "press";
	obs_set_output_source(0, nullptr);
}

std::vector<HotkeyCase> hotkey_cases()
{
	std::vector<HotkeyCase> cases = {
	    {"restart", &playlist_source::restart_hotkey, libvlc_Playing, {"stop", "play", "signal media_restart"}},
	    {"stop", &playlist_source::stop_hotkey, libvlc_Playing, {"stop", "signal media_stopped"}},
	    {"next", &playlist_source::playlist_next_hotkey, libvlc_Playing, {"next", "signal media_next"}},
	    {"previous", &playlist_source::playlist_prev_hotkey, libvlc_Playing, {"previous", "signal media_previous"}},
	};
	/* Play/pause toggles only between the two settled states. */
	static const char *const names[] = {"none",    "opening", "buffering", "playing", "paused",
					    "stopped", "ended",   "error",     "outside"};
	for (int state = 0; state <= 8; state++) {
		Timeline expected;
		if (state == libvlc_Playing)
			expected = {"set_pause 1", "signal media_pause"};
		else if (state == libvlc_Paused)
			expected = {"play", "signal media_play"};
		cases.push_back({names[state], &playlist_source::play_pause_hotkey, state, expected});
	}
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Hotkeys, ::testing::ValuesIn(hotkey_cases()), [](const auto &info) {
	std::string name = info.param.name;
	return info.param.id == &playlist_source::play_pause_hotkey ? "play_pause_while_" + name : name;
});

/* What this libobs does with a task queue being destroyed: every task queued before runs, and
 * destroy returns only after the last; the teardown relies on both (queued tasks see closing). */
TEST(TaskQueue, DestroyRunsQueuedTasksAndJoins)
{
	os_task_queue_t *queue = os_task_queue_create();
	ASSERT_NE(queue, nullptr);
	static std::atomic<int> ran{0};
	ran = 0;
	os_task_queue_queue_task(
	    queue, [](void *) { std::this_thread::sleep_for(std::chrono::milliseconds(100)), ran++; }, nullptr);
	for (int i = 0; i < 5; i++)
		os_task_queue_queue_task(
		    queue, [](void *) { ran++; }, nullptr);
	os_task_queue_destroy(queue);
	EXPECT_EQ(ran.load(), 6);
}

/* Destroying a source while its worker still holds queued notifications: none of them reaches
 * the host once the teardown began, and nothing touches the freed record (ASan). */
TEST(ControlTeardown, QueuedNotificationsDieWithTheSource)
{
	TestHost host(fake_in_process());
	obs_source_t *source = host.create_source();
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	libvlc_media_player_t *mp = fakevlc_player(0);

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
	ASSERT_TRUE(wait_until([] { return started.load() == 1; }, 5));
	std::thread releaser([&] {
		wait_until([ctx] { return ctx->closing.load(); }, 5);
		go = true;
	});
	obs_source_release(source);
	obs_wait_for_destroy_queue();
	releaser.join();
	EXPECT_EQ(started.load(), 1);
}

} // namespace

namespace {

/* The list player moves on by itself from the end-of-item event, taking its own handler off the
 * media player meanwhile; a stop or move that comes in between aborts libVLC. Such calls wait
 * until the next item opened (or the list player says it moved), and never for long. */
TEST_F(Control, StopWaitsForTheListPlayersOwnMoveAtTheEndOfAnItem)
{
	const size_t stops = fakevlc_calls("libvlc_media_list_player_stop");
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	std::atomic<bool> done{false};
	std::thread stopper([&] {
		obs_source_media_stop(source);
		done = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(done.load()) << "the stop went in while the list player was moving on";
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_stop"), stops);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	stopper.join();
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_stop"), stops + 1);

	/* Nothing follows the end (the last item of a list that does not loop): the wait is bounded by
	 * the module's limit, counted from the end, and that limit keeps a user's command prompt. */
	const auto limit = std::chrono::nanoseconds(CONTROL_ADVANCE_LIMIT_NS);
	EXPECT_LE(limit, std::chrono::seconds(1)) << "a stop or next during the move waits too long";
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	auto start = std::chrono::steady_clock::now();
	obs_source_media_next(source);
	auto waited = std::chrono::steady_clock::now() - start;
	EXPECT_GE(waited, limit - std::chrono::milliseconds(50)) << "gave up before its limit";
	EXPECT_LT(waited, limit + std::chrono::milliseconds(400));
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_next"), 1u);

	/* Without an end under way nothing waits. */
	start = std::chrono::steady_clock::now();
	obs_source_media_previous(source);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

/* The end of an item with pictures holds libVLC's thread while the host takes its last pictures,
 * and the list player's move cannot end before that thread is let go: the wait for the move is
 * timed from the handler's return, not from the end. */
TEST_F(Control, TheWaitForTheMoveCountsFromTheEndHandlersReturn)
{
	ctx->loop = false;
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	ASSERT_GT(ctx->openings.load(), 0u);
	ctx->bridge.video_format_item = ctx->openings.load();
	const size_t stops = fakevlc_calls("libvlc_media_list_player_stop");
	const auto start = std::chrono::steady_clock::now();
	std::thread end([&] { fakevlc_raise(mp, libvlc_MediaPlayerEndReached); });
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	std::atomic<bool> done{false};
	std::thread stopper([&] {
		obs_source_media_stop(source);
		done = true;
	});
	end.join();
	const auto held = std::chrono::steady_clock::now() - start;
	EXPECT_GE(held, std::chrono::milliseconds(300)) << "the end handler did not wait for the host's pictures";

	std::this_thread::sleep_for(std::chrono::nanoseconds(CONTROL_ADVANCE_LIMIT_NS) / 2);
	EXPECT_FALSE(done.load()) << "the stop went in while the list player could still be moving on";
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_stop"), stops);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	stopper.join();
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_stop"), stops + 1);
}

} // namespace

namespace {

/* Holds the context's worker until it goes out of scope, so that a command can land while work is
 * queued; it lets the worker go and waits until the holding task is over. */
struct HeldWorker {
	std::atomic<bool> entered{false}, open{false}, left{false};
	explicit HeldWorker(os_task_queue_t *queue)
	{
		os_task_queue_queue_task(
		    queue,
		    [](void *data) {
			    auto *self = static_cast<HeldWorker *>(data);
			    self->entered = true;
			    wait_until([self] { return self->open.load(); }, 10);
			    self->left = true;
		    },
		    this);
		EXPECT_TRUE(wait_until([this] { return entered.load(); }, 5));
	}
	~HeldWorker()
	{
		open = true;
		if (entered)
			wait_until([this] { return left.load(); }, 10);
	}
};

struct RaceCase {
	const char *name;
	void (*command)(obs_source_t *, playlist_source *);
};

void PrintTo(const RaceCase &c, std::ostream *os)
{
	*os << c.name;
}

class CommandAfterFailure : public Control, public ::testing::WithParamInterface<RaceCase> {};

/* An item fails and its move on is queued; a stop, a hide or an update while hidden comes before
 * the worker gets to it. The move must not undo the user's command by playing again. */
TEST_P(CommandAfterFailure, QueuedMoveIsDropped)
{
	give_playlist(source);
	wait_for_host_update();
	ctx->behavior = BEHAVIOR_STOP_RESTART;
	playlist_source_activate(ctx);
	ASSERT_EQ(fakevlc_list_state(mlp), libvlc_Playing);
	const size_t plays = fakevlc_calls("libvlc_media_list_player_play");
	{
		HeldWorker held(ctx->events);
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_set_state(mp, libvlc_Error);
		fakevlc_raise(mp, libvlc_MediaPlayerEncounteredError);
		GetParam().command(source, ctx);
	}
	take();
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_next"), 0u);
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_play"), plays);
	EXPECT_NE(fakevlc_list_state(mlp), libvlc_Playing);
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

/* Play-and-pause, loop off: a script calls next from "media_ended" while the list player's own
 * opening of the following item lands during next's wait for that move. The item next moved to
 * was reached by the user: it plays; the own item's pause, queued before next, is dropped. */
TEST_F(Control, NextFromTheEndHandlerPlaysTheItemItMovedTo)
{
	give_playlist(source);
	wait_for_host_update();
	ctx->play_and_pause = true;
	ctx->loop = false;
	obs_source_media_play_pause(source, false);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	take();

	static std::atomic<bool> in_handler;
	in_handler = false;
	auto next = [](void *data, calldata_t *) {
		in_handler = true;
		obs_source_media_next(static_cast<obs_source_t *>(data));
	};
	signal_handler_t *sh = obs_source_get_signal_handler(source);
	signal_handler_connect(sh, "media_ended", next, source.Get());
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(wait_until([] { return in_handler.load(); }, 5));
	/* The host runs next on its video thread, where it then waits, holding the control lock, for
	 * the list player's own move, which ends with its own item's opening. */
	ASSERT_TRUE(wait_until(
	    [&] {
		    if (!ctx->control.try_lock())
			    return true;
		    ctx->control.unlock();
		    return false;
	    },
	    5));
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_next"), 0u) << "next went in during the move";
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	ASSERT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_list_player_next") == 1; }, 5));
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	Timeline t = take();
	signal_handler_disconnect(sh, "media_ended", next, source.Get());
	EXPECT_EQ(t, (Timeline{"signal media_ended", "next", "signal media_next", "signal media_started",
			       "signal media_started"}));
	EXPECT_EQ(fakevlc_list_state(mlp), libvlc_Playing);
}

/* An item the list player reaches by itself, announced on its own thread, pauses under
 * play-and-pause even when a command cleared opened_once just before; one a command reaches plays. */
TEST_F(Control, ItemChangesDecideByTheirCause)
{
	give_playlist(source);
	wait_for_host_update();
	ctx->play_and_pause = true;
	obs_source_media_play_pause(source, false);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	take();

	obs_source_media_next(source);
	fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	EXPECT_EQ(take(), (Timeline{"next", "signal media_next", "signal media_started"})) << "reached by next";

	ctx->opened_once = false;
	std::thread list_player([this] {
		fakevlc_set_media(mp, fakevlc_list_item(fakevlc_list_of(mlp), 0));
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
	});
	list_player.join();
	EXPECT_EQ(take(), started_and_paused) << "reached by the list player itself";
	fakevlc_set_media(mp, nullptr);
}

} // namespace
