// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* A pause and a play of a source that plays a clip whose level rises steadily, heard in the
 * host's mix: the level of each sample tells the moment of the clip it is, so the mix shows how
 * long sound went on after the pause, how long it stayed silent after the play, and whether a
 * part of the clip was heard twice or never. */

#include <cstdint>
#include <functional>
#include <string>

#include <obs.h>

#include "test_host.h"

/* 30 s, 48 kHz stereo, 16-bit: the level goes from 0.1 to 0.7. Empty on failure. */
std::string ramp_clip();
/* The moment of the ramp clip (ms) that a level is. */
double ramp_ms(float level);

struct PauseHeard {
	bool found = false;
	/* From the pause call to the last sound before the play, and from the play call to the
	 * first sound after it, on the host's clock. */
	double sound_after_pause_ms = 0, silence_after_play_ms = 0;
	/* The clip's moments heard last before the pause and first after the play. */
	double clip_before_ms = 0, clip_after_ms = 0;
	/* From the play on: the most the clip's moment went back, and skipped ahead, from one
	 * sample to the next (a part heard twice, or missed). */
	double most_back_ms = 0, most_skip_ms = 0;
};

/* What the mix heard around a pause called at `pause_ns` and a play at `play_ns`
 * (os_gettime_ns), up to the clip's moment `until_ms` after the play. */
PauseHeard pause_heard(const MixTap &mix, uint64_t pause_ns, uint64_t play_ns, double until_ms);

/* Waits until the mix plays the clip at `at_ms`, pauses, lets the host's mix go on for
 * `pause_ms`, calls `while_paused` (may be empty), plays, and waits until the mix heard the clip
 * `after_ms` past what it heard first after the play. False if one of the waits ran out. */
struct PauseRun {
	uint64_t pause_ns = 0, play_ns = 0;
	double until_ms = 0;
};
bool pause_and_play(obs_source_t *source, const MixTap &mix, double at_ms, double pause_ms, double after_ms,
		    PauseRun &run, const std::function<void()> &while_paused = {});
