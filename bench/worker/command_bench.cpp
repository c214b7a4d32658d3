// SPDX-License-Identifier: GPL-2.0-or-later
/* How quickly a command changes the item, mid-item and in the item's last 0.6 s, with the real host
 * and libVLC, in one run: next, restart and play_playlist_item through the module (a list of three
 * H.264 + AAC clips, each a flat grey of its own, shown by the host), and the same commands on a
 * bare libVLC list player set up with picture and sound callbacks as the module sets them up. Each
 * figure runs from the call to the next item's first picture (handed to the host, or to the list
 * player's own callback); the moment is the media time the player reports (1 s in, or the clip's
 * length less 600 ms). It prints the median of each and the goal check: late at most mid + 50 ms,
 * and each at most the list player's + 50 ms.
 * command_bench [runs=3] [seconds=4] [size=320] [fps=30] */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <util/platform.h>

#include "item_clips.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"

namespace {

/* What the module handed to the host: the bench stands in front of the host's
 * obs_source_output_video, which the module (linked in) calls. */
PictureLog handed(false);
/* The source being measured: an earlier one may still hand over a picture while it is destroyed. */
std::atomic<obs_source_t *> measured{nullptr};

} // namespace

extern "C" void obs_source_output_video(obs_source_t *source, const struct obs_source_frame *frame)
{
	using output_fn = void (*)(obs_source_t *, const struct obs_source_frame *);
	static const auto host = reinterpret_cast<output_fn>(dlsym(RTLD_NEXT, "obs_source_output_video"));
	if (frame && frame->data[0] && source == measured.load())
		handed.add(frame->data[0][0]);
	host(source, frame);
}

namespace {

enum class Command { next, restart, play_item };
const char *const command_names[] = {"next", "restart", "play_playlist_item"};

double median(std::vector<double> v)
{
	if (v.empty())
		return -1;
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

/* A player the bench drives: its picture log, its media time, the command. */
struct Driven {
	std::function<PictureLog &()> pictures;
	std::function<int64_t()> time;
	std::function<void(Command)> command;
	std::function<void()> skip; /* next, to reach the second item for a restart */
};

/* One measurement: the command at the moment `at_ms` of the item it is given on; ms from the
 * call to the next item's first picture, or -1 when the moment or the picture never came. */
double measure(Driven &d, Command command, int64_t at_ms)
{
	PictureLog &log = d.pictures();
	if (!wait_until([&] { return log.count() >= 1; }, 20))
		return -1;
	size_t on = 0;
	if (command == Command::restart) {
		/* Restart from the second item, which a next reaches in its first second. */
		if (!wait_until([&] { return d.time() >= 300; }, 10))
			return -1;
		d.skip();
		if (!wait_until([&] { return log.count() >= 2; }, 10))
			return -1;
		on = 1;
	}
	if (!wait_until([&] { return log.count() == on + 1 && d.time() >= at_ms; }, 20)) {
		fprintf(stderr, "  (the moment %lld ms never came: %zu item(s) started, time %lld ms)\n",
			(long long)at_ms, log.count(), (long long)d.time());
		return -1;
	}
	const uint64_t called = os_gettime_ns();
	d.command(command);
	if (!wait_until([&] { return log.count() >= on + 2; }, 20)) {
		fprintf(stderr, "  (no picture of the next item)\n");
		return -1;
	}
	return (double)(log.starts()[on + 1].first_ns - called) / 1e6;
}

double through_module(const std::vector<std::string> &items, Command command, int64_t at_ms)
{
	handed.clear();
	OBSDataAutoRelease settings = settings_for(items, false, false, "always_play");
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "command", settings, nullptr);
	measured = source.Get();
	obs_set_output_source(0, source);
	Driven d;
	d.pictures = []() -> PictureLog & { return handed; };
	d.time = [&] { return obs_source_media_get_time(source); };
	d.command = [&](Command c) {
		if (c == Command::next)
			obs_source_media_next(source);
		else if (c == Command::restart)
			obs_source_media_restart(source);
		else
			play_playlist_item(source, 2);
	};
	d.skip = [&] { obs_source_media_next(source); };
	const double ms = measure(d, command, at_ms);
	obs_set_output_source(0, nullptr);
	measured = nullptr;
	return ms;
}

double through_list_player(const std::vector<std::string> &items, Command command, int64_t at_ms)
{
	ListPlayer lp(libvlc_instance, items, false, false);
	libvlc_media_list_player_play(lp.list_player());
	Driven d;
	d.pictures = [&]() -> PictureLog & { return lp.pictures; };
	d.time = [&] { return libvlc_media_player_get_time(lp.player()); };
	d.command = [&](Command c) {
		if (c == Command::next)
			libvlc_media_list_player_next(lp.list_player());
		else if (c == Command::restart)
			libvlc_media_list_player_play_item_at_index(lp.list_player(), 0);
		else
			libvlc_media_list_player_play_item_at_index(lp.list_player(), 2);
	};
	d.skip = [&] { libvlc_media_list_player_next(lp.list_player()); };
	return measure(d, command, at_ms);
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
	const double seconds = argc > 2 ? atof(argv[2]) : 4.0;
	const unsigned size = argc > 3 ? (unsigned)atoi(argv[3]) : 320;
	const unsigned fps = argc > 4 ? (unsigned)atoi(argv[4]) : 30;
	TestHost host(real_in_process(60));
	if (!host.started() || !host.type_registered() || !ensure_libvlc_instance()) {
		fprintf(stderr, "the host, the module or libVLC did not start\n");
		return 1;
	}
	std::vector<std::string> items;
	for (int i = 0; i < 3; i++)
		items.push_back(item_clip(i, seconds, size, fps, false));
	for (const std::string &item : items)
		if (item.empty())
			return 1;
	const int64_t mid_ms = 1000, late_ms = (int64_t)(seconds * 1000) - 600;
	printf("command_bench: %ux%u at %u fps, %.1f s H.264 + AAC clips, %d run(s) each; ms from the call to "
	       "the next item's first picture (median)\n",
	       size, size, fps, seconds, runs);
	printf("  %-20s %10s %10s %12s %12s   goal\n", "command", "mid", "late", "list mid", "list late");
	bool all_met = true;
	for (Command command : {Command::next, Command::restart, Command::play_item}) {
		std::vector<double> figures[4];
		for (int run = 0; run < runs; run++) {
			const double values[4] = {
			    through_module(items, command, mid_ms), through_module(items, command, late_ms),
			    through_list_player(items, command, mid_ms), through_list_player(items, command, late_ms)};
			for (int k = 0; k < 4; k++)
				if (values[k] >= 0)
					figures[k].push_back(values[k]);
		}
		const double mid = median(figures[0]), late = median(figures[1]);
		const double list_mid = median(figures[2]), list_late = median(figures[3]);
		const bool measured = mid >= 0 && late >= 0 && list_mid >= 0 && list_late >= 0;
		const bool met = measured && late <= mid + 50 && mid <= list_mid + 50 && late <= list_late + 50;
		all_met = all_met && met;
		printf("  %-20s %10.1f %10.1f %12.1f %12.1f   %s\n", command_names[(int)command], mid, late, list_mid,
		       list_late,
		       !measured ? "not measured"
		       : met     ? "met"
				 : "missed");
	}
	printf("  goal (late <= mid + 50 ms, each <= list player + 50 ms): %s\n", all_met ? "met" : "missed");
	return 0;
}
