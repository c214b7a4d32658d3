// SPDX-License-Identifier: GPL-2.0-or-later
/* The real host and the real libVLC used from several threads at once, as now-playing plug-ins,
 * scripts and hotkeys do: metadata read while the list moves on, hotkeys pressed while their source
 * goes, next from a script's end handler under play-and-pause, and the user's stop, hide or update
 * landing right after an item failed. In process, so that a test can attach to libVLC's own events. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <util/task.h>

#include "test_host.h"
#include "source/worker/worker.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"
#include "source/slots.h"
#include "source/worker/list_state.h"
#include "source/worker/playback.h"
#include "source/settings.h"

namespace {

/* A short clip of its own size, titled. */
std::string titled_clip(const std::string &name, int size, double seconds)
{
	std::string s = std::to_string(size);
	return test_media(name + ".mp4", "-f lavfi -i testsrc=size=" + s + "x" + s + ":rate=25:duration=" +
					     std::to_string(seconds) + " -c:v mpeg4 -metadata title=" + name);
}

std::optional<std::string> title_of(obs_source_t *source)
{
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", "title");
	proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	std::optional<std::string> out;
	const char *text = nullptr;
	if (calldata_get_string(&cd, "tag_data", &text) && text)
		out = text;
	calldata_free(&cd);
	return out;
}

/* Counts a source's "media_started" signals. */
struct Starts {
	explicit Starts(obs_source_t *s) : source(s)
	{
		signal_handler_connect(obs_source_get_signal_handler(source), "media_started", on, this);
	}
	~Starts() { signal_handler_disconnect(obs_source_get_signal_handler(source), "media_started", on, this); }
	static void on(void *data, calldata_t *) { static_cast<Starts *>(data)->count++; }
	obs_source_t *source;
	std::atomic<int> count{0};
};

struct MetadataCase {
	const char *name;
	bool through_playlist_file;
};

void PrintTo(const MetadataCase &c, std::ostream *os)
{
	*os << c.name;
}

class MetadataWhileLooping : public ::testing::TestWithParam<MetadataCase> {};

/* libVLC 3 counts its media references without a lock, on its own threads at every item change:
 * a procedure that took and dropped one per call crashed the host within a second here. Two
 * threads read the title while a looping list of short clips changes items many times. */
TEST_P(MetadataWhileLooping, TwoThreadsReadTheTitle)
{
	const std::vector<std::string> clips = {titled_clip("meta-a", 16, 0.2), titled_clip("meta-b", 24, 0.2),
						titled_clip("meta-c", 32, 0.2)};
	for (auto &c : clips)
		ASSERT_FALSE(c.empty());
	std::set<std::string> allowed = {"meta-a", "meta-b", "meta-c", "meta-a.mp4", "meta-b.mp4", "meta-c.mp4"};
	std::vector<std::string> items = clips;
	if (GetParam().through_playlist_file) {
		std::string dir = scratch_dir("meta-m3u");
		std::ofstream(dir + "/meta.m3u") << "#EXTM3U\n"
						 << clips[0] << "\n"
						 << clips[1] << "\n"
						 << clips[2] << "\n";
		items = {dir + "/meta.m3u"};
		/* The items libVLC makes from the file answer for themselves (their own tags, or the
		 * name the file gives them: here their paths); the file itself while it opens. */
		allowed.insert("meta.m3u");
		for (auto &c : clips)
			allowed.insert(c);
	}

	TestHost host(real_in_process());
	OBSSourceAutoRelease source = host.create_source(settings_for(items, true, false, "always_play"));
	Starts starts(source);
	std::atomic<bool> stop{false};
	std::mutex seen_mutex;
	std::set<std::string> seen;
	std::atomic<uint64_t> calls{0};
	auto reader = [&] {
		while (!stop) {
			if (auto title = title_of(source)) {
				std::lock_guard<std::mutex> lock(seen_mutex);
				seen.insert(*title);
			}
			calls++;
		}
	};
	std::thread a(reader), b(reader);
	/* Bounded: enough item changes for the old fault to show, on a slow machine too. */
	bool changed = wait_until([&] { return starts.count >= 8; }, 20);
	stop = true;
	a.join();
	b.join();
	EXPECT_TRUE(changed) << starts.count << " item starts";
	EXPECT_GT(calls.load(), 1000u);
	ASSERT_FALSE(seen.empty());
	for (auto &title : seen)
		EXPECT_TRUE(allowed.count(title)) << "unexpected title \"" << title << "\"";
	EXPECT_GE(seen.size(), 2u) << "the title follows the item playing";
}

INSTANTIATE_TEST_SUITE_P(Lists, MetadataWhileLooping,
			 ::testing::Values(MetadataCase{"clips", false}, MetadataCase{"playlist_file", true}),
			 [](const auto &info) { return std::string(info.param.name); });

std::vector<obs_hotkey_id> module_hotkeys()
{
	std::vector<obs_hotkey_id> ids;
	obs_enum_hotkeys(
	    [](void *data, obs_hotkey_id id, obs_hotkey_t *key) {
		    if (strncmp(obs_hotkey_get_name(key), "VLCSource.", 10) == 0)
			    static_cast<std::vector<obs_hotkey_id> *>(data)->push_back(id);
		    return true;
	    },
	    &ids);
	return ids;
}

/* libobs removes a source's hotkeys only after its destroy callback returned: a press in between
 * reached the freed context (AddressSanitizer: heap-use-after-free, every run). Presses go on
 * while playing sources are destroyed. */
TEST(HotkeysAroundDestroy, PressesWhileTheSourceGoesReachNothingFreed)
{
	const std::string clip = titled_clip("keys", 16, 2);
	ASSERT_FALSE(clip.empty());
	TestHost host(real_in_process());
	obs_hotkey_enable_callback_rerouting(true);
	for (int round = 0; round < 5; round++) {
		obs_source_t *source = host.create_source(settings_for({clip}, true, false, "always_play"));
		obs_set_output_source(0, source);
		ASSERT_TRUE(wait_until([&] { return obs_source_showing(source); }, 5));
		std::vector<obs_hotkey_id> ids = module_hotkeys();
		ASSERT_EQ(ids.size(), 6u);
		std::atomic<bool> done{false};
		std::atomic<uint64_t> presses{0};
		std::thread presser([&] {
			while (!done) {
				/* Next, previous, restart and play/pause: stop would end the round early. */
				for (obs_hotkey_id id : ids)
					obs_hotkey_trigger_routed_callback(id, true);
				presses++;
			}
		});
		ASSERT_TRUE(wait_until([&] { return presses >= 20; }, 5));
		obs_set_output_source(0, nullptr);
		obs_source_release(source);
		obs_wait_for_destroy_queue();
		uint64_t pressed_until_gone = presses;
		ASSERT_TRUE(wait_until([&] { return presses > pressed_until_gone + 5; }, 5));
		done = true;
		presser.join();
		EXPECT_TRUE(module_hotkeys().empty());
	}
}

/* Play-and-pause, loop off: a script calls next from "media_ended" at the end of the first item.
 * The list player's own opening of the second item lands while next waits for that move; the item
 * next moved to came up paused at 0 ms in every run. It must play. */
TEST(PlayAndPauseNext, NextFromTheEndHandlerPlays)
{
	const std::vector<std::string> clips = {titled_clip("pp-a", 16, 0.6), titled_clip("pp-b", 24, 2),
						titled_clip("pp-c", 32, 2)};
	TestHost host(real_in_process());
	OBSSourceAutoRelease source = host.create_source(settings_for(clips, false, true, "always_play"));
	struct Script {
		obs_source_t *source;
		std::atomic<int> ended{0};
	} script{source.Get()};
	auto on_ended = [](void *data, calldata_t *) {
		auto *s = static_cast<Script *>(data);
		if (s->ended++ == 0)
			obs_source_media_next(s->source);
	};
	signal_handler_t *sh = obs_source_get_signal_handler(source);
	signal_handler_connect(sh, "media_ended", on_ended, &script);
	obs_set_output_source(0, source);

	EXPECT_TRUE(wait_until([&] { return obs_source_get_width(source) == 32; }, 10))
	    << "next reached the third item";
	EXPECT_TRUE(wait_until([&] { return obs_source_media_get_time(source) > 500; }, 5))
	    << "state " << obs_source_media_get_state(source) << " at " << obs_source_media_get_time(source) << " ms";
	EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);

	obs_set_output_source(0, nullptr);
	signal_handler_disconnect(sh, "media_ended", on_ended, &script);
}

/* Wakes a thread of the test the moment libVLC reports an item's error. */
struct ErrorReports {
	std::mutex mutex;
	std::condition_variable cv;
	int reports = 0;
	static void on_error(const libvlc_event_t *, void *data)
	{
		auto *self = static_cast<ErrorReports *>(data);
		{
			std::lock_guard<std::mutex> lock(self->mutex);
			self->reports++;
		}
		self->cv.notify_all();
	}
	bool wait_for(int count)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cv.wait_for(lock, std::chrono::seconds(5), [&] { return reports >= count; });
	}
};

struct FailureRace {
	const char *name;
	void (*command)(obs_source_t *, playlist_source *, obs_data_t *);
};

void PrintTo(const FailureRace &c, std::ostream *os)
{
	*os << c.name;
}

class CommandRightAfterAFailure : public ::testing::TestWithParam<FailureRace> {};

/* The worker's move on from a failed item used to check the state and move later: a stop, a hide
 * or an update while hidden landing in between was undone and the source played again. The
 * command comes the moment the error is reported, ten times over (the old code failed about one
 * attempt in five); afterwards nothing plays. */
TEST_P(CommandRightAfterAFailure, NothingPlaysAfterIt)
{
	const std::string good = titled_clip("race-good", 16, 2);
	ASSERT_FALSE(good.empty());
	const std::string missing = scratch_dir("race") + "/missing.mp4";
	TestHost host(real_in_process());
	OBSDataAutoRelease settings = settings_for({missing, good}, false, false, "stop_restart");
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	ASSERT_TRUE(wait_until(
	    [ctx] {
		    std::lock_guard<std::mutex> lock(ctx->published.mutex);
		    return ctx->published.count == 2;
	    },
	    5))
	    << "the host's first update";
	ErrorReports errors;
	vlc.libvlc_event_attach(vlc.libvlc_media_player_event_manager(player_at_hand(ctx).player),
				libvlc_MediaPlayerEncounteredError, ErrorReports::on_error, &errors);
	Starts starts(source);

	for (int attempt = 1; attempt <= 10; attempt++) {
		SCOPED_TRACE("attempt " + std::to_string(attempt));
		/* Shown, as the host shows it; the missing first item fails at once. */
		playlist_source_activate(ctx);
		ASSERT_TRUE(errors.wait_for(attempt));
		GetParam().command(source, ctx, settings);
		/* The failed item's own start may still be on its way to the host. */
		worker_wait_idle(ctx);
		int started = starts.count;
		/* The good clip opens within some 50 ms of a move. */
		std::this_thread::sleep_for(std::chrono::milliseconds(400));
		EXPECT_EQ(starts.count, started) << "an item opened after the command";
		EXPECT_NE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
		EXPECT_EQ(obs_source_get_width(source), 0u);
	}
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRightAfterAFailure,
			 ::testing::Values(FailureRace{"stop", [](obs_source_t *source, playlist_source *,
								  obs_data_t *) { obs_source_media_stop(source); }},
					   FailureRace{"hide", [](obs_source_t *, playlist_source *ctx,
								  obs_data_t *) { playlist_source_deactivate(ctx); }},
					   FailureRace{"update_while_hidden",
						       [](obs_source_t *, playlist_source *ctx, obs_data_t *settings) {
							       playlist_source_deactivate(ctx);
							       playlist_source_update(ctx, settings);
						       }}),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
