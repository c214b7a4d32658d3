// SPDX-License-Identifier: GPL-2.0-or-later
/* Many playing sources driven at once from host threads while libVLC raises its events: random
 * updates, next/previous, play/pause, show/hide and destroy-while-playing, with "scripts" that
 * call next and stop from the media signals. Bounded in operations and time; a hang is caught by
 * the watchdog below, races and freed memory by the sanitizer builds. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_host.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string short_clip(const std::string &name, int size)
{
	return test_clip(name + ".mp4", size, size, 0.4);
}

/* Fails the process if the work does not finish in time: a deadlock must not pass as a slow run. */
class Watchdog {
      public:
	explicit Watchdog(std::chrono::seconds limit)
	    : thread_([this, limit] {
		      std::unique_lock<std::mutex> lock(mutex_);
		      if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
			      fprintf(stderr, "watchdog: no progress for %lld s, a call hangs\n",
				      (long long)limit.count());
			      std::abort();
		      }
	      })
	{
	}
	~Watchdog()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			done_ = true;
		}
		cv_.notify_all();
		thread_.join();
	}

      private:
	std::mutex mutex_;
	std::condition_variable cv_;
	bool done_ = false;
	std::thread thread_;
};

/* What a script connected to the source does: sometimes next on a start, stop on an end. */
struct Script {
	std::atomic<obs_source_t *> source{nullptr};
	std::atomic<unsigned> calls{0};
	std::atomic<uint64_t> started{0}, ended{0};
};

/* Scripts stay connected until their source is gone and live until every source is destroyed:
 * disconnecting from a thread that does not drop the last reference races, as ThreadSanitizer
 * sees it, with libobs destroying the signal handler on its destruction thread (libobs' reference
 * counts are atomics it cannot see). */
std::mutex scripts_mutex;
std::deque<Script> scripts;

Script *new_script()
{
	std::lock_guard<std::mutex> guard(scripts_mutex);
	return &scripts.emplace_back();
}

void on_started(void *data, calldata_t *)
{
	auto *s = static_cast<Script *>(data);
	s->started++;
	if (s->calls++ % 5 == 0)
		obs_source_media_next(s->source);
}

void on_ended(void *data, calldata_t *)
{
	auto *s = static_cast<Script *>(data);
	s->ended++;
	if (s->calls++ % 3 == 0)
		obs_source_media_stop(s->source);
}

OBSDataAutoRelease random_settings(std::mt19937 &rng, const std::vector<std::string> &clips)
{
	std::vector<std::string> items;
	for (auto &c : clips)
		if (rng() % 3)
			items.push_back(c);
	if (items.empty())
		items.push_back(clips[rng() % clips.size()]);
	OBSDataAutoRelease settings = playlist_settings(items);
	static const char *const behaviors[] = {"stop_restart", "pause_unpause", "always_play"};
	obs_data_set_string(settings, "playback_behavior", behaviors[rng() % 3]);
	obs_data_set_bool(settings, "loop", rng() % 2);
	obs_data_set_bool(settings, "playandpause", rng() % 2);
	obs_data_set_bool(settings, "shuffle", rng() % 2);
	return settings;
}

/* The kinds of operation the drivers pick from. */
enum Operation { UPDATE, NEXT, PREVIOUS, PLAY_PAUSE, RESTART, SHOW_HIDE, SEEK, METADATA, DESTROY, STOP, OPERATIONS };
const char *const operation_names[OPERATIONS] = {"update",    "next", "previous", "play/pause", "restart",
						 "show/hide", "seek", "metadata", "destroy",    "stop"};

/* A call from the host's side waits at most for the list player's own move (half a second) and
 * libVLC's own stop; far longer means a thread was stuck behind another. */
constexpr auto call_bound = std::chrono::seconds(3);

struct Counts {
	std::atomic<uint64_t> done[OPERATIONS] = {};
	std::atomic<int64_t> longest_us[OPERATIONS] = {};
	std::atomic<uint64_t> started{0}, ended{0};

	void record(int operation, clock_type::duration took)
	{
		done[operation]++;
		int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
		for (int64_t seen = longest_us[operation]; us > seen;)
			if (longest_us[operation].compare_exchange_weak(seen, us))
				break;
	}
};

/* obs_source_update merges the settings into the source's own settings object on the calling
 * thread and leaves the call of the source's update to the video thread, which reads that object
 * unlocked: libobs expects updates from the thread that renders. So they are applied there. */
struct PendingUpdate {
	obs_source_t *source;
	obs_data_t *settings;
	Counts *counts;
};

/* Counted here, not timed: the host applies the settings at its next tick, and queueing waits for
 * whatever the video thread runs meanwhile (libobs holds its task lock around each task). */
void apply_update(void *data)
{
	auto *u = static_cast<PendingUpdate *>(data);
	obs_source_update(u->source, u->settings);
	u->counts->done[UPDATE]++;
	obs_data_release(u->settings);
	obs_source_release(u->source);
	delete u;
}

void update_on_video_thread(obs_source_t *source, obs_data_t *settings, Counts &counts)
{
	obs_data_addref(settings);
	obs_queue_task(OBS_TASK_GRAPHICS, apply_update,
		       new PendingUpdate{obs_source_get_ref(source), settings, &counts}, false);
}

void drive(TestHost &host, uint32_t channel, uint32_t seed, const std::vector<std::string> &clips,
	   clock_type::duration run_for, int max_operations, Counts &counts)
{
	std::mt19937 rng(seed);
	Script *script = nullptr;
	auto make = [&] {
		OBSDataAutoRelease settings = random_settings(rng, clips);
		/* Made on the video thread as well, for the same reason as the updates. */
		struct Make {
			TestHost *host;
			obs_data_t *settings;
			std::string name;
			obs_source_t *source;
		} m{&host, settings, "stress" + std::to_string(channel), nullptr};
		obs_queue_task(
		    OBS_TASK_GRAPHICS,
		    [](void *data) {
			    auto *m = static_cast<Make *>(data);
			    m->source = m->host->create_source(m->settings, m->name.c_str());
		    },
		    &m, true);
		obs_source_t *source = m.source;
		script = new_script();
		script->source = source;
		signal_handler_t *sh = obs_source_get_signal_handler(source);
		signal_handler_connect(sh, "media_started", on_started, script);
		signal_handler_connect(sh, "media_ended", on_ended, script);
		obs_set_output_source(channel, source);
		return source;
	};
	/* Gone while playing: hidden, then the last reference dropped with libVLC running. */
	auto drop = [&](obs_source_t *source) {
		obs_set_output_source(channel, nullptr);
		obs_source_release(source);
	};

	obs_source_t *source = make();
	/* Counted from here: under the sanitizers making the first players takes seconds. */
	const auto deadline = clock_type::now() + run_for;
	/* Each kind once first, in an order of the seed's, so that a slow run (the sanitizers) does
	 * them all too; then at random until the deadline. */
	int order[OPERATIONS];
	for (int op = 0; op < OPERATIONS; op++)
		order[op] = op;
	std::shuffle(order, order + OPERATIONS, rng);
	for (int i = 0; i < max_operations && (i < OPERATIONS || clock_type::now() < deadline); i++) {
		const int operation = i < OPERATIONS ? order[i] : (int)(rng() % OPERATIONS);
		const auto began = clock_type::now();
		switch (operation) {
		case UPDATE: {
			OBSDataAutoRelease settings = random_settings(rng, clips);
			update_on_video_thread(source, settings, counts);
			break;
		}
		case NEXT:
			obs_source_media_next(source);
			break;
		case PREVIOUS:
			obs_source_media_previous(source);
			break;
		case PLAY_PAUSE:
			obs_source_media_play_pause(source, rng() % 2);
			break;
		case RESTART:
			obs_source_media_restart(source);
			break;
		case SHOW_HIDE:
			obs_set_output_source(channel, rng() % 2 ? source : nullptr);
			break;
		case SEEK:
			obs_source_media_set_time(source, rng() % 400);
			(void)obs_source_media_get_time(source);
			(void)obs_source_media_get_state(source);
			break;
		case METADATA: {
			calldata_t cd = {};
			calldata_set_string(&cd, "tag_id", "title");
			proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
			calldata_free(&cd);
			break;
		}
		case DESTROY:
			/* Its own count and time: making the next source is not part of it. */
			if (i < OPERATIONS || rng() % 4 == 0) {
				drop(source);
				counts.record(operation, clock_type::now() - began);
				source = make();
			}
			break;
		default:
			obs_source_media_stop(source);
			break;
		}
		if (operation != DESTROY && operation != UPDATE)
			counts.record(operation, clock_type::now() - began);
		std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
	}
	drop(source);
	/* No obs_wait_for_destroy_queue here: in this libobs two threads waiting on one task queue at
	 * once can miss the wake-up and hang; the main thread waits once, after the join. */
}

TEST(ControlStress, ManySourcesDrivenAtOnce)
{
	const std::vector<std::string> clips = {short_clip("stress-a", 16), short_clip("stress-b", 24),
						short_clip("stress-c", 32)};
	for (auto &c : clips)
		ASSERT_FALSE(c.empty());

	const int sources = 6;
	const auto run_for = std::chrono::seconds(8);
	const int max_operations = 400;
	uint32_t seed = (uint32_t)std::random_device{}();
	if (const char *fixed = getenv("CORVALE_STRESS_SEED"))
		seed = (uint32_t)strtoul(fixed, nullptr, 10);
	RecordProperty("seed", std::to_string(seed));
	fprintf(stderr, "stress seed %u (CORVALE_STRESS_SEED repeats it)\n", seed);

	Counts counts;
	{
		TestHost host;
		ASSERT_TRUE(host.type_registered());
		Watchdog watchdog(std::chrono::seconds(90));
		std::vector<std::thread> threads;
		for (int i = 0; i < sources; i++)
			threads.emplace_back(drive, std::ref(host), (uint32_t)i, seed + (uint32_t)i, std::cref(clips),
					     std::chrono::duration_cast<clock_type::duration>(run_for), max_operations,
					     std::ref(counts));
		for (auto &t : threads)
			t.join();
		obs_wait_for_destroy_queue();
		for (auto &script : scripts) {
			counts.started += script.started;
			counts.ended += script.ended;
		}
		scripts.clear();
	}
	/* A healthy run did each kind of operation, its sources started items, and no call waited
	 * past its bound. */
	for (int op = 0; op < OPERATIONS; op++) {
		fprintf(stderr, "stress: %-10s %4llu done, longest call %lld us\n", operation_names[op],
			(unsigned long long)counts.done[op].load(), (long long)counts.longest_us[op].load());
		EXPECT_GT(counts.done[op].load(), 0u) << operation_names[op];
		if (op != UPDATE)
			EXPECT_LT(counts.longest_us[op].load(),
				  std::chrono::duration_cast<std::chrono::microseconds>(call_bound).count())
			    << operation_names[op];
	}
	fprintf(stderr, "stress: %llu media_started, %llu media_ended\n", (unsigned long long)counts.started.load(),
		(unsigned long long)counts.ended.load());
	/* Ends are left to chance: most operations cut an item short before its 0.4 s are over. */
	EXPECT_GT(counts.started.load(), 0u) << "no item started";
}

} // namespace
