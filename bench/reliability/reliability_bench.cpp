// SPDX-License-Identifier: GPL-2.0-or-later
/* Reliability figures with the real libVLC and the project's test server on 127.0.0.1:
 *   time to skip a dead URL (refused, never answering) between two clips,
 *   time to destroy a source while its URL item waits on a server that never answers,
 *   time from a stream's stall (its play time stops) to the next item, and to destroy during one,
 *   time and openings to leave a playlist file that names only itself,
 *   RSS at the start and end of a soak (a looping playlist of short clips over N item changes)
 *   and of a churn of create/update/destroy cycles of playing sources.
 * reliability_bench [item_changes=2000] [cycles=200] */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <util/platform.h>

#include "http_server.h"
#include "soak.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace fs = std::filesystem;

static double ms_since(uint64_t start)
{
	return (double)(os_gettime_ns() - start) / 1e6;
}

/* Seconds from the URL item's opening to the next item's opening. */
static double skip_time(const std::string &before, const std::string &after, HttpServer::Mode mode)
{
	fs::path dir = scratch_dir("bench-skip");
	HttpServer server({dir.string(), mode, 0, 60});
	OBSDataAutoRelease settings = playlist_settings({before, server.url("clip.mkv"), after});
	obs_data_set_bool(settings, "loop", false);
	obs_data_set_int(settings, "network_caching", 100);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "skip", settings, nullptr);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	double seconds = -1;
	if (ctx && wait_until([&] { return player_at_hand(ctx).bridge.item >= 2; }, 20)) {
		uint64_t start = os_gettime_ns();
		if (wait_until([&] { return player_at_hand(ctx).bridge.item >= 3; }, 60))
			seconds = ms_since(start) / 1000;
	}
	source = nullptr;
	obs_wait_for_destroy_queue();
	return seconds;
}

static double destroy_while_waiting_ms()
{
	fs::path dir = scratch_dir("bench-destroy");
	HttpServer server({dir.string(), HttpServer::Mode::never_answer, 0, 60});
	OBSDataAutoRelease settings = playlist_settings({server.url("clip.mkv")});
	obs_data_set_string(settings, "playback_behavior", "always_play");
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "wait", settings, nullptr);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	if (!ctx || !wait_until([&] { return !server.requests().empty(); }, 20))
		return -1;
	os_sleep_ms(1000);
	uint64_t start = os_gettime_ns();
	source = nullptr;
	obs_wait_for_destroy_queue();
	return ms_since(start);
}

/* A TS stream whose server stops sending after about a second; the URL item is first. */
struct Stall {
	double skip_s = -1, destroy_ms = -1;
};

static Stall stall_figures(const std::string &after)
{
	Stall result;
	std::string ts =
	    test_media("bench-stall.ts", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
					 "-f lavfi -i sine=duration=4 -c:v mpeg2video -b:v 3M -c:a mp2 -f mpegts");
	fs::path dir = scratch_dir("bench-stall");
	if (ts.empty())
		return result;
	fs::copy_file(ts, dir / "clip.ts");
	for (bool destroy : {false, true}) {
		HttpServer server({dir.string(), HttpServer::Mode::stall_at, 400 * 1024, 60});
		OBSDataAutoRelease settings = playlist_settings({server.url("clip.ts"), after});
		obs_data_set_bool(settings, "loop", false);
		obs_data_set_int(settings, "network_caching", 100);
		obs_data_set_string(settings, "playback_behavior", "always_play");
		OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "stall", settings, nullptr);
		auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		int64_t last = -1;
		uint64_t moved = os_gettime_ns();
		auto still_for = [&](double seconds) {
			int64_t time = vlc.libvlc_media_player_get_time(player_at_hand(ctx).player);
			if (time != last) {
				last = time;
				moved = os_gettime_ns();
			}
			return time > 0 && ms_since(moved) >= seconds * 1000;
		};
		if (ctx && wait_until([&] { return still_for(1); }, 30)) {
			uint64_t stalled_at = moved;
			if (!destroy && wait_until([&] { return player_at_hand(ctx).bridge.item >= 2; }, 60))
				result.skip_s = ms_since(stalled_at) / 1000;
			if (destroy) {
				uint64_t start = os_gettime_ns();
				source = nullptr;
				obs_wait_for_destroy_queue();
				result.destroy_ms = ms_since(start);
			}
		}
		source = nullptr;
		obs_wait_for_destroy_queue();
	}
	return result;
}

/* Seconds and openings from a playlist file that names only itself to the entry after it. */
static void nesting_figures(const std::string &after, double *seconds, uint64_t *openings)
{
	std::string self = scratch_dir("bench-nest") + "/self.m3u";
	if (FILE *f = fopen(self.c_str(), "w")) {
		fprintf(f, "%s\n", self.c_str());
		fclose(f);
	}
	OBSDataAutoRelease settings = playlist_settings({self, after});
	obs_data_set_bool(settings, "loop", false);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "nest", settings, nullptr);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	*seconds = -1;
	*openings = 0;
	if (ctx && wait_until([&] { return player_at_hand(ctx).bridge.item >= 1; }, 20)) {
		uint64_t start = os_gettime_ns();
		/* The entry after the file is the first opening that plays. */
		if (wait_until([&] { return vlc.libvlc_media_player_get_time(player_at_hand(ctx).player) > 0; }, 60)) {
			*seconds = ms_since(start) / 1000;
			*openings = player_at_hand(ctx).bridge.item;
		}
	}
	source = nullptr;
	obs_wait_for_destroy_queue();
}

int main(int argc, char **argv)
{
	size_t item_changes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 2000;
	size_t cycles = argc > 2 ? strtoul(argv[2], nullptr, 10) : 200;

	TestHost host(real_in_process());
	if (!host.started())
		return 1;
	auto good = soak_clips(2, 0.5);
	auto short_clips = soak_clips(4, 0.12);
	if (good.size() != 2 || short_clips.size() != 4)
		return 1;

	printf("skip refused URL:          %.3f s\n", skip_time(good[0], good[1], HttpServer::Mode::refuse));
	printf("skip never-answering URL:  %.3f s\n", skip_time(good[0], good[1], HttpServer::Mode::never_answer));
	printf("destroy while waiting:     %.1f ms\n", destroy_while_waiting_ms());
	Stall stall = stall_figures(good[1]);
	printf("skip stalled stream:       %.3f s after its play time stopped\n", stall.skip_s);
	printf("destroy during a stall:    %.1f ms\n", stall.destroy_ms);
	double nest_s;
	uint64_t nest_openings;
	nesting_figures(good[1], &nest_s, &nest_openings);
	printf("leave self-naming m3u:     %.3f s, %llu openings\n", nest_s, (unsigned long long)nest_openings);

	SoakResult s = soak_loop(short_clips, item_changes, 3600);
	printf("soak: %zu item changes in %.1f s; RSS start %zu KiB, end %zu KiB, growth %+ld KiB\n", s.item_changes,
	       s.seconds, s.rss_start_kib, s.rss_end_kib, (long)s.rss_end_kib - (long)s.rss_start_kib);
	ChurnResult c = churn(good, cycles);
	printf("churn: %zu cycles (%zu played) in %.1f s; RSS after first %zu KiB, end %zu KiB, growth %+ld KiB\n",
	       c.cycles, c.played, c.seconds, c.rss_start_kib, c.rss_end_kib,
	       (long)c.rss_end_kib - (long)c.rss_start_kib);
	return 0;
}
