// SPDX-License-Identifier: GPL-2.0-or-later
/* pause_bench [pauses] [pause_ms]: a 30 s clip whose level rises steadily, paused and played
 * again `pauses` times (10) for `pause_ms` each (500), heard in the real host's mix. Prints, for
 * each pause, how long sound went on in the mix after the pause (goal at most 30 ms), how long
 * the mix stayed silent after the play (goal at most 50 ms), and the clip's moment heard last
 * before and first after (the same moment: nothing heard twice or missed); then the medians and
 * the largest. Times are the mix's, as the host places libVLC's stamps on its clock: it maps the
 * first block of an item to the moment it arrives, and libVLC hands that one over some 9 ms
 * before it is due, so the mix runs that much ahead of the calls (a figure below 0). The silent
 * gap in the mix less the time between the calls needs no such mapping. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pause_listen.h"
#include "test_host.h"

namespace {

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? 0 : v[v.size() / 2];
}

double largest(const std::vector<double> &v)
{
	return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char **argv)
{
	const int pauses = argc > 1 ? atoi(argv[1]) : 10;
	const double pause_ms = argc > 2 ? atof(argv[2]) : 500;
	const std::string path = ramp_clip();
	if (path.empty() || pauses < 1 || pauses > 10) {
		fprintf(stderr, "pause_bench [pauses, 1 to 10] [pause_ms]\n");
		return 1;
	}
	TestHost host(HostOptions{.fps = 30});
	OBSDataAutoRelease settings = settings_for({path}, false, false, "stop_restart");
	OBSSourceAutoRelease source = host.create_source(settings);
	MixTap mix;
	obs_set_output_source(0, source);

	std::vector<double> sound, silence, moved, hole;
	for (int i = 0; i < pauses; i++) {
		PauseRun run;
		if (!pause_and_play(source, mix, 2000 + 2500.0 * i, pause_ms, 1000, run)) {
			fprintf(stderr, "pause %d: the mix did not go on\n", i + 1);
			break;
		}
		const PauseHeard h = pause_heard(mix, run.pause_ns, run.play_ns, run.until_ms);
		if (!h.found) {
			fprintf(stderr, "pause %d: no sound around it\n", i + 1);
			break;
		}
		printf("(calls %.0f ms apart) ", (double)(run.play_ns - run.pause_ns) / 1e6);
		printf("pause %2d: sound after the pause %7.1f ms, silence after the play %7.1f ms, clip %.1f -> %.1f "
		       "ms\n",
		       i + 1, h.sound_after_pause_ms, h.silence_after_play_ms, h.clip_before_ms, h.clip_after_ms);
		sound.push_back(h.sound_after_pause_ms);
		silence.push_back(h.silence_after_play_ms);
		/* The gap, from the last sound to the first, less the time from the pause to the play. */
		hole.push_back(h.silence_after_play_ms - h.sound_after_pause_ms);
		moved.push_back(h.clip_after_ms - h.clip_before_ms);
	}
	obs_set_output_source(0, nullptr);
	printf("sound in the mix after a pause: median %.1f ms, largest %.1f ms (goal <= 30 ms)\n", median(sound),
	       largest(sound));
	printf("silence after a play: median %.1f ms, largest %.1f ms (goal <= 50 ms)\n", median(silence),
	       largest(silence));
	printf("silent gap in the mix less the time between the calls: median %.1f ms, largest %.1f ms\n", median(hole),
	       largest(hole));
	printf("clip moment after the play minus before the pause: median %.1f ms\n", median(moved));
	return 0;
}
