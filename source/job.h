// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/* The settings an update hands to the worker, read on the calling thread. */
struct update_request {
	/* The entries that play: those the host's list marks hidden are left out here. */
	std::vector<std::string> items;
	/* The last entry listed, when it is hidden: the file dialog still opens in its folder. */
	std::string hidden_last_item;
	uint32_t behavior = 0;
	bool loop = false;
	bool shuffle = false;
	bool play_and_pause = false;
	bool refresh_on_restart = false;
	int network_caching = 400;
	int track = 1;
	int subtitle = 1;
	bool subtitle_enable = false;
	std::string now_playing_file;
	std::string now_playing_format;
	/* The stored point to go on from (resume.h): only in the first update, with "resume" on. */
	std::shared_ptr<const struct resume_point> resume_from;
};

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
	EVENT_MEDIA_CHANGED,
	EVENT_OPENING,
	EVENT_PLAYING,
	EVENT_PAUSED,
	EVENT_END,
	EVENT_ERROR,
	EVENT_TIME,
	EVENT_LENGTH,
	/* The tags of the media that plays changed (a stream's song). */
	EVENT_TAGS,
};

struct job {
	job_kind kind;
	/* The time or index of a command, the time or length of an event; EVENT_MEDIA_CHANGED: the
	 * entry the item is (-1 for an item inside a playlist file). */
	int64_t value = 0;
	/* EVENT_MEDIA_CHANGED: the new item, compared by address only (never retained). */
	const void *media = nullptr;
	/* Events: the count of item changes when libVLC raised it, which tells an event of an item
	 * the player has left since from one of the item that plays. */
	uint64_t item_change = 0;
	/* EVENT_MEDIA_CHANGED: the cause of the worker's command it came from (command_cause). */
	uint8_t cause = 0;
	std::shared_ptr<const update_request> update;
	/* The slot published the state this command leaves (published.h): events leave the state
	 * alone until the worker carried it out. */
	bool announced = false;
};
