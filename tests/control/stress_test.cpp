/* Many playing sources driven at once from host threads while libVLC raises its events: random
 * updates, next/previous, play/pause, show/hide and destroy-while-playing, with "scripts" that
 * call next and stop from the media signals. Bounded in operations and time; a hang is caught by
 * the watchdog below, races and freed memory by the sanitizer builds. */
#include <gtest/gtest.h>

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
	std::string s = std::to_string(size);
	return test_media(name + ".mp4", "-f lavfi -i testsrc=size=" + s + "x" + s +
					     ":rate=25:duration=0.4 -f lavfi -i sine=frequency=330:duration=0.4"
					     " -c:v mpeg4 -c:a aac -shortest");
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
	std::atomic<uint64_t> signals{0};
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
	s->signals++;
	if (s->calls++ % 5 == 0)
		obs_source_media_next(s->source);
}

void on_ended(void *data, calldata_t *)
{
	auto *s = static_cast<Script *>(data);
	s->signals++;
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

/* obs_source_update merges the settings into the source's own settings object on the calling
 * thread and leaves the call of the source's update to the video thread, which reads that object
 * unlocked: libobs expects updates from the thread that renders. So they are applied there. */
struct PendingUpdate {
	obs_source_t *source;
	obs_data_t *settings;
};

void apply_update(void *data)
{
	auto *u = static_cast<PendingUpdate *>(data);
	obs_source_update(u->source, u->settings);
	obs_data_release(u->settings);
	obs_source_release(u->source);
	delete u;
}

void update_on_video_thread(obs_source_t *source, obs_data_t *settings)
{
	obs_data_addref(settings);
	obs_queue_task(OBS_TASK_GRAPHICS, apply_update, new PendingUpdate{obs_source_get_ref(source), settings}, false);
}

struct Counts {
	std::atomic<uint64_t> operations{0}, destroys{0}, signals{0};
};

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
		counts.destroys++;
	};

	obs_source_t *source = make();
	/* Counted from here: under the sanitizers making the first players takes seconds. */
	const auto deadline = clock_type::now() + run_for;
	for (int i = 0; i < max_operations && clock_type::now() < deadline; i++) {
		switch (rng() % 10) {
		case 0: {
			OBSDataAutoRelease settings = random_settings(rng, clips);
			update_on_video_thread(source, settings);
			break;
		}
		case 1:
			obs_source_media_next(source);
			break;
		case 2:
			obs_source_media_previous(source);
			break;
		case 3:
			obs_source_media_play_pause(source, rng() % 2);
			break;
		case 4:
			obs_source_media_restart(source);
			break;
		case 5:
			obs_set_output_source(channel, rng() % 2 ? source : nullptr);
			break;
		case 6:
			obs_source_media_set_time(source, rng() % 400);
			(void)obs_source_media_get_time(source);
			(void)obs_source_media_get_state(source);
			break;
		case 7: {
			calldata_t cd = {};
			calldata_set_string(&cd, "tag_id", "title");
			proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
			calldata_free(&cd);
			break;
		}
		case 8:
			if (rng() % 4 == 0) {
				drop(source);
				source = make();
			}
			break;
		default:
			obs_source_media_stop(source);
			break;
		}
		counts.operations++;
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
		for (auto &script : scripts)
			counts.signals += script.signals;
		scripts.clear();
	}
	fprintf(stderr, "stress: %llu operations, %llu destroys, %llu media signals\n",
		(unsigned long long)counts.operations.load(), (unsigned long long)counts.destroys.load(),
		(unsigned long long)counts.signals.load());
	EXPECT_GT(counts.operations.load(), 0u);
	EXPECT_GE(counts.destroys.load(), (uint64_t)sources);
	EXPECT_GT(counts.signals.load(), 0u) << "the sources played";
}

} // namespace
