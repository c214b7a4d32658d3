// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Churn and soak with the real libVLC, shared by the short run in the test suite and the long
 * run of bench/reliability. The host must be started with the module in process. */

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* Resident set size of this process, in KiB (VmRSS of /proc/self/status); 0 when unknown. */
size_t rss_kib();

/* Short clips for the soak, made once by ffmpeg into the build tree. */
std::vector<std::string> soak_clips(size_t count, double seconds);

struct SoakResult {
	size_t item_changes = 0;
	double seconds = 0;
	size_t rss_start_kib = 0, rss_end_kib = 0;
	bool reached = false;
};

/* One source on the output with a looping playlist of `clips`, until the player has opened
 * `item_changes` items or `limit_seconds` pass. */
SoakResult soak_loop(const std::vector<std::string> &clips, size_t item_changes, double limit_seconds);

struct ChurnResult {
	size_t cycles = 0;
	size_t played = 0; /* cycles whose source opened an item before its destroy */
	double seconds = 0;
	size_t rss_start_kib = 0, rss_end_kib = 0;
};

/* `cycles` times: create a playing source, update it with a changed playlist, destroy it. */
ChurnResult churn(const std::vector<std::string> &clips, size_t cycles);
