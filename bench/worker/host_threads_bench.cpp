// SPDX-License-Identifier: GPL-2.0-or-later
/* What the host's threads pay for a playing source, with the real host and libVLC:
 *   the host's lagged video frames over N seconds of a looping playlist left alone (quiet), and
 *   over N seconds of hide/show, media controls, hotkey presses and procedure calls from another
 *   thread, as a user and scripts make them;
 *   each call's median, 99th percentile and longest time;
 *   the lagged frames while a source whose playlist is a folder of M files is created and updated.
 * host_threads_bench [seconds=20] [folder_files=100000] */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <obs.h>
#include <util/platform.h>

#include "test_host.h"

namespace fs = std::filesystem;

namespace {

// Counts the frames the host drops while this thread keeps a source busy, and times the calls it
// makes. main puts a looping source on output channel 0 and runs lagged_over twice on it, first
// idle, then with a ten-step rotation of calls whose durations go into one Timings per kind. That
// source leaves the channel and its scope before the folder part begins. The folder part reads the
// lagged-frame counter directly, around one create and one update.
struct Timings {
	std::vector<double> ms;
	void add(uint64_t start) { ms.push_back((double)(os_gettime_ns() - start) / 1e6); }
	void print(const char *name)
	{
		if (ms.empty())
			return;
		std::sort(ms.begin(), ms.end());
		// The rank is rounded down and capped at the last sample. With 200 calls p99 is ms[198],
		// the second longest; with 100 or fewer it is the longest itself, which is usual here, as
		// 20 s hold about 50 turns of the rotation.
		const auto at = [&](double q) { return ms[std::min(ms.size() - 1, (size_t)(q * (double)ms.size()))]; };
		printf("  %-22s %6zu calls  median %8.3f ms  p99 %8.3f ms  longest %8.3f ms\n", name, ms.size(),
		       at(0.5), at(0.99), ms.back());
	}
};

// The clock is checked only between calls, so a slow last call runs past the end and its lagged
// frames still count.
uint32_t lagged_over(double seconds, const std::function<void()> &meanwhile)
{
	const uint32_t before = obs_get_lagged_frames();
	const uint64_t end = os_gettime_ns() + (uint64_t)(seconds * 1e9);
	while (os_gettime_ns() < end)
		meanwhile();
	return obs_get_lagged_frames() - before;
}

} // namespace

int main(int argc, char **argv)
{
	// Line buffering lets each figure appear as it is printed, even into a pipe or file.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const double seconds = argc > 1 ? atof(argv[1]) : 20;
	const long folder_files = argc > 2 ? atol(argv[2]) : 100000;
	TestHost host(real_in_process(60));
	if (!host.started() || !host.type_registered()) {
		fprintf(stderr, "the host or the module did not start\n");
		return 1;
	}
	std::vector<std::string> clips;
	for (int i = 0; i < 3; i++)
		clips.push_back(test_clip("bench-host-" + std::to_string(i) + ".mkv", 320, 180, 1.0));

	printf("host_threads_bench: %.0f s each, host at 60 fps\n", seconds);
	{
		OBSDataAutoRelease settings = settings_for(clips, true, false, "stop_restart");
		OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "bench", settings, nullptr);
		obs_set_output_source(0, source);
		// Keeps the opening of the first clip out of the quiet figure; after 10 s the bench goes
		// on regardless.
		wait_until([&] { return obs_source_get_width(source) > 0; }, 10);

		// The sleep keeps this loop from spinning and loading a core itself.
		const uint32_t quiet = lagged_over(seconds, [] { os_sleep_ms(10); });

		Timings show, hide, play_pause, restart, stop, next, previous, state, time, metadata, item, hotkey;
		// Routed triggers do nothing unless rerouting is on; with it, the callback runs on this
		// thread, so its whole time is measured.
		obs_hotkey_enable_callback_rerouting(true);
		const obs_hotkey_id next_key = hotkey_named("VLCSource.PlaylistNext");
		proc_handler_t *ph = obs_source_get_proc_handler(source);
		int step = 0;
		const uint32_t busy = lagged_over(seconds, [&] {
			uint64_t t = os_gettime_ns();
			// The order matters: each hide is followed by a show and each pause by a play, so
			// later steps act on a source that is shown and playing.
			switch (step++ % 10) {
			case 0:
				obs_set_output_source(0, nullptr);
				hide.add(t);
				break;
			case 1:
				obs_set_output_source(0, source);
				show.add(t);
				break;
			case 2:
				obs_source_media_play_pause(source, true);
				play_pause.add(t);
				break;
			case 3:
				obs_source_media_play_pause(source, false);
				play_pause.add(t);
				break;
			case 4:
				obs_source_media_next(source);
				next.add(t);
				break;
			case 5:
				obs_source_media_previous(source);
				previous.add(t);
				break;
			case 6:
				obs_source_media_restart(source);
				restart.add(t);
				break;
			case 7:
				obs_source_media_stop(source);
				stop.add(t);
				// A fresh start time keeps the stop out of the restart's figure.
				t = os_gettime_ns();
				obs_source_media_restart(source);
				restart.add(t);
				break;
			case 8: {
				t = os_gettime_ns();
				(void)obs_source_media_get_state(source);
				state.add(t);
				t = os_gettime_ns();
				(void)obs_source_media_get_time(source);
				time.add(t);
				calldata_t cd = {};
				// Filled in before the clock is read, so building the arguments is not timed; both
				// procedure calls share this calldata.
				calldata_set_string(&cd, "tag_id", "title");
				t = os_gettime_ns();
				proc_handler_call(ph, "get_metadata", &cd);
				metadata.add(t);
				t = os_gettime_ns();
				proc_handler_call(ph, "get_playlist_item", &cd);
				item.add(t);
				calldata_free(&cd);
				break;
			}
			default:
				// Without the hotkey this step only sleeps, and its row is not printed.
				if (next_key != OBS_INVALID_HOTKEY_ID) {
					obs_hotkey_trigger_routed_callback(next_key, true);
					hotkey.add(t);
					// The release completes the press but is left out of the timing.
					obs_hotkey_trigger_routed_callback(next_key, false);
				}
				break;
			}
			/* A few times a second, as a person and a script would. */
			os_sleep_ms(40);
		});
		printf("looping playlist of 3 clips, lagged frames: quiet %u, with hide/show and controls %u\n", quiet,
		       busy);
		show.print("show");
		hide.print("hide");
		play_pause.print("play/pause");
		restart.print("restart");
		stop.print("stop");
		next.print("next");
		previous.print("previous");
		hotkey.print("hotkey next");
		state.print("get_state");
		time.print("get_time");
		metadata.print("get_metadata");
		item.print("get_playlist_item");
		// The channel holds its own reference, which would outlive this block.
		obs_set_output_source(0, nullptr);
	}

	if (folder_files > 0) {
		const fs::path dir = scratch_dir("bench-folder");
		const std::string copy_from = clips[0];
		for (long i = 0; i < folder_files; i++) {
			const fs::path file = dir / ("clip" + std::to_string(i) + ".mkv");
			// Files already present are kept, and one byte is enough because the number of entries
			// is what counts here.
			if (!fs::exists(file))
				std::ofstream(file) << "x";
		}
		OBSDataAutoRelease settings = playlist_settings({dir.string()});
		const uint32_t before = obs_get_lagged_frames();
		uint64_t t = os_gettime_ns();
		OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "folder", settings, nullptr);
		const double create_ms = (double)(os_gettime_ns() - t) / 1e6;
		obs_set_output_source(0, source);
		// Catches frames lagged by work that continues after the create call has returned.
		os_sleep_ms(3000);
		const uint32_t created = obs_get_lagged_frames() - before;
		obs_data_set_bool(settings, "loop", false);
		t = os_gettime_ns();
		obs_source_update(source, settings);
		const double update_ms = (double)(os_gettime_ns() - t) / 1e6;
		os_sleep_ms(3000);
		// Takes off the create phase too: readings of 10, 14 and 15 give 4 after create and 1
		// after the update.
		const uint32_t updated = obs_get_lagged_frames() - before - created;
		printf("folder of %ld files: create returned in %.3f ms, update in %.3f ms; lagged frames within 3 s: "
		       "%u after create, %u after the update\n",
		       folder_files, create_ms, update_ms, created, updated);
		obs_set_output_source(0, nullptr);
	}
	return 0;
}
