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
#include <unordered_map>
#include <vector>

#include <obs-module.h>
#include <vlc/vlc.h>

#include "../../bridge/bridge_state.h"
#include "job.h"
#include "machine.h"
#include "../playlist/entries.h"
#include "../now_playing/now_playing_file.h"
#include "../now_playing/now_playing_format.h"
#include "../playlist/playlist_edit.h"
#include "../playlist/playlist_shuffle.h"
#include "item_log.h"
#include "published.h"
#include "resume.h"

enum playback_behavior : uint32_t {
	BEHAVIOR_STOP_RESTART = 0,
	BEHAVIOR_PAUSE_UNPAUSE = 1,
	BEHAVIOR_ALWAYS_PLAY = 2,
};

constexpr size_t hotkey_count = 6;

/* A level of the walk inside a playlist file: the items it named (an owned reference), the
 * position among them, and the items of the opening the walk stepped in from, [first, end). */
struct walk_level {
	libvlc_media_list_t *items;
	long index;
	long first;
	long end;
};

struct item_range {
	long first;
	long end;
};

/* Playlist files nest at most this deep in the walk: deeper, a playlist file plays none of its
 * items (one that names itself would otherwise nest for as long as it plays). */
constexpr size_t max_walk_depth = 64;

/* Where the walk over the playlist is (walk.h); only walk.cpp writes it. */
struct playlist_walk {
	/* The entry (-1 before the first) and the levels inside playlist files below it. */
	long entry = -1;
	std::vector<walk_level> nest;
	/* The media the player was given last (the player's reference, never the walk's) and how many
	 * items it had before this opening. */
	libvlc_media_t *media = nullptr;
	long items_before = 0;
	/* The items each playlist file played at its last opening, for a step back into it. Keyed by
	 * media that the entries hold, directly or through their items: forgotten with the list. */
	std::unordered_map<const void *, item_range> files;
	/* The entry the media player was given last (the playlist file, for an item inside one); -1
	 * before one of this list. */
	long last_entry = -1;
	/* A start at an item of the entry's playlist file: the walk steps into that item when the
	 * file opens (-1: its first). */
	long start_entry = -1;
	long start_item = -1;
	/* Items given to the player so far: what observes the openings compares it. */
	uint64_t given = 0;

	/* The item the end goes to, prepared on the other player (a seamless change): that player
	 * holds it at its first picture (`ready` once libVLC said so) until the worker takes it;
	 * where the walk then stands (up `leave` levels, at `index` there); the media the player
	 * was given (a copy of the item's: the item's own may be counted by libVLC's threads) and
	 * what it named before it opened; when it is to start (libVLC clock, us; 0: not known). */
	struct {
		bool on = false;
		bool ready = false;
		uint8_t player = 0;
		size_t leave = 0;
		long index = 0;
		libvlc_media_t *media = nullptr;
		long items_before = 0;
		int64_t start_at_us = 0;
		int64_t join_us = 0;
	} prepared;
	/* The item the walk's end goes to that failed to prepare: not prepared again. */
	bool prepare_refused = false;
	/* The player the walk left at a seamless change plays its last moment out; the lists of the
	 * levels it left wait for its stop, as an item of theirs may still play. */
	bool retiring = false;
	uint8_t retiring_player = 0;
	std::vector<libvlc_media_list_t *> retired_lists;
	/* The player at hand was given its item held at its first picture: a resume starts it. */
	bool held_start = false;
	/* An edit removed the entry whose item plays: the item plays on, and `entry` is the entry
	 * that follows it (-1: none, the list ends after it), reached by a wrap of a looping list
	 * when `unlisted_wraps`; `unlisted_path` names the item for the next edit. */
	bool unlisted = false;
	bool unlisted_wraps = false;
	std::string unlisted_path;
	/* References to the media of the item that plays that edits left to take or release: settled
	 * once the player stopped it, before the entries holding it go (playlist_edit.h). */
	std::vector<playlist_held_references> owed;
};

/* The worker's own state: only the worker touches it. */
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

	/* The playlist's state (machine.h): written only by list_apply. */
	list_phase phase = list_phase::idle;
	/* Shown on the host's output (its activate and deactivate slots, in queue order). */
	bool active = false;
	playlist_walk walk;
	/* Openings seen (the bridge's item count follows it). */
	uint64_t openings = 0;
	/* The player whose item the list is at: events of another say nothing of it. */
	uint8_t current_player = 0;
	/* The next item is prepared on the other player for a seamless change ("seamless_changes"),
	 * and the length libVLC reported of the item at hand (ms; 0: not known). */
	bool seamless = true;
	int64_t item_length_ms = 0;

	/* Items given to the player that the observers have seen (playback.cpp). */
	uint64_t observed = 0;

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
	/* The host's log lines about skipped items, a second apart (item_log.h). */
	item_log_state item_log;

	/* A stream that is down (recovery.h): the entry tried again, when the next try is due
	 * (libVLC clock, us; while retry_wait), the wait before the one after it (0: the first),
	 * tries since it last played, and when a try was last logged. */
	long retry_entry = -1;
	int64_t retry_at_us = 0;
	int64_t retry_wait_us = 0;
	uint32_t retry_tries = 0;
	int64_t retry_logged_us = 0;

	/* What reached the host (handed.h): the item given to the player whose opening came (the
	 * walk's count; until it matches, the bridge's count names the item before), the bridge's hand-over count when
	 * the item opened or began to buffer, for its flow; the time's anchor: the reading starts at `anchor_ms` from
	 * the first hand-over of opening `anchor_item` past `anchor_count` (0: none awaited), at the
	 * item's first one when `anchor_first`. */
	uint64_t handed_given = 0;
	uint64_t flow_mark = 0;
	uint64_t anchor_item = 0;
	uint64_t anchor_count = 0;
	int64_t anchor_ms = 0;
	bool anchor_first = false;

	/* While `ending`: the display count and host time at the end, and the bound of the wait for
	 * the last picture (libVLC clock, us). */
	uint64_t clear_displays_at_end = 0;
	uint64_t clear_end_ns = 0;
	int64_t clear_until_us = 0;
};

struct playlist_source;

/* One of the source's players as its handlers know it: which source, and which player of it (the
 * events they post name it). */
struct player_slot {
	playlist_source *ctx;
	uint8_t index;
};

/* A player of the source's, with its callbacks' record (their opaque pointer) and its handlers'
 * slot. The first is made at create; the second, which prepares the next item for a seamless
 * change, when it is first needed (players.h). */
struct source_player {
	libvlc_media_player_t *player = nullptr;
	player_slot handlers{};
	bridge_state bridge;
};
constexpr uint8_t player_count = 2;

/* The per-source state, one group per owner. */
struct playlist_source {
	/* Fixed between create and the teardown. */
	obs_source_t *source;
	obs_hotkey_id hotkeys[hotkey_count];
	/* The players: their handles and records are fixed once made; which of them the list is at is
	 * the worker's (`w.current_player`). */
	source_player players[player_count];
	/* What libVLC said about this source's latest item (libvlc/log_capture.h). */
	uint64_t log_slot = 0;

	/* The queue: host threads and libVLC's handlers post under queue_mutex; only the worker
	 * takes jobs. `posted` and `finished` count jobs, for a wait until those posted so far ran. */
	std::mutex queue_mutex;
	std::condition_variable queue_wake;
	std::condition_variable queue_idle;
	std::deque<job> jobs;
	uint64_t posted = 0;
	uint64_t finished = 0;
	/* Updates posted so far (for tests: the host applies one at a tick of its own). */
	uint64_t updates_posted = 0;
	bool queue_closed = false;
	/* Set with the queue closed: what the worker calls on its way out (frees the session). */
	void (*reap)(playlist_source *) = nullptr;
	std::thread worker;
	std::thread::id worker_id;

	/* The worker's own. */
	worker_state w;

	/* What queries read, without waiting for libVLC. */
	published_state published;

	/* libVLC's handlers copy these into each event: item changes so far, and the worker's play,
	 * pause, stop and media calls so far (a state libVLC reported before a later command says
	 * nothing of the list). Written by the worker and the item-change handler it runs into. */
	std::atomic<uint64_t> item_changes{0};
	std::atomic<uint64_t> commands{0};
	/* The worker waits for the last picture at the end of the list (`ending`): the host's video
	 * tick wakes it at each frame meanwhile. Follows the phase. */
	std::atomic<bool> wants_frames{false};

	/* Going on where it left off (resume.h): its own groups of owners. */
	resume_state resume;
};

/* The player the list is at, and its callbacks' record: on the worker (or with it idle). */
inline source_player &player_at_hand(playlist_source *ctx)
{
	return ctx->players[ctx->w.current_player];
}
