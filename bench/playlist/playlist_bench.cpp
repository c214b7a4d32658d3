// SPDX-License-Identifier: GPL-2.0-or-later
/* Time per entry of a playlist update over a real folder of N empty media files, N = 1,000,
 * 10,000 and 100,000, with the fake libVLC ("fake") or the system's ("real"). Prints, per size:
 * a first update (every media made), an update with the playlist unchanged (every media
 * reused), an update with shuffle on, and the shuffle order alone. The figures per entry
 * should stay flat as N grows. */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <util/platform.h>

#include "test_host.h"
#include "source/worker/worker.h"
#include "source/settings.h"
#include "source/playlist/playlist_shuffle.h"
#include "source/settings.h"

namespace fs = std::filesystem;

static std::string make_folder(size_t n)
{
	fs::path dir = fs::path(CORVALE_BENCH_DIR) / ("folder-" + std::to_string(n));
	fs::path done = fs::path(CORVALE_BENCH_DIR) / ("folder-" + std::to_string(n) + ".done");
	if (!fs::exists(done)) {
		fs::remove_all(dir);
		fs::create_directories(dir);
		static const char *extensions[] = {".mkv", ".mp4", ".mp3", ".webm", ".flac"};
		for (size_t i = 0; i < n; i++)
			std::ofstream(dir / ("clip " + std::to_string(i) + extensions[i % 5]));
		std::ofstream(done).put('1');
	}
	return dir.string();
}

static double per_entry_ns(uint64_t start, size_t n)
{
	return (double)(os_gettime_ns() - start) / (double)n;
}

int main(int argc, char **argv)
{
	bool real = argc > 1 && strcmp(argv[1], "real") == 0;
	size_t max = argc > 2 ? strtoul(argv[2], nullptr, 10) : 100000;

	HostOptions options = real_in_process();
	if (!real)
		options.libvlc = FAKEVLC_PATH;
	TestHost host(options);
	if (!host.type_registered()) {
		fprintf(stderr, "the module did not register its source type\n");
		return 1;
	}
	OBSSourceAutoRelease source = host.create_source();
	void *ctx = obs_obj_get_data(source);
	if (!ctx) {
		fprintf(stderr, "no source\n");
		return 1;
	}
	os_sleep_ms(300); /* the host's own first update */

	printf("libVLC: %s\n", real ? "real" : "fake");
	printf("%8s %14s %14s %14s %14s  (ns per entry)\n", "entries", "first", "unchanged", "shuffled", "order");
	for (size_t n : {1000u, 10000u, 100000u}) {
		if (n > max)
			break;
		std::string folder = make_folder(n);
		OBSDataAutoRelease empty = playlist_settings({});
		OBSDataAutoRelease plain = playlist_settings({folder});
		OBSDataAutoRelease shuffled = playlist_settings({folder});
		for (obs_data_t *s : {empty.Get(), plain.Get(), shuffled.Get()})
			playlist_source_defaults(s);
		obs_data_set_bool(shuffled, "shuffle", true);

		playlist_source_update(ctx, empty);
		worker_wait_idle(static_cast<playlist_source *>(ctx));
		uint64_t start = os_gettime_ns();
		playlist_source_update(ctx, plain);
		worker_wait_idle(static_cast<playlist_source *>(ctx));
		double first = per_entry_ns(start, n);

		start = os_gettime_ns();
		playlist_source_update(ctx, plain);
		worker_wait_idle(static_cast<playlist_source *>(ctx));
		double unchanged = per_entry_ns(start, n);

		start = os_gettime_ns();
		playlist_source_update(ctx, shuffled);
		worker_wait_idle(static_cast<playlist_source *>(ctx));
		double with_shuffle = per_entry_ns(start, n);

		std::vector<size_t> order(n);
		start = os_gettime_ns();
		playlist_shuffle_order(n, order.data());
		double order_only = per_entry_ns(start, n);

		size_t entries = static_cast<playlist_source *>(ctx)->w.entries.num;
		printf("%8zu %14.0f %14.0f %14.0f %14.1f%s\n", n, first, unchanged, with_shuffle, order_only,
		       entries == n ? "" : "  (entry count differs!)");
		fflush(stdout);
		playlist_source_update(ctx, empty);
		worker_wait_idle(static_cast<playlist_source *>(ctx));
	}
	return 0;
}
