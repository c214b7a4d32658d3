// SPDX-License-Identifier: GPL-2.0-or-later
/* The order of host requests and libVLC's reports, against the fake libVLC, in process: the
 * worker is the one writer of what queries read, the host's requests read at once as they leave
 * things, and a source whose libVLC never returns from a stop holds nothing of the host's. */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <util/platform.h>

#include "fakevlc.h"
#include "fake_host.h"
#include "source/slots.h"
#include "source/worker/list_state.h"
#include "source/worker/playback.h"
#include "source/worker/resume.h"
#include "source/worker/worker.h"

namespace {

/* A shown-or-not-shown source that plays as soon as its list is in (always_play), loop off, with
 * the entries a, b, c; the worker can be held (gated) so that requests and reports queue up. */
class Orders : public ::testing::Test {
      protected:
	void SetUp() override
	{
		OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
		obs_data_set_string(settings, "playback_behavior", "always_play");
		obs_data_set_bool(settings, "loop", false);
		ctx = create_playing(host, settings, &source);
		ASSERT_FALSE(HasFailure());
		mp = player_at_hand(ctx).player;
	}
	void TearDown() override
	{
		source = nullptr;
		wait_for_destroy();
	}

	template <typename F> void gated(F act)
	{
		WorkerGate gate;
		ASSERT_TRUE(gate.close_on(ctx));
		act();
		gate.open();
		ASSERT_TRUE(worker_wait_idle(ctx));
	}
	/* The user plays the entry, and libVLC reports that it opens and plays. */
	void opens(long index)
	{
		calldata_t cd = {};
		calldata_set_int(&cd, "index", index);
		proc_handler_call(obs_source_get_proc_handler(source), "play_playlist_item", &cd);
		calldata_free(&cd);
		ASSERT_TRUE(worker_wait_idle(ctx));
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
	}
	/* ... and the worker carried that out. */
	void plays(long index)
	{
		opens(index);
		ASSERT_TRUE(worker_wait_idle(ctx));
		ASSERT_EQ(state(), OBS_MEDIA_STATE_PLAYING);
		ASSERT_EQ(position(), index);
	}
	obs_media_state state() { return obs_source_media_get_state(source); }
	long position()
	{
		calldata_t cd = {};
		proc_handler_call(obs_source_get_proc_handler(source), "get_playlist_item", &cd);
		long long index = -2;
		calldata_get_int(&cd, "index", &index);
		calldata_free(&cd);
		return (long)index;
	}
	libvlc_media_t *entry(size_t i) { return ctx->w.entries.array[i].media; }

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;
};

/* The last item's end was queued before the user's pause: the list played out, and stays ended
 * (a pause of nothing changes nothing); a play then starts it over from its first entry. */
TEST_F(Orders, AnEndQueuedBeforeAPauseEndsTheList)
{
	plays(2);
	gated([&] {
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		obs_source_media_play_pause(source, true);
		EXPECT_EQ(state(), OBS_MEDIA_STATE_PAUSED) << "the pause reads at once";
	});
	EXPECT_EQ(state(), OBS_MEDIA_STATE_ENDED);
	const size_t moves = fakevlc_calls("libvlc_media_player_set_media");
	obs_source_media_play_pause(source, false);
	EXPECT_EQ(state(), OBS_MEDIA_STATE_OPENING) << "the play reads at once";
	ASSERT_TRUE(worker_wait_idle(ctx));
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), moves + 1);
	EXPECT_EQ(fakevlc_player_media(mp), entry(0)) << "the list starts over";
	EXPECT_EQ(position(), 0);
}

/* Requests and reports queued together, each a row: what the queries read while the worker is
 * held, and once it carried everything out. */
struct QueuedCase {
	const char *name;
	long from;
	void (*queue)(obs_source_t *, libvlc_media_player_t *);
	obs_media_state state_at_once;
	long position_at_once;
	obs_media_state state_after;
	long position_after;
	long media_after; /* the entry the player holds; -1: as before */
};

void PrintTo(const QueuedCase &c, std::ostream *os)
{
	*os << c.name;
}

const QueuedCase queued_cases[] = {
    /* The stop makes the next queued before it moot: the position never moves under a stop. */
    {"next_then_stop", 0,
     [](obs_source_t *s, libvlc_media_player_t *) {
	     obs_source_media_next(s);
	     obs_source_media_stop(s);
     },
     OBS_MEDIA_STATE_STOPPED, 0, OBS_MEDIA_STATE_STOPPED, 0, 0},
    /* The end's own move too. */
    {"end_then_stop", 0,
     [](obs_source_t *s, libvlc_media_player_t *mp) {
	     fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	     obs_source_media_stop(s);
     },
     OBS_MEDIA_STATE_STOPPED, 0, OBS_MEDIA_STATE_STOPPED, 0, 0},
    /* A restart reads the first entry from the first reading on. */
    {"restart", 2, [](obs_source_t *s, libvlc_media_player_t *) { obs_source_media_restart(s); },
     OBS_MEDIA_STATE_OPENING, 0, OBS_MEDIA_STATE_OPENING, 0, 0},
    /* libVLC's report of the item playing, raised before the worker's pause: the pause stands. */
    {"pause_then_an_earlier_playing", 1,
     [](obs_source_t *s, libvlc_media_player_t *mp) {
	     obs_source_media_play_pause(s, true);
	     fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
     },
     OBS_MEDIA_STATE_PAUSED, 1, OBS_MEDIA_STATE_PAUSED, 1, -1},
    /* The report of the item that played before the restart says nothing of the new one. */
    {"restart_then_an_earlier_playing", 1,
     [](obs_source_t *s, libvlc_media_player_t *mp) {
	     obs_source_media_restart(s);
	     fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
     },
     OBS_MEDIA_STATE_OPENING, 0, OBS_MEDIA_STATE_OPENING, 0, 0},
    {"play_playlist_item", 0,
     [](obs_source_t *s, libvlc_media_player_t *) {
	     calldata_t cd = {};
	     calldata_set_int(&cd, "index", 2);
	     proc_handler_call(obs_source_get_proc_handler(s), "play_playlist_item", &cd);
	     calldata_free(&cd);
     },
     OBS_MEDIA_STATE_PLAYING, 2, OBS_MEDIA_STATE_PLAYING, 2, 2},
};

class Queued : public Orders, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(Queued, ReadAtOnceAsTheyLeaveThings)
{
	const QueuedCase &c = GetParam();
	plays(c.from);
	libvlc_media_t *before = fakevlc_player_media(mp);
	gated([&] {
		c.queue(source, mp);
		EXPECT_EQ(state(), c.state_at_once);
		EXPECT_EQ(position(), c.position_at_once);
	});
	EXPECT_EQ(state(), c.state_after);
	EXPECT_EQ(position(), c.position_after);
	EXPECT_EQ(fakevlc_player_media(mp), c.media_after < 0 ? before : entry((size_t)c.media_after));
}

INSTANTIATE_TEST_SUITE_P(Orders, Queued, ::testing::ValuesIn(queued_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* The play time holds still while paused, where the pause found it, though libVLC then reports
 * less; it goes on from there after the resume, and a report behind the reading never takes it
 * back while playing. */
TEST_F(Orders, TimeHoldsStillWhilePausedAndNeverGoesBack)
{
	plays(0);
	auto report = [&](int64_t ms) {
		fakevlc_set_time(mp, ms);
		fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
		ASSERT_TRUE(worker_wait_idle(ctx));
	};
	fakevlc_set_length(mp, 60000);
	fakevlc_raise(mp, libvlc_MediaPlayerLengthChanged);
	report(1000);
	const int64_t playing = obs_source_media_get_time(source);
	EXPECT_GE(playing, 1000);

	report(800);
	int64_t last = obs_source_media_get_time(source);
	EXPECT_GE(last, playing) << "a report behind the reading";

	obs_source_media_play_pause(source, true);
	ASSERT_TRUE(worker_wait_idle(ctx));
	fakevlc_raise(mp, libvlc_MediaPlayerPaused);
	ASSERT_TRUE(worker_wait_idle(ctx));
	const int64_t paused = obs_source_media_get_time(source);
	EXPECT_GE(paused, last);
	report(750);
	EXPECT_EQ(obs_source_media_get_time(source), paused) << "libVLC's lower report while paused";

	const uint64_t resumed_ns = os_gettime_ns();
	obs_source_media_play_pause(source, false);
	ASSERT_TRUE(worker_wait_idle(ctx));
	fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
	ASSERT_TRUE(worker_wait_idle(ctx));
	last = obs_source_media_get_time(source);
	const int64_t since_ms = (int64_t)((os_gettime_ns() - resumed_ns) / 1'000'000);
	EXPECT_GE(last, paused);
	EXPECT_LE(last, paused + since_ms + 1) << "the pause's length is not added";
	for (int64_t ms : {int64_t(900), paused + 5, int64_t(100)}) {
		report(ms);
		const int64_t now = obs_source_media_get_time(source);
		EXPECT_GE(now, last) << "after a report of " << ms;
		last = now;
	}
	obs_source_media_set_time(source, 200);
	EXPECT_EQ(obs_source_media_get_time(source), 200) << "a seek back reads at once";
}

/* libVLC stuck in a stop: the destroy returns all the same, the host's destruction thread goes on
 * with the next source, nothing reaches the host from the stuck session, and the session is freed
 * once libVLC lets go. */
TEST_F(Orders, ADestroyNeverWaitsForLibvlc)
{
	plays(0);
	fakevlc_block("libvlc_media_player_stop");
	obs_source_media_stop(source);
	ASSERT_TRUE(wait_until([] { return fakevlc_blocked("libvlc_media_player_stop") > 0; }, 5));

	std::atomic<bool> destroyed{false};
	std::thread destroyer([&] {
		source = nullptr;
		obs_scene_t *other = obs_scene_create("another type");
		obs_scene_release(other);
		obs_wait_for_destroy_queue();
		destroyed = true;
	});
	const bool returned = wait_until([&] { return destroyed.load(); }, 10);
	/* libVLC's picture thread of the stuck session: handed to no host source. */
	char chroma[5] = "I420";
	unsigned width = 16, height = 16, pitches[8], lines[8];
	fakevlc_video_format(mp, chroma, &width, &height, pitches, lines);
	fakevlc_video_picture(mp, 0x40);
	EXPECT_EQ(fakevlc_blocked("libvlc_media_player_stop"), 1) << "still stuck";
	fakevlc_unblock("libvlc_media_player_stop");
	destroyer.join();
	EXPECT_TRUE(returned) << "the destroy waited for libVLC's stop";
	EXPECT_TRUE(playlist_sessions_wait(10000));
	EXPECT_EQ(fakevlc_live("media_player"), 0);
}

/* The tag changes followed are those of the media that plays: the handler goes with each move,
 * so none outlives the media it was attached to (a new media made at a freed one's address would
 * otherwise miss its own), a late change of a media left publishes nothing, and destroy leaves
 * none behind. */
TEST_F(Orders, TagHandlersFollowThePlayingMedia)
{
	/* The player's own handlers are attached at create. */
	const size_t player_handlers = fakevlc_calls("libvlc_event_attach") - fakevlc_calls("libvlc_event_detach") - 1;
	for (long index : {1L, 2L, 0L, 2L}) {
		plays(index);
		EXPECT_EQ(fakevlc_calls("libvlc_event_attach") - fakevlc_calls("libvlc_event_detach"),
			  player_handlers + 1)
		    << "one handler, on the media that plays (entry " << index << ")";
	}
	fakevlc_media_set_meta(entry(0), libvlc_meta_Title, "left behind");
	fakevlc_raise_media(entry(0), libvlc_MediaMetaChanged);
	fakevlc_media_set_meta(entry(2), libvlc_meta_Title, "playing");
	fakevlc_raise_media(entry(2), libvlc_MediaMetaChanged);
	ASSERT_TRUE(worker_wait_idle(ctx));
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", "title");
	proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	const char *title = nullptr;
	calldata_get_string(&cd, "tag_data", &title);
	EXPECT_STREQ(title, "playing");
	calldata_free(&cd);

	source = nullptr;
	wait_for_destroy();
	EXPECT_EQ(fakevlc_calls("libvlc_event_attach") - fakevlc_calls("libvlc_event_detach"), player_handlers)
	    << "the media's handler went with the session";
}

/* The module's unload waits a bounded time for a session whose libVLC never returns from its
 * stop, then leaves libVLC's instance to the process's exit rather than free it under a running
 * player: the host's shutdown goes on. The session is still freed once libVLC lets go. */
TEST(Unload, GoesOnPastASessionStuckInLibvlc)
{
	HostOptions options = fake_in_process();
	options.all_freed_at_shutdown = false;
	auto host = std::make_unique<TestHost>(options);
	OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv"});
	obs_data_set_string(settings, "playback_behavior", "always_play");
	obs_source_t *source = host->create_source(settings);
	ASSERT_NE(source, nullptr);
	ASSERT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") > 0; }, 5));
	fakevlc_block("libvlc_media_player_stop");
	obs_source_media_stop(source);
	ASSERT_TRUE(wait_until([] { return fakevlc_blocked("libvlc_media_player_stop") > 0; }, 5));
	obs_source_release(source);
	obs_wait_for_destroy_queue();
	const int instances = fakevlc_live("instance");

	std::atomic<bool> shut_down{false};
	std::thread shutdown([&] {
		host.reset();
		shut_down = true;
	});
	const bool returned = wait_until([&] { return shut_down.load(); }, 60);
	EXPECT_EQ(fakevlc_blocked("libvlc_media_player_stop"), 1) << "libVLC was stuck all along";
	EXPECT_EQ(fakevlc_live("instance"), instances) << "the instance is left to the process's exit";
	fakevlc_unblock("libvlc_media_player_stop");
	shutdown.join();
	EXPECT_TRUE(returned) << "the unload waited for libVLC";
	EXPECT_TRUE(playlist_sessions_wait(10000));
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	settings = nullptr;
	EXPECT_EQ(bnum_allocs(), 0) << "the session's blocks came back once it was freed";
}

} // namespace

namespace {

/* With libVLC stuck in a stop for as long as the test likes, the host's frames go on waking the
 * worker for the end-of-list clear, libVLC goes on reporting the play time and the user seeks
 * again and again: the queue keeps one of each, stays under its bound, and a command posted after
 * all of it still runs once libVLC lets go. */
TEST_F(Orders, TheQueueStaysBoundedBehindAStopThatHangs)
{
	plays(1);
	fakevlc_block("libvlc_media_player_stop");
	obs_source_media_stop(source);
	ASSERT_TRUE(wait_until([] { return fakevlc_blocked("libvlc_media_player_stop") > 0; }, 5));
	/* As while the clear at the end of a list waits for its last picture. */
	ctx->wants_frames = true;
	std::thread reports([this] {
		for (int i = 0; i < 5000; i++) {
			fakevlc_set_time(mp, i);
			fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
		}
	});
	for (int i = 0; i < 5000; i++) {
		playlist_source_video_tick(ctx, 0.016f);
		obs_source_media_set_time(source, i);
	}
	reports.join();
	EXPECT_LE(worker_queued(ctx), 8u) << "wakes, time reports and seeks merged";
	/* Past the bound only what the latest of counts is dropped. */
	for (int i = 0; i < 2000; i++) {
		fakevlc_set_time(mp, i);
		fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
		obs_source_media_next(source);
	}
	const size_t queued = worker_queued(ctx);
	EXPECT_GE(queued, 2000u) << "every next is kept";
	EXPECT_LE(queued, 2000u + 256u);
	EXPECT_EQ(obs_source_media_get_time(source), 4999) << "the last seek reads at once";

	obs_source_media_play_pause(source, false);
	const size_t moves = fakevlc_calls("libvlc_media_player_set_media");
	fakevlc_unblock("libvlc_media_player_stop");
	ASSERT_TRUE(worker_wait_idle(ctx, 30000));
	EXPECT_GT(fakevlc_calls("libvlc_media_player_set_media"), moves) << "the commands after the stop ran";
	EXPECT_EQ(worker_queued(ctx), 0u);
}

/* Two requests queued: once the worker carried out the first, queries still answer the second
 * as it leaves things, until the worker carried it out too. libVLC holds the seek here. */
TEST_F(Orders, QueriesBetweenTwoQueuedRequestsReadTheSecond)
{
	plays(0);
	fakevlc_block("libvlc_media_player_set_time");
	obs_source_media_stop(source);
	obs_source_media_set_time(source, 1234);
	ASSERT_TRUE(wait_until([] { return fakevlc_blocked("libvlc_media_player_set_time") > 0; }, 5));
	EXPECT_EQ(obs_source_media_get_time(source), 1234) << "the seek still to come";
	EXPECT_EQ(state(), OBS_MEDIA_STATE_STOPPED);
	fakevlc_unblock("libvlc_media_player_set_time");
	ASSERT_TRUE(worker_wait_idle(ctx));
	EXPECT_EQ(state(), OBS_MEDIA_STATE_STOPPED);
}

/* A pause reads paused at once, and the time with it stands still from that moment on: before
 * the worker carried it out, and after. */
TEST_F(Orders, APendingPauseHoldsTheTimeWithTheState)
{
	plays(0);
	fakevlc_set_time(mp, 5000);
	fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
	ASSERT_TRUE(worker_wait_idle(ctx));
	WorkerGate gate;
	ASSERT_TRUE(gate.close_on(ctx));
	obs_source_media_play_pause(source, true);
	ASSERT_EQ(state(), OBS_MEDIA_STATE_PAUSED);
	const int64_t held = obs_source_media_get_time(source);
	const uint64_t paused_ns = os_gettime_ns();
	/* The host's clock goes on by 20 ms: a running time would too. */
	ASSERT_TRUE(wait_until([&] { return os_gettime_ns() - paused_ns > 20'000'000; }, 5));
	EXPECT_EQ(obs_source_media_get_time(source), held) << "the time ran on under a pending pause";
	gate.open();
	ASSERT_TRUE(worker_wait_idle(ctx));
	EXPECT_EQ(state(), OBS_MEDIA_STATE_PAUSED);
	EXPECT_EQ(obs_source_media_get_time(source), held) << "the time moved when the pause was carried out";
}

/* The save slot stores one reading: while items change under it, the time it keeps is always of
 * the entry it names. Item i is 100 s long and reports a time of i × 10 s + 5 s. */
TEST_F(Orders, TheSaveSlotStoresOneItemWhileItemsChange)
{
	std::atomic<bool> done{false};
	std::atomic<int> checked{0};
	std::thread saver([&] {
		while (!done) {
			OBSDataAutoRelease settings = obs_data_create();
			obs_data_set_bool(settings, "resume", true);
			obs_data_set_bool(settings, "loop", true);
			playlist_source_save(ctx, settings);
			OBSDataAutoRelease point = obs_data_get_obj(settings, "resume_point");
			if (!point)
				continue;
			const long long index = obs_data_get_int(point, "index");
			const long long time = obs_data_get_int(point, "time_ms");
			/* Three seconds back from where it is, within the item's ten seconds. */
			if (time > 0) {
				EXPECT_EQ((time + 3000) / 10000, index) << "a time of another item's";
				checked++;
			}
		}
	});
	for (int round = 0; round < 30; round++) {
		const long index = round % 3;
		opens(index);
		fakevlc_set_length(mp, 100000);
		fakevlc_raise(mp, libvlc_MediaPlayerLengthChanged);
		fakevlc_set_time(mp, index * 10000 + 5000);
		fakevlc_raise(mp, libvlc_MediaPlayerTimeChanged);
		ASSERT_TRUE(worker_wait_idle(ctx));
	}
	done = true;
	saver.join();
	EXPECT_GT(checked.load(), 0) << "no point with a time was saved";
}

} // namespace
