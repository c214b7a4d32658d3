// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <obs-module.h>
#include <vlc/vlc.h>

#include "../bridge/bridge_state.h"
#include "job.h"
#include "now_playing_file.h"
#include "now_playing_format.h"
#include "playlist_shuffle.h"
#include "published.h"

enum playback_behavior : uint32_t {
	BEHAVIOR_STOP_RESTART = 0,
	BEHAVIOR_PAUSE_UNPAUSE = 1,
	BEHAVIOR_ALWAYS_PLAY = 2,
};

/* One resolved playlist item: a path (native form) or URL, and one owned media reference. */
struct playlist_entry {
	char *path;
	libvlc_media_t *media;
};

/* Growable array of entries in play order; grows to max(2 x capacity, needed). */
struct playlist_entry_array {
	playlist_entry *array;
	size_t num;
	size_t capacity;
};

constexpr size_t hotkey_count = 6;

/* A level of the walk inside a playlist file: the items it named (an owned reference) and the
 * position among them. */
struct walk_level {
	libvlc_media_list_t *items;
	long index;
};

/* Why the worker is calling into the players: libVLC raises an item change on the thread whose
 * call made it, so the item-change handler, on the worker, reads this to tell the user's item
 * changes from the walk's own move at an item's end. */
enum command_cause : uint8_t {
	CAUSE_NONE,   /* the walk's own move at the end of an item */
	CAUSE_USER,   /* next, previous, restart, a new list, a show: the item plays */
	CAUSE_RESUME, /* the user's play: after a stop the item is held as the stop left it */
	CAUSE_LIST,   /* a move past a failed item, as the walk would make at an end */
};

/* What the worker alone reads and writes: no lock. */
struct worker_state {
	playlist_entry_array entries;
	playback_behavior behavior = BEHAVIOR_STOP_RESTART;
	bool loop = false;
	bool shuffle = false;
	bool play_and_pause = false;
	int network_caching = 400;
	/* The settings of the last update, for a restart that reads the playlist again. */
	std::shared_ptr<const update_request> settings;
	/* The fresh shuffles' own random source, and the now-playing file with its format's warning. */
	playlist_random random;
	now_playing_writer now_playing;
	now_playing_format_check now_playing_format;

	command_cause cause = CAUSE_NONE;
	/* Where the walk over the playlist is (walk.h): the entry (-1 before the first) and the
	 * levels inside playlist files below it. */
	long walk_entry = -1;
	std::vector<walk_level> walk_nest;
	/* The media the player was given last: the player's reference, never the walk's. */
	libvlc_media_t *walk_media = nullptr;
	/* The player was stopped by a command and not started since: what libVLC still reports
	 * of the item it played moves nothing. */
	bool stopped = true;
	/* The next opening is one the walk reached by itself (play-and-pause holds it). */
	bool opened_once = false;
	/* Openings seen (the bridge's item count follows it). */
	uint64_t openings = 0;
	/* The entry the media player was given last (the playlist file, for an item inside one), and
	 * whether the player's item is that entry itself; last_entry < 0 before one of this list. */
	long last_entry = -1;
	bool current_is_entry = false;
	/* The stop slot ran: the next opening is held under play-and-pause, as a stop leaves it. */
	bool hold_next = false;

	/* Recovery: errors of the list's own entries in a row since an item last played; items inside
	 * playlist files opened in a row with nothing playing. */
	uint32_t entry_errors_in_row = 0;
	uint32_t nested_in_row = 0;
	/* The item change from which on openings count again after leaving a nesting playlist file. */
	uint64_t left_nesting_at = 0;
	/* A command ran since the last opening: what an error of that item asked for is stale. */
	bool command_since_opening = false;

	/* The watch over an opening that never ends and over a network item whose play time stands
	 * still (libVLC clock, us): since when, how much past the limit (a network item's caching),
	 * the last play time seen (-1 before the item played); inactive when since_us is 0. */
	int64_t watch_since_us = 0;
	int64_t watch_extra_us = 0;
	int64_t watched_time = -1;

	/* The clear of the picture once the list played out waits for the last picture: the display
	 * count and host time at the end, the bound (libVLC clock, us; 0: none pending). */
	uint64_t clear_displays_at_end = 0;
	uint64_t clear_end_ns = 0;
	int64_t clear_until_us = 0;
	int64_t clear_look_us = 0;
};

/* The per-source state, one group per owner. */
struct playlist_source {
	/* Fixed between create and the teardown. */
	obs_source_t *source;
	libvlc_media_player_t *media_player;
	obs_hotkey_id hotkeys[hotkey_count];

	/* The queue: host threads and libVLC's handlers post under queue_mutex; only the worker
	 * takes jobs. `posted` and `finished` count jobs, for a wait until those posted so far ran. */
	std::mutex queue_mutex;
	std::condition_variable queue_wake;
	std::condition_variable queue_idle;
	std::deque<job> jobs;
	uint64_t posted = 0;
	uint64_t finished = 0;
	bool queue_closed = false;
	std::thread worker;
	std::thread::id worker_id;

	/* The worker's own. */
	worker_state w;

	/* What queries read, without waiting for libVLC. */
	published_state published;

	/* libVLC's handlers: item changes so far (each event carries the count it was raised under),
	 * and the media whose tag changes they follow (handlers.cpp). */
	std::atomic<uint64_t> item_changes{0};
	std::mutex tags_watched_mutex;
	std::unordered_set<const void *> tags_watched;

	/* The picture and sound callbacks' own record (their opaque pointer). */
	bridge_state bridge;
};
