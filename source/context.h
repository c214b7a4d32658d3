// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <thread>

#include <obs-module.h>
#include <util/task.h>
#include <vlc/vlc.h>

#include "../bridge/bridge_state.h"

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

/* The per-source context, one group per concern. Locks, outermost first: `control` (commands to
 * the players, source/control.h), then `mutex` (the playlist); the advance and watch locks are
 * leaves. No libVLC callback takes `control`. */
struct playlist_source {
	/* Players and control. The handles are fixed between create and the teardown; commands to the
	 * players come from host threads and the worker under `control`. libVLC's handlers only read
	 * and write the atomics. */
	obs_source_t *source;
	libvlc_media_player_t *media_player;
	libvlc_media_list_player_t *media_list_player;
	std::mutex control;
	/* Bumped under `control` by every command from the user; queued work notes it. */
	std::atomic<uint64_t> generation;
	/* Set under `control` by the teardown before the players stop: nothing commands them after. */
	std::atomic<bool> closing;
	std::atomic<playback_behavior> behavior;
	std::atomic<bool> loop;
	std::atomic<bool> play_and_pause;
	/* True when the next opening is one the list player reached by itself (play-and-pause pauses
	 * it); set by openings and by the list player's own item changes, cleared by the user's. */
	std::atomic<bool> opened_once;
	/* The list player's own move at the end of an item: when it began (host clock, ns; 0 when
	 * none is under way). Under `advance_mutex`, set and cleared by libVLC's handlers and waited
	 * on under `control`. */
	std::mutex advance_mutex;
	std::condition_variable advance_done;
	uint64_t advance_since_ns;
	/* While the end handler still holds libVLC's thread: the move cannot end before it returns. */
	bool advance_held;

	obs_hotkey_id play_pause_hotkey;
	obs_hotkey_id restart_hotkey;
	obs_hotkey_id stop_hotkey;
	obs_hotkey_id playlist_next_hotkey;
	obs_hotkey_id playlist_prev_hotkey;

	/* Playlist. `mutex` guards it against the properties builder, the metadata procedure and
	 * libVLC's item-change handler; the array is replaced only under `control` too, so a holder
	 * of `control` may use the entries' media without a reference of its own. */
	pthread_mutex_t mutex;
	playlist_entry_array entries;
	/* The entry the media player was given last (the playlist file, for an item inside one), the
	 * array it belongs to (NULL until an item of the current array came), and whether the
	 * player's item is that entry itself. */
	size_t last_entry;
	const playlist_entry *last_entry_list;
	bool current_is_entry;

	/* Event worker and recovery. The worker runs the host notifications, play-and-pause and
	 * moves off libVLC's event thread; what it decides on, it reads under `control`. Counters are
	 * atomics written by libVLC's handlers; the error counts and errors_list only on the worker. */
	os_task_queue_t *events;
	/* Openings seen, and the opening (and generation) whose queued pause is still wanted. */
	std::atomic<uint64_t> openings;
	std::atomic<uint64_t> pause_opening;
	std::atomic<uint64_t> pause_generation;
	/* Openings counted by recovery's own handler, and the one (and generation) whose error queued
	 * a move; whether that move is queued. */
	std::atomic<uint64_t> item_openings;
	std::atomic<uint64_t> failed_opening;
	std::atomic<uint64_t> failed_generation;
	std::atomic<bool> skip_queued;
	/* Errors of the playlist's own entries in a row since an item last played (reset from the
	 * event thread); the playlist they were counted on. */
	std::atomic<uint32_t> entry_errors_in_row;
	const playlist_entry *errors_list;
	size_t errors_list_num;
	/* Items inside playlist files opened in a row since an item last played or an entry opened
	 * (counted and reset on the event thread), and whether leaving the playlist file is queued. */
	std::atomic<uint32_t> nested_in_row;
	std::atomic<bool> leave_queued;
	/* The watch over an opening that never ends and over a network item whose play time stands
	 * still: its thread, and under `watch_mutex` the opening it watches, since when (ns, the
	 * opening or the last move of the play time), how much longer than the watch's limit it
	 * waits (a network item's caching), the generation then, the last play time seen (-1 before
	 * the item played), and whether it watches and is to end. */
	std::thread watch_thread;
	std::mutex watch_mutex;
	std::condition_variable watch_wake;
	uint64_t watched_opening;
	uint64_t watch_since_ns;
	uint64_t watch_extra_ns;
	uint64_t watch_generation;
	int64_t watched_time;
	bool watching;
	bool watch_end;

	/* The picture and sound callbacks' own record (their opaque pointer). */
	bridge_state bridge;
};

static_assert(sizeof(std::atomic<playback_behavior>) == 4, "behavior is a 32-bit atomic");
static_assert(std::atomic<bool>::is_always_lock_free, "flags are lock-free atomics");
