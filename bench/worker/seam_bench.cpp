// SPDX-License-Identifier: GPL-2.0-or-later
/* Natural item changes as the host renders and mixes them, with seamless changes on, beside
 * libVLC's own list player in the same run: for MP4/AAC and Matroska/FLAC lists and a looping
 * single clip, at each change the picture interval in the host's render (the last picture of an
 * item to the first of the next), the longest silence and the two items' tones at once in the
 * host's mix around it, and the host's "exceeded TS_SMOOTHING_THRESHOLD" lines; and the process's
 * CPU, RSS and threads in the 1.5 s before a change (when the module prepares the next item on its
 * second player) against 1.5 s of steady play mid-item. The list player is a source of this
 * program's own whose libVLC player has the module's picture and sound callbacks (bridge/), so
 * both go through the same hand-over to the host.
 * seam_bench [changes=10] [width=1280 height=720 fps=30] */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <util/platform.h>

#include "seam_measure.h"
#include "test_host.h"
#include "bridge/audio.h"
#include "bridge/handover.h"
#include "bridge/video.h"
#include "libvlc/libvlc_binding.h"

using namespace seam;

namespace {

/* 4.8 s: whole AAC frames (225) and pictures (144 at 30 fps), long enough for a steady 1.5 s
 * mid-item that does not touch the 1.5 s before its end. */
constexpr double clip_seconds = 4.8;
constexpr int picture_step = 1;
constexpr uint64_t window_ns = 1'500'000'000;

/* libVLC's list player as a host source, its player's callbacks the module's. */
struct list_source {
	bridge_state bridge;
	libvlc_media_list_player_t *mlp = nullptr;
};

constexpr const char *list_type = "seam_bench_list_player";

void *list_create(obs_data_t *settings, obs_source_t *source)
{
	auto *s = new list_source();
	libvlc_media_player_t *mp = vlc.libvlc_media_player_new(libvlc_instance);
	bridge_state *b = &s->bridge;
	b->source = source;
	b->media_player = mp;
	vlc.libvlc_video_set_callbacks(mp, playlist_source_video_lock, playlist_source_video_unlock,
				       playlist_source_video_display, b);
	vlc.libvlc_video_set_format_callbacks(mp, playlist_source_video_format, nullptr);
	vlc.libvlc_audio_set_callbacks(mp, playlist_source_audio_play, playlist_source_audio_pause,
				       playlist_source_audio_resume, playlist_source_audio_flush,
				       playlist_source_audio_drain, b);
	vlc.libvlc_audio_set_format_callbacks(mp, playlist_source_audio_setup, nullptr);
	/* The bridge names the item by its openings, as the module counts them. */
	vlc.libvlc_event_attach(
	    vlc.libvlc_media_player_event_manager(mp), libvlc_MediaPlayerOpening,
	    [](const libvlc_event_t *, void *data) { static_cast<bridge_state *>(data)->item++; }, b);
	s->mlp = vlc.libvlc_media_list_player_new(libvlc_instance);
	vlc.libvlc_media_list_player_set_media_player(s->mlp, mp);
	libvlc_media_list_t *list = vlc.libvlc_media_list_new(libvlc_instance);
	obs_data_array_t *items = obs_data_get_array(settings, "playlist");
	vlc.libvlc_media_list_lock(list);
	for (size_t i = 0; i < obs_data_array_count(items); i++) {
		obs_data_t *item = obs_data_array_item(items, i);
		libvlc_media_t *m = vlc.libvlc_media_new_path(libvlc_instance, obs_data_get_string(item, "value"));
		vlc.libvlc_media_list_add_media(list, m);
		vlc.libvlc_media_release(m);
		obs_data_release(item);
	}
	obs_data_array_release(items);
	vlc.libvlc_media_list_unlock(list);
	vlc.libvlc_media_list_player_set_media_list(s->mlp, list);
	vlc.libvlc_media_list_release(list);
	vlc.libvlc_media_list_player_set_playback_mode(
	    s->mlp, obs_data_get_bool(settings, "loop") ? libvlc_playback_mode_loop : libvlc_playback_mode_default);
	vlc.libvlc_media_list_player_play(s->mlp);
	return s;
}

void list_destroy(void *data)
{
	auto *s = static_cast<list_source *>(data);
	bridge_detach(&s->bridge);
	vlc.libvlc_media_list_player_stop(s->mlp);
	vlc.libvlc_media_list_player_release(s->mlp);
	vlc.libvlc_media_player_release(s->bridge.media_player);
	bridge_free(&s->bridge);
	delete s;
}

void register_list_source()
{
	obs_source_info info = {};
	info.id = list_type;
	info.type = OBS_SOURCE_TYPE_INPUT;
	info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO;
	info.get_name = [](void *) { return "libVLC list player"; };
	info.create = list_create;
	info.destroy = list_destroy;
	info.video_tick = [](void *data, float) { bridge_host_frame(&static_cast<list_source *>(data)->bridge); };
	obs_register_source(&info);
}

/* The process's CPU time, RSS and threads, sampled every 20 ms while a list plays. */
struct Usage {
	uint64_t at_ns, cpu_ns;
	double rss_mb;
	int threads;
};

class UsageSampler {
      public:
	UsageSampler()
	{
		thread_ = std::thread([this] {
			while (!stop_) {
				const Usage u = sample();
				{
					std::lock_guard<std::mutex> lock(mutex_);
					samples_.push_back(u);
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
		});
	}
	~UsageSampler()
	{
		stop_ = true;
		thread_.join();
	}
	std::vector<Usage> samples() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return samples_;
	}

      private:
	static Usage sample()
	{
		Usage u = {os_gettime_ns(), 0, 0, 0};
		timespec cpu;
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
		u.cpu_ns = (uint64_t)cpu.tv_sec * 1'000'000'000 + (uint64_t)cpu.tv_nsec;
		std::ifstream status("/proc/self/status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.rfind("VmRSS:", 0) == 0)
				u.rss_mb = atof(line.c_str() + 6) / 1024.0;
			else if (line.rfind("Threads:", 0) == 0)
				u.threads = atoi(line.c_str() + 8);
		}
		return u;
	}
	std::atomic<bool> stop_{false};
	mutable std::mutex mutex_;
	std::vector<Usage> samples_;
	std::thread thread_;
};

/* CPU (% of one core), the largest RSS (MB) and thread count over [from, to). */
struct WindowUse {
	double cpu_percent = 0, rss_mb = 0;
	int threads = 0;
	bool valid = false;
};

WindowUse use_in(const std::vector<Usage> &samples, uint64_t from, uint64_t to)
{
	WindowUse w;
	const Usage *first = nullptr, *last = nullptr;
	for (const Usage &u : samples) {
		if (u.at_ns < from || u.at_ns >= to)
			continue;
		if (!first)
			first = &u;
		last = &u;
		w.rss_mb = std::max(w.rss_mb, u.rss_mb);
		w.threads = std::max(w.threads, u.threads);
	}
	if (first && last != first) {
		w.cpu_percent = 100.0 * (double)(last->cpu_ns - first->cpu_ns) / (double)(last->at_ns - first->at_ns);
		w.valid = true;
	}
	return w;
}

/* The figures of one change. */
struct Change {
	double interval_ms, silence_ms, overlap_ms;
	double extra_cpu, extra_rss_mb, extra_threads;
	bool use_valid;
};

struct Run {
	std::vector<Change> changes;
	size_t resets = 0;
	std::string order;
};

/* The sample of the mix at host time t (ns). */
size_t sample_at(const std::vector<MixTap::Block> &blocks, uint64_t t)
{
	size_t at = 0;
	for (const MixTap::Block &b : blocks) {
		if (t < b.timestamp + (uint64_t)b.frames * 1'000'000'000 / rate)
			return at + (t > b.timestamp ? (size_t)((t - b.timestamp) * rate / 1'000'000'000) : 0);
		at += b.frames;
	}
	return at;
}

struct Kind {
	const char *name, *container;
	bool loop;
};

Run play(TestHost &host, const Kind &kind, bool module, int changes, unsigned w, unsigned h, unsigned fps)
{
	Run out;
	const int items = kind.loop ? 1 : 3;
	std::vector<std::string> clips, paths;
	for (int k = 0; k < items; k++)
		clips.push_back(seam_clip(k, kind.container, w, h, fps, clip_seconds, picture_step));
	for (int i = 0; i < (kind.loop ? 1 : changes + 1); i++)
		paths.push_back(clips[(size_t)i % clips.size()]);
	OBSDataAutoRelease settings = settings_for(paths, kind.loop, false, "always_play");
	obs_data_set_bool(settings, "seamless_changes", true);
	const std::string name = std::string(module ? "module-" : "list-") + kind.name;
	MixTap mix;
	OBSSourceAutoRelease source = module ? host.create_source(settings, name.c_str())
					     : obs_source_create(list_type, name.c_str(), settings, nullptr);
	/* A picture tells itself by its first samples: whole 720p pictures would swell the RSS measured. */
	FrameTap tap(source, true, 64);
	std::vector<std::vector<Picture>> plays;
	{
		UsageSampler usage;
		obs_set_output_source(0, source);
		const double limit = (clip_seconds + 5) * (changes + 2);
		const auto played = [&](size_t n) { return plays_of(rendered(tap, picture_step)).size() >= n; };
		bool done;
		if (kind.loop) {
			/* The pass after the last one counted is cut off when the source goes. */
			done = wait_until([&] { return played((size_t)changes + 2); }, limit);
		} else if (module) {
			done = wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; },
					  limit);
		} else {
			/* The list player's player reads ended between two items too. */
			auto *list = static_cast<list_source *>(obs_obj_get_data(source));
			done = wait_until(
			    [&] {
				    return played((size_t)changes + 1) &&
					   vlc.libvlc_media_player_get_state(list->bridge.media_player) == libvlc_Ended;
			    },
			    limit);
		}
		if (!kind.loop)
			done = done && wait_until([&] { return mix.silent_tail(30); }, 10);
		if (!done)
			fprintf(stderr, "%s: the list did not play out: %s\n", name.c_str(),
				describe(plays_of(rendered(tap, picture_step))).c_str());
		obs_set_output_source(0, nullptr);
		plays = plays_of(rendered(tap, picture_step));
		const std::vector<Usage> samples = usage.samples();
		const std::vector<float> s = mix.samples();
		const std::vector<MixTap::Block> blocks = mix.blocks();
		const std::string win = windows(s, items);
		out.order = describe(plays);
		for (size_t i = 0; i + 1 < plays.size() && (int)i < changes; i++) {
			const Picture &last = plays[i].back(), &first = plays[i + 1].front();
			Change c = {};
			c.interval_ms = (double)(first.rendered_ns - last.rendered_ns) / 1e6;
			/* The mix 300 ms either side of the change: the sound is joined where the item
			 * before's runs out, within a few pictures of the change of picture. */
			const size_t from = sample_at(blocks, first.rendered_ns - 300'000'000),
				     to = sample_at(blocks, first.rendered_ns + 300'000'000);
			c.silence_ms = longest_silence_ms(s, from, to);
			const size_t wf = std::min(from / window, win.size()), wt = std::min(to / window, win.size());
			c.overlap_ms =
			    2.5 * (double)std::count(win.begin() + (ptrdiff_t)wf, win.begin() + (ptrdiff_t)wt, '+');
			/* The item's steady middle against its last 1.5 s. */
			const uint64_t start = plays[i].front().rendered_ns, end = first.rendered_ns;
			const uint64_t mid = start + (end - start) / 2;
			const WindowUse steady = use_in(samples, mid - window_ns / 2, mid + window_ns / 2),
					before = use_in(samples, end - window_ns, end);
			c.use_valid = steady.valid && before.valid && end - start > 2 * window_ns;
			c.extra_cpu = before.cpu_percent - steady.cpu_percent;
			c.extra_rss_mb = before.rss_mb - steady.rss_mb;
			c.extra_threads = before.threads - steady.threads;
			out.changes.push_back(c);
		}
	}
	out.resets = clock_resets(host, name.c_str());
	return out;
}

double median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/* Median and worst (the largest) of a figure over the changes. */
template <typename Field> void print_figure(const char *what, const char *unit, const Run &r, Field field)
{
	std::vector<double> v;
	for (const Change &c : r.changes)
		if (c.use_valid || strstr(what, "extra") == nullptr)
			v.push_back(field(c));
	if (v.empty()) {
		printf("    %-28s (none)\n", what);
		return;
	}
	printf("    %-28s median %7.1f %s, worst %7.1f %s (%zu changes)\n", what, median(v), unit,
	       *std::max_element(v.begin(), v.end()), unit, v.size());
}

void print_run(const char *who, const Run &r)
{
	printf("  %s: %zu changes, TS_SMOOTHING_THRESHOLD lines %zu\n", who, r.changes.size(), r.resets);
	print_figure("picture interval", "ms", r, [](const Change &c) { return c.interval_ms; });
	print_figure("longest silence", "ms", r, [](const Change &c) { return c.silence_ms; });
	print_figure("two tones at once", "ms", r, [](const Change &c) { return c.overlap_ms; });
	print_figure("extra CPU before the change", "%", r, [](const Change &c) { return c.extra_cpu; });
	print_figure("extra RSS before the change", "MB", r, [](const Change &c) { return c.extra_rss_mb; });
	print_figure("extra threads before change", "", r, [](const Change &c) { return c.extra_threads; });
	std::string intervals;
	for (const Change &c : r.changes) {
		char one[32];
		snprintf(one, sizeof(one), " %.1f", c.interval_ms);
		intervals += one;
	}
	printf("    intervals (ms):%s\n    rendered: %s\n", intervals.c_str(), r.order.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const int changes = argc > 1 ? atoi(argv[1]) : 10;
	const unsigned w = argc > 3 ? (unsigned)atoi(argv[2]) : 1280, h = argc > 3 ? (unsigned)atoi(argv[3]) : 720;
	const unsigned fps = argc > 4 ? (unsigned)atoi(argv[4]) : 30;
	TestHost host(real_in_process(fps));
	if (!host.started() || !host.type_registered() || !ensure_libvlc_instance()) {
		fprintf(stderr, "the host, the module or libVLC did not start\n");
		return 1;
	}
	register_list_source();
	const Kind kinds[] = {{"mp4_aac", "mp4", false}, {"mkv_flac", "mkv", false}, {"loop_of_one", "mp4", true}};
	printf("seam_bench: %ux%u at %u fps, %.1f s clips, %d natural changes of each kind, host at %u fps; one "
	       "frame interval %.1f ms\n",
	       w, h, fps, clip_seconds, changes, fps, 1000.0 / fps);
	for (const Kind &kind : kinds) {
		const Run module = play(host, kind, true, changes, w, h, fps);
		const Run list = play(host, kind, false, changes, w, h, fps);
		printf("%s\n", kind.name);
		print_run("module, seamless changes", module);
		print_run("libVLC list player      ", list);
	}
	return 0;
}
