// SPDX-License-Identifier: GPL-2.0-or-later
/* Playback control with the real libVLC and the real host, the module loaded as the host loads
 * it, on clips ffmpeg makes: what a user sees in the host's media controls. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <util/platform.h>

#include "test_host.h"

namespace {

/* A clip at a size of its own, so that the size tells the items apart. */
std::string clip(const std::string &name, int size, double seconds = 1.0)
{
	// The one size serves as both width and height, so a picture's width alone is enough for the
	// tests to name the item.
	return test_clip(name + ".mp4", size, size, seconds);
}

std::vector<std::string> three_clips()
{
	// The widths differ from each other and from 0, which stands for a cleared picture.
	return {clip("ctl-a", 16), clip("ctl-b", 24), clip("ctl-c", 32)};
}

/* The source's "media_started" / "media_ended" signals in order, each with the width of the
 * source's picture at the moment the host sent it (0 when the picture is cleared). */
class Signals {
      public:
	// Registers this object's address as the callback data, so the object has to stay where it is
	// until the destructor has disconnected it.
	explicit Signals(obs_source_t *source) : source_(source)
	{
		signal_handler_t *sh = obs_source_get_signal_handler(source);
		signal_handler_connect(sh, "media_started", started, this);
		signal_handler_connect(sh, "media_ended", ended, this);
	}
	~Signals()
	{
		// A disconnect matches on callback and data together, so these pairs have to mirror the
		// constructor's. The source must still be alive here.
		signal_handler_t *sh = obs_source_get_signal_handler(source_);
		signal_handler_disconnect(sh, "media_started", started, this);
		signal_handler_disconnect(sh, "media_ended", ended, this);
	}
	// One received signal. The width is sampled inside the handler, because by the time a test
	// looks, the next item may already have changed it.
	struct Event {
		char kind; /* 'S' started, 'E' ended */
		uint32_t width;
	};
	std::vector<Event> events() const
	{
		// Returns a copy taken under the lock, so a test can walk it while further signals are
		// being added.
		std::lock_guard<std::mutex> lock(mutex_);
		return events_;
	}
	std::string kinds() const
	{
		// One letter per signal in order of arrival: two items played to their ends give "SESE".
		// This is a snapshot of its own, so a later events() call may hold more.
		std::string out;
		for (auto &e : events())
			out += e.kind;
		return out;
	}
	size_t count(char kind) const
	{
		size_t n = 0;
		for (auto &e : events())
			n += e.kind == kind;
		return n;
	}

      private:
	// The host takes plain C callbacks, so these static functions get the object back from the
	// data pointer given at connect time.
	static void started(void *data, calldata_t *) { static_cast<Signals *>(data)->add('S'); }
	static void ended(void *data, calldata_t *) { static_cast<Signals *>(data)->add('E'); }
	void add(char kind)
	{
		// The lock covers both the width query and the append, and is the same one events() takes.
		std::lock_guard<std::mutex> lock(mutex_);
		events_.push_back({kind, obs_source_get_width(source_)});
	}
	// Borrowed without a reference of its own: whoever makes a Signals has to keep the source
	// alive longer.
	obs_source_t *source_;
	mutable std::mutex mutex_;
	std::vector<Event> events_;
};

obs_media_state state_of(obs_source_t *source)
{
	return obs_source_media_get_state(source);
}

bool wait_state(obs_source_t *source, obs_media_state state, double seconds = 5)
{
	// Polls until the state is seen or the time runs out, then returns false. A state held only
	// briefly can fall between two polls, so wait for states that last.
	return wait_until([&] { return state_of(source) == state; }, seconds);
}

bool wait_width(obs_source_t *source, uint32_t width, double seconds = 5)
{
	return wait_until([&] { return obs_source_get_width(source) == width; }, seconds);
}

/* A shown source with a playlist, rendered on output channel 0. */
struct Shown {
	// The signals are connected before the source goes on the output, so a start brought about by
	// showing it is recorded too.
	Shown(TestHost &host, obs_data_t *settings) : source(host.create_source(settings)), signals(source)
	{
		obs_set_output_source(0, source);
	}
	// This body runs before the members are destroyed: the output lets go of the source first,
	// then the signals disconnect, then the source is released.
	~Shown() { obs_set_output_source(0, nullptr); }
	// Has to be declared before signals: members are built in this order and destroyed in reverse,
	// so the source outlives the handlers connected to it.
	OBSSourceAutoRelease source;
	Signals signals;
};

/* A list that goes on never shows empty between its items; the picture clears once the list
 * played out. */
TEST(RealControl, PlaysThroughInOrderAndClearsThePictureOnlyAtTheListsEnd)
{
	TestHost host;
	auto clips = three_clips();
	Shown s(host, settings_for(clips));
	std::atomic<bool> done{false};
	std::atomic<int> blank_before_end{0};
	std::thread watcher([&] {
		bool seen_picture = false;
		while (!done) {
			const bool blank = obs_source_get_width(s.source) == 0;
			seen_picture = seen_picture || !blank;
			if (seen_picture && blank && s.signals.count('E') < 3)
				blank_before_end++;
			std::this_thread::yield();
		}
	});
	ASSERT_TRUE(wait_until([&] { return s.signals.count('E') == 3; }, 15)) << s.signals.kinds();
	EXPECT_TRUE(wait_width(s.source, 0)) << "the picture stays after the list played out";
	done = true;
	watcher.join();
	EXPECT_EQ(s.signals.kinds(), "SESESE");
	EXPECT_EQ(blank_before_end.load(), 0) << "the source showed empty between items";
	EXPECT_EQ(state_of(s.source), OBS_MEDIA_STATE_ENDED);
}

TEST(RealControl, LoopStartsOverWithoutEnds)
{
	TestHost host;
	Shown s(host, settings_for({clip("ctl-a", 16, 0.5), clip("ctl-b", 24, 0.5)}, true));
	// With two items, the fourth start is the second item of the second pass, so the playlist has
	// wrapped around by then.
	ASSERT_TRUE(wait_until([&] { return s.signals.count('S') >= 4; }, 15)) << s.signals.kinds();
	EXPECT_EQ(s.signals.count('E'), 0u);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING)) << "still playing, between two openings";
}

TEST(RealControl, PlayAndPauseHoldsTheNextItemAtItsStart)
{
	TestHost host;
	auto clips = three_clips();
	// The second argument turns looping off, the third turns play-and-pause on.
	Shown s(host, settings_for(clips, false, true));
	// The held item still signals its start, so the second 'S' comes although the item is about to
	// be paused.
	ASSERT_TRUE(wait_until([&] { return s.signals.count('S') == 2; }, 10)) << s.signals.kinds();
	ASSERT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PAUSED));
	// Had the item gone on playing, 700 ms would carry it well past the 300 ms allowed below.
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	EXPECT_EQ(state_of(s.source), OBS_MEDIA_STATE_PAUSED);
	EXPECT_LT(obs_source_media_get_time(s.source), 300) << "held at its start";
	// No second end and no third start: the playlist waits at the held item.
	EXPECT_EQ(s.signals.kinds(), "SES");

	// The flag is the state wanted, not a toggle: false plays, true pauses.
	obs_source_media_play_pause(s.source, false);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING));
	/* The third item is reached by the list player too: held again. */
	ASSERT_TRUE(wait_until([&] { return s.signals.count('S') == 3; }, 10)) << s.signals.kinds();
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PAUSED));
}

/* Under play-and-pause a stop leaves the source as it was: the item the user's play opens after it
 * is held at its start, like every item after the first; next plays the item it moves to. */
TEST(RealControl, PlayAndPauseHoldsTheItemAPlayAfterAStopOpens)
{
	TestHost host;
	// Three-second clips, so that an item does not run out while the steps below are still under
	// way.
	Shown s(host, settings_for({clip("ctl-a3", 16, 3), clip("ctl-b3", 24, 3)}, false, true));
	ASSERT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING));
	obs_source_media_stop(s.source);
	ASSERT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_STOPPED));
	obs_source_media_play_pause(s.source, false);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PAUSED)) << "state " << state_of(s.source);
	EXPECT_LT(obs_source_media_get_time(s.source), 500);
	obs_source_media_next(s.source);
	// Waits for the time to pass 500 ms and not just for the playing state, which alone would not
	// show that the item keeps running.
	EXPECT_TRUE(wait_until([&] { return obs_source_media_get_time(s.source) > 500; }, 5))
	    << "state " << state_of(s.source) << " at " << obs_source_media_get_time(s.source) << " ms";
	EXPECT_EQ(state_of(s.source), OBS_MEDIA_STATE_PLAYING);
}

TEST(RealControl, NextPreviousRestartAndStopAsInTheMediaControls)
{
	TestHost host;
	auto clips = std::vector<std::string>{clip("ctl-a3", 16, 3), clip("ctl-b3", 24, 3), clip("ctl-c3", 32, 3)};
	Shown s(host, settings_for(clips));
	ASSERT_TRUE(wait_width(s.source, 16));

	obs_source_media_next(s.source);
	EXPECT_TRUE(wait_width(s.source, 24));
	obs_source_media_next(s.source);
	EXPECT_TRUE(wait_width(s.source, 32));
	obs_source_media_previous(s.source);
	EXPECT_TRUE(wait_width(s.source, 24));

	// The second item has to be past 1000 ms before the restart; otherwise the check for less than
	// 1000 ms below could pass without anything having started over.
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_time(s.source) > 1000; }, 5));
	obs_source_media_restart(s.source);
	EXPECT_TRUE(wait_width(s.source, 16)) << "restart plays the playlist from its first item";
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING));
	EXPECT_LT(obs_source_media_get_time(s.source), 1000);

	obs_source_media_stop(s.source);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_STOPPED));
	// Stopping also clears the picture; the last frame does not stay.
	EXPECT_TRUE(wait_width(s.source, 0));
}

TEST(RealControl, SeekDurationTimeAndStateAgreeWithTheClip)
{
	TestHost host;
	Shown s(host, settings_for({clip("ctl-long", 16, 2)}));
	ASSERT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING));
	// The duration is not known at once after the start, so it is polled until it is positive.
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_duration(s.source) > 0; }, 5));
	EXPECT_NEAR(obs_source_media_get_duration(s.source), 2000, 100);

	obs_source_media_play_pause(s.source, true);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PAUSED));
	obs_source_media_set_time(s.source, 1200);
	// The seek takes effect later than the call, so the time is polled. Anything from 1051 to 1349
	// ms counts as having arrived.
	EXPECT_TRUE(wait_until([&] { return std::llabs(obs_source_media_get_time(s.source) - 1200) < 150; }, 5))
	    << obs_source_media_get_time(s.source);
	/* Asked twice to pause: still paused. */
	obs_source_media_play_pause(s.source, true);
	// A wrong resume cannot be waited for, so the test gives it 300 ms to show before it checks
	// the state.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(state_of(s.source), OBS_MEDIA_STATE_PAUSED);

	obs_source_media_play_pause(s.source, false);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING));
	// From about 1200 ms of a 2000 ms clip some 800 ms are left, well inside the five seconds.
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_ENDED, 5));
}

// One visibility behaviour and what it should do to a playing source: the state while hidden,
// whether the time runs on meanwhile, and whether showing it again continues from there or from
// the start.
struct BehaviourCase {
	const char *behavior;
	obs_media_state hidden_state;
	bool hidden_time_advances;
	bool resumes_where_it_was;
};

class RealVisibility : public ::testing::TestWithParam<BehaviourCase> {};

TEST_P(RealVisibility, LeavingAndEnteringTheOutput)
{
	const BehaviourCase &c = GetParam();
	TestHost host;
	OBSSourceAutoRelease source =
	    host.create_source(settings_for({clip("ctl-vis", 16, 4)}, false, false, c.behavior));
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_state(source, OBS_MEDIA_STATE_PLAYING));
	// The position has to be past 800 ms before hiding, so that the 700 ms line below can tell
	// resuming from starting over. The four-second clip leaves room for the hidden time as well.
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_time(source) > 800; }, 5));

	obs_set_output_source(0, nullptr);
	EXPECT_TRUE(wait_state(source, c.hidden_state)) << state_of(source);
	int64_t hidden_at = obs_source_media_get_time(source);
	// Over 500 ms hidden, a running source must gain more than 200 ms and a halted one less than
	// 100, which leaves slack for timing on both sides.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	int64_t later = obs_source_media_get_time(source);
	if (c.hidden_time_advances)
		EXPECT_GT(later, hidden_at + 200);
	else
		EXPECT_LT(later, hidden_at + 100);

	obs_set_output_source(0, source);
	EXPECT_TRUE(wait_state(source, OBS_MEDIA_STATE_PLAYING));
	// The time may not be positive right after the source is shown, and such a value would pass
	// for a fresh start, so the comparison waits for a real position.
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_time(source) > 0; }, 5));
	if (c.resumes_where_it_was)
		EXPECT_GE(obs_source_media_get_time(source), 700);
	else
		EXPECT_LT(obs_source_media_get_time(source), 700) << "stop-restart starts over";
	obs_set_output_source(0, nullptr);
}

// The behaviour text doubles as the test's name suffix, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Behaviours, RealVisibility,
			 ::testing::Values(BehaviourCase{"stop_restart", OBS_MEDIA_STATE_STOPPED, false, false},
					   BehaviourCase{"pause_unpause", OBS_MEDIA_STATE_PAUSED, false, true},
					   BehaviourCase{"always_play", OBS_MEDIA_STATE_PLAYING, true, true}),
			 [](const auto &info) { return std::string(info.param.behavior); });

/* Pause-unpause: a source the user paused stays paused when it is hidden. */
TEST(RealControl, HidingAPausedSourceKeepsItPaused)
{
	TestHost host;
	OBSSourceAutoRelease source =
	    host.create_source(settings_for({clip("ctl-vis", 16, 4)}, false, false, "pause_unpause"));
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_state(source, OBS_MEDIA_STATE_PLAYING));
	// The user's pause comes before the hiding, so a hide that toggled the state would set the
	// source playing again.
	obs_source_media_play_pause(source, true);
	ASSERT_TRUE(wait_state(source, OBS_MEDIA_STATE_PAUSED));
	obs_set_output_source(0, nullptr);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(state_of(source), OBS_MEDIA_STATE_PAUSED);
}

TEST(RealControl, HotkeysPressedThroughTheHostReachTheSource)
{
	TestHost host;
	auto clips = std::vector<std::string>{clip("ctl-a3", 16, 3), clip("ctl-b3", 24, 3)};
	Shown s(host, settings_for(clips));
	ASSERT_TRUE(wait_width(s.source, 16));
	obs_hotkey_enable_callback_rerouting(true);

	obs_hotkey_trigger_routed_callback(hotkey_named("VLCSource.PlaylistNext"), true);
	EXPECT_TRUE(wait_width(s.source, 24));
	obs_hotkey_trigger_routed_callback(hotkey_named("VLCSource.PlaylistNext"), false);

	obs_hotkey_trigger_routed_callback(hotkey_named("VLCSource.PlayPause"), true);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PAUSED));
	obs_hotkey_trigger_routed_callback(hotkey_named("VLCSource.PlayPause"), true);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_PLAYING));

	obs_hotkey_trigger_routed_callback(hotkey_named("VLCSource.Stop"), true);
	EXPECT_TRUE(wait_state(s.source, OBS_MEDIA_STATE_STOPPED));
	/* Stopped: the play/pause key does not start it again. */
	obs_hotkey_trigger_routed_callback(hotkey_named("VLCSource.PlayPause"), true);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(state_of(s.source), OBS_MEDIA_STATE_STOPPED);
}

/* libVLC hangs when next or stop is called from inside its own event handlers; scripts call them
 * from the host's "media_started" / "media_ended" handlers. Those must come back. */
TEST(RealControl, SignalHandlersThatCallNextAndStopDoNotHang)
{
	TestHost host;
	auto clips = three_clips();
	OBSSourceAutoRelease source = host.create_source(settings_for(clips));
	// Shared by both handlers and the test. The counters are atomic because the test reads them
	// while handlers may be counting on another thread.
	struct Script {
		obs_source_t *source;
		std::atomic<int> started{0}, ended{0};
	} script{source.Get()};
	signal_handler_t *sh = obs_source_get_signal_handler(source);
	// The handlers capture nothing, so they convert to C callbacks, and they are kept in variables
	// so that connect and disconnect pass the same function.
	auto on_started = [](void *data, calldata_t *) {
		auto *s = static_cast<Script *>(data);
		/* Skip the first item as soon as it starts. */
		if (s->started++ == 0)
			obs_source_media_next(s->source);
	};
	auto on_ended = [](void *data, calldata_t *) {
		auto *s = static_cast<Script *>(data);
		s->ended++;
		obs_source_media_stop(s->source);
	};
	signal_handler_connect(sh, "media_started", on_started, &script);
	signal_handler_connect(sh, "media_ended", on_ended, &script);
	obs_set_output_source(0, source);

	// The expected run: the first start calls next, the second item starts and plays out, and its
	// end calls stop, giving one end in total.
	EXPECT_TRUE(wait_until([&] { return script.ended.load() == 1; }, 10));
	EXPECT_TRUE(wait_state(source, OBS_MEDIA_STATE_STOPPED));
	EXPECT_GE(script.started.load(), 2) << "next reached the second item";
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(script.ended.load(), 1) << "stop from the end handler kept the third item from playing";

	// The script lives on this stack frame and is destroyed before the source, so the handlers
	// have to be disconnected here.
	obs_set_output_source(0, nullptr);
	signal_handler_disconnect(sh, "media_started", on_started, &script);
	signal_handler_disconnect(sh, "media_ended", on_ended, &script);
}

// The container is both file extension and test name, the input is ffmpeg's source arguments, and
// the fields pair a tag with its expected text, "" meaning an entry without data.
struct TaggedCase {
	const char *container;
	const char *input;
	std::vector<std::pair<const char *, const char *>> fields;
};

// Found by GoogleTest when it prints a parameter; without it the struct would show up as raw
// bytes.
void PrintTo(const TaggedCase &c, std::ostream *os)
{
	*os << c.container;
}

class RealMetadata : public ::testing::TestWithParam<TaggedCase> {};

/* The text of "tag_data": nullopt when not set, "" for an entry of length 0. */
std::optional<std::string> metadata(obs_source_t *source, const char *tag)
{
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", tag);
	proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	std::optional<std::string> out;
	const char *text = nullptr;
	char none;
	// A read of size 0 succeeds only on an entry of length 0. It has to come first, because the
	// string read also succeeds on such an entry but yields a null pointer.
	if (calldata_get_data(&cd, "tag_data", &none, 0))
		out = "";
	else if (calldata_get_string(&cd, "tag_data", &text))
		out = text;
	// The text points into the call data, so it has been copied into the result before this frees
	// it.
	calldata_free(&cd);
	return out;
}

/* Tagged by ffmpeg; libVLC reads the comment as the description, and MKV's artist and track
 * number as album artist and episode. */
TEST_P(RealMetadata, TaggedClipGivesEachText)
{
	const TaggedCase &c = GetParam();
	std::string file = test_media(
	    std::string("ctl-tagged.") + c.container,
	    std::string(c.input) + " -metadata title=TheTitle -metadata artist=TheArtist -metadata album=TheAlbum"
				   " -metadata genre=TheGenre -metadata date=2021 -metadata track=7"
				   " -metadata comment=TheDescription");
	ASSERT_FALSE(file.empty());
	TestHost host;
	// The source is never put on an output here, so it needs always_play to run, and looping keeps
	// the two-second clip playing while the tags are read.
	OBSSourceAutoRelease source = host.create_source(settings_for({file}, true, false, "always_play"));
	ASSERT_TRUE(wait_state(source, OBS_MEDIA_STATE_PLAYING));
	/* Until libVLC has parsed the item its title is the file name. */
	ASSERT_TRUE(wait_until([&] { return metadata(source, "title") == "TheTitle"; }, 5))
	    << metadata(source, "title").value_or("(not set)");
	for (auto [tag, text] : c.fields)
		EXPECT_EQ(metadata(source, tag), std::optional<std::string>(text)) << tag;
	// These tags are known but ffmpeg was given no text for them, so an entry of length 0 is
	// expected, unlike the unknown "Title" below, which sets nothing.
	for (const char *untagged : {"copyright", "publisher", "rating", "disc_total"})
		EXPECT_EQ(metadata(source, untagged), std::optional<std::string>("")) << untagged;
	EXPECT_EQ(metadata(source, "Title"), std::nullopt);
}

const char *const video_input = "-f lavfi -i testsrc=size=32x32:rate=25:duration=2 -c:v mpeg4";
const char *const audio_input = "-f lavfi -i sine=duration=2";

// A list holds just what is checked for that container: mkv's has no date and mp3's no
// description, so those go untested there.
INSTANTIATE_TEST_SUITE_P(Containers, RealMetadata,
			 ::testing::Values(TaggedCase{"mp4",
						      video_input,
						      {{"artist", "TheArtist"},
						       {"album", "TheAlbum"},
						       {"genre", "TheGenre"},
						       {"date", "2021"},
						       {"track_number", "7"},
						       {"description", "TheDescription"}}},
					   TaggedCase{"mkv",
						      video_input,
						      {{"album_artist", "TheArtist"},
						       {"album", "TheAlbum"},
						       {"genre", "TheGenre"},
						       {"episode", "7"},
						       {"description", "TheDescription"},
						       {"artist", ""},
						       {"track_number", ""}}},
					   TaggedCase{"mp3",
						      audio_input,
						      {{"artist", "TheArtist"},
						       {"album", "TheAlbum"},
						       {"genre", "TheGenre"},
						       {"date", "2021"},
						       {"track_number", "7"}}},
					   TaggedCase{"flac",
						      audio_input,
						      {{"artist", "TheArtist"},
						       {"album", "TheAlbum"},
						       {"genre", "TheGenre"},
						       {"date", "2021"},
						       {"track_number", "7"},
						       {"description", "TheDescription"}}}),
			 [](const auto &info) { return std::string(info.param.container); });

} // namespace

namespace {

/* The states the host reads, polled about every millisecond on a thread of the test's, as an
 * automation plug-in does, until stopped: each change once, in order. */
class StatePoll {
      public:
	explicit StatePoll(obs_source_t *source)
	    : thread_([this, source] {
		      while (!done_) {
			      const obs_media_state state = obs_source_media_get_state(source);
			      {
				      std::lock_guard<std::mutex> lock(mutex_);
				      if (seen_.empty() || seen_.back() != state)
					      seen_.push_back(state);
			      }
			      /* The next look a millisecond on, or at once when stopped. */
			      std::unique_lock<std::mutex> lock(mutex_);
			      stopped_.wait_for(lock, std::chrono::milliseconds(1), [this] { return done_.load(); });
		      }
	      })
	{
	}
	~StatePoll() { stop(); }
	/* The state read last. */
	obs_media_state last()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return seen_.empty() ? OBS_MEDIA_STATE_NONE : seen_.back();
	}
	std::vector<obs_media_state> stop()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			done_ = true;
		}
		stopped_.notify_all();
		if (thread_.joinable())
			thread_.join();
		std::lock_guard<std::mutex> lock(mutex_);
		return seen_;
	}

      private:
	std::atomic<bool> done_{false};
	std::mutex mutex_;
	std::condition_variable stopped_;
	std::vector<obs_media_state> seen_;
	std::thread thread_;
};

std::string names(const std::vector<obs_media_state> &states)
{
	static const char *const text[] = {"none",   "playing", "opening", "buffering",
					   "paused", "stopped", "ended",   "error"};
	std::string out;
	for (obs_media_state s : states)
		out += std::string(out.empty() ? "" : " ") + ((unsigned)s < 8 ? text[s] : "?");
	return out;
}

/* What follows the first "playing" until the list played out. */
std::vector<obs_media_state> after_first_playing(const std::vector<obs_media_state> &states)
{
	auto first = std::find(states.begin(), states.end(), OBS_MEDIA_STATE_PLAYING);
	return first == states.end() ? std::vector<obs_media_state>{}
				     : std::vector<obs_media_state>(first, states.end());
}

/* The state is the playlist's: playing from the first picture until the list played out, through
 * every change of item the list makes by itself or by next and previous; ended only then. */
TEST(RealState, PlaylistPlaysThroughItsItemsAndEndsOnce)
{
	TestHost host;
	auto clips = three_clips();
	Shown s(host, settings_for(clips));
	StatePoll poll(s.source);
	ASSERT_TRUE(wait_until([&] { return s.signals.count('S') >= 2; }, 15)) << s.signals.kinds();
	obs_source_media_previous(s.source);
	ASSERT_TRUE(wait_until([&] { return s.signals.count('S') >= 3; }, 15)) << s.signals.kinds();
	obs_source_media_next(s.source);
	ASSERT_TRUE(wait_until([&] { return poll.last() == OBS_MEDIA_STATE_ENDED; }, 20));
	const auto states = poll.stop();
	EXPECT_EQ(after_first_playing(states),
		  (std::vector<obs_media_state>{OBS_MEDIA_STATE_PLAYING, OBS_MEDIA_STATE_ENDED}))
	    << names(states);
	EXPECT_GE(s.signals.count('E'), 3u) << "one media_ended per item still";
}

TEST(RealState, LoopingPlaylistNeverReadsEndedOrStopped)
{
	TestHost host;
	auto clips = three_clips();
	Shown s(host, settings_for(clips, true));
	StatePoll poll(s.source);
	ASSERT_TRUE(wait_until([&] { return s.signals.count('S') >= 5; }, 20)) << s.signals.kinds();
	const auto states = poll.stop();
	EXPECT_EQ(after_first_playing(states), std::vector<obs_media_state>{OBS_MEDIA_STATE_PLAYING}) << names(states);
}

/* Under play-and-pause each item the list reaches by itself is held at its start: the state reads
 * paused there, and the play/pause hotkey, pressed the moment an item changes, plays it on. */
TEST(RealState, PlayAndPauseReadsPausedAndTheHotkeyActsAtEveryItemChange)
{
	TestHost host;
	auto clips = three_clips();
	Shown s(host, settings_for(clips, false, true));
	obs_hotkey_enable_callback_rerouting(true);
	const obs_hotkey_id play_pause = hotkey_named("VLCSource.PlayPause");
	ASSERT_NE(play_pause, OBS_INVALID_HOTKEY_ID);
	StatePoll poll(s.source);
	for (size_t item = 2; item <= 3; item++) {
		SCOPED_TRACE("item " + std::to_string(item));
		ASSERT_TRUE(wait_until([&] { return s.signals.count('S') >= item; }, 15)) << s.signals.kinds();
		ASSERT_TRUE(wait_until([&] { return state_of(s.source) == OBS_MEDIA_STATE_PAUSED; }, 10))
		    << "held at its start";
		obs_hotkey_trigger_routed_callback(play_pause, true);
		obs_hotkey_trigger_routed_callback(play_pause, false);
		EXPECT_EQ(state_of(s.source), OBS_MEDIA_STATE_PLAYING) << "right after the press";
	}
	ASSERT_TRUE(wait_until([&] { return poll.last() == OBS_MEDIA_STATE_ENDED; }, 20));
	const auto states = poll.stop();
	for (obs_media_state state : after_first_playing(states))
		EXPECT_TRUE(state == OBS_MEDIA_STATE_PLAYING || state == OBS_MEDIA_STATE_PAUSED ||
			    state == OBS_MEDIA_STATE_ENDED)
		    << names(states);
}

} // namespace
