// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Which item each picture and audio block belongs to, and whether an item played.
 *
 * The host takes a picture from the source a little after the module gave it, and hears of an
 * item's start on the module's worker, a little after libVLC opened it; neither arrival tells
 * the item. A delivery belongs to the item that was current when the module delivered it: its
 * host-clock time against the items' starts. Pictures carry the module's timestamp (its clock
 * plus a fixed base, which the least take delay reveals); audio blocks are timed as the module
 * hands them over. */

#include <cstdint>
#include <string>
#include <vector>

#include "summary.h"

struct picture_seen {
	uint64_t timestamp = 0;   /* the module's, ns */
	uint64_t taken_ns = 0;    /* host clock when the host took it */
	double at = 0;            /* seconds since the run started, when taken */
	bool held = false;        /* taken while the item was paused */
	uint32_t pause_epoch = 0; /* pauses before it; a pause shifts the module's timestamps */
	/* The host's video time of the frame it was drawn in: the canvas frame of that time shows it. */
	uint64_t drawn_ns = 0;
	/* Playback time up to it since the run's first picture (counted_interval summed), for a
	 * thumbnail a second. */
	uint64_t played_ns = 0;
	uint32_t format = 0; /* index into the run's format names */
	uint64_t print = 0;  /* a fingerprint of its content (0: none); the same picture shown again has it */
	uint32_t width = 0, height = 0;
};

/* Host-clock time at which the module delivered the picture, given the least (taken - timestamp)
 * seen; the take time for a picture without a timestamp. */
uint64_t delivered_ns(const picture_seen &picture, int64_t clock_offset);

/* The item current at host time `t`: the last one started at or before it; the first item for
 * what came before every start; -1 without items. */
long owner_of(const std::vector<item_played> &items, uint64_t t);

/* The item each picture belongs to: the one current when the module delivered it (owner_of),
 * but a picture just like the one before it that came after the next item's start, before any
 * picture of that item's own, is the earlier item's last one shown again (libVLC shows it while
 * it opens the next item). -1 without items. */
std::vector<long> picture_owners(const std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
				 int64_t clock_offset);

/* A fingerprint of a picture's content, from samples of its first plane. */
uint64_t picture_print(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height);

/* Counts each item's pictures and audio blocks afresh (frames, audio_blocks). */
void count_deliveries(std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
		      const std::vector<uint64_t> &audio_ns, int64_t clock_offset);

/* Fills each item's counts, timestamps, pause marks, formats and arrival times. */
void attribute_deliveries(std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
			  const std::vector<std::string> &format_names, const std::vector<uint64_t> &audio_ns,
			  int64_t clock_offset, std::vector<std::vector<double>> &arrivals);

/* Whether an item that is over failed: the reason, or "" when it played or is not judged (a
 * playlist file's own opening, an item left before anything of it arrived). */
std::string item_failure(const item_played &item);

/* The playback time between two consecutive pictures: their timestamps' difference, but none
 * across a pause or next to a picture taken while paused. */
uint64_t counted_interval(const picture_seen &before, const picture_seen &after);

/* The item each picture belongs to (picture_owners) and its place in that item's
 * playback, in ns after the item's first picture: the intervals between them counted as
 * counted_interval does, and where the item's length is known at most a period (the median
 * interval) before its end, since libVLC shows an item's last pictures late and its last one
 * again. */
void picture_positions(const std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
		       int64_t clock_offset, std::vector<long> &owners, std::vector<uint64_t> &positions);
