// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "published.h"
#include "../playlist/update_request.h"

/* One unit of the worker's work: a command from a host thread or an event from libVLC, carried
 * out in the order posted. */
enum job_kind : uint8_t {
	/* Commands. */
	JOB_UPDATE,
	JOB_ACTIVATE,
	JOB_DEACTIVATE,
	JOB_PLAY,
	JOB_PAUSE,
	JOB_RESTART,
	JOB_STOP,
	JOB_NEXT,
	JOB_PREVIOUS,
	JOB_SET_TIME,
	JOB_PLAY_INDEX,
	JOB_SHUFFLE,
	/* Does nothing: wakes the worker to look at its deadlines. */
	JOB_WAKE,
	/* Events, posted by libVLC's handlers. */
	EVENT_OPENING,
	EVENT_PLAYING,
	/* A player that prepares the next item stands at its first picture. */
	EVENT_PAUSED,
	/* A player handed its item's last sound over; `value`: when it runs out (libVLC clock, us). */
	EVENT_DRAINED,
	EVENT_END,
	EVENT_ERROR,
	EVENT_TIME,
	EVENT_LENGTH,
	/* The tags of the media that plays changed (a stream's song). */
	EVENT_TAGS,
	/* The item's cache fills: the value is how full, in percent. */
	EVENT_BUFFERING,
};

struct job {
	job_kind kind;
	/* The time or index of a command, the time or length of an event. */
	int64_t value = 0;
	/* Events: the count of item changes and of the worker's player commands when libVLC raised
	 * it, which tell an event of an item the player has left since, or a state from before a
	 * later command, from one of the item and the command at hand. */
	uint64_t item_change = 0;
	uint64_t command = 0;
	std::shared_ptr<const update_request> update;
	/* EVENT_TAGS: the tags read and the media they are of (by address only, never retained). */
	const void *media = nullptr;
	std::shared_ptr<const media_tags> tags;
	/* Requests of the host's that queries answer ahead of the worker (published.h), resolved
	 * when the worker carried the command out: more than one when seeks were merged. */
	int requests = 0;
	/* Events: the player that raised it (one today; a second prepares the next item later). */
	uint8_t player = 0;
};
