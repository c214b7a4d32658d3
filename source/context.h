#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include <obs-module.h>
#include <util/task.h>
#include <vlc/vlc.h>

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

/* The per-source context. The first fields follow the record every part of the module works on;
 * fields past the hotkey ids are the module's own additions. */
struct playlist_source {
	obs_source_t *source;
	libvlc_media_player_t *media_player;
	libvlc_media_list_player_t *media_list_player;

	/* Written only by the video callbacks, on libVLC's threads. */
	struct obs_source_frame frame;
	/* Written only by the audio callbacks, on libVLC's threads. */
	struct obs_source_audio audio;
	uint64_t audio_capacity;

	/* Guards entries against the properties builder. */
	pthread_mutex_t mutex;
	playlist_entry_array entries;

	/* Shared between host threads and libVLC's event thread without the lock. */
	std::atomic<playback_behavior> behavior;
	std::atomic<bool> loop;
	std::atomic<bool> play_and_pause;
	std::atomic<bool> opened_once;

	obs_hotkey_id play_pause_hotkey;
	obs_hotkey_id restart_hotkey;
	obs_hotkey_id stop_hotkey;
	obs_hotkey_id playlist_next_hotkey;
	obs_hotkey_id playlist_prev_hotkey;

	/* Runs the host notifications and recoveries that must not run on libVLC's event thread. */
	os_task_queue_t *events;
	/* Set by the teardown before the players stop, so that nothing queued restarts them. */
	std::atomic<bool> closing;

	/* Appended for the event worker. Openings seen so far, and the opening whose queued pause is
	 * still wanted: a pause meant for one item must not land on a later one. */
	std::atomic<uint64_t> openings;
	std::atomic<uint64_t> pause_opening;
	/* Event handlers between their look at closing and their last use of events. */
	std::atomic<int> handlers_running;

	/* Appended for moving on after an item fails (recovery.cpp). Openings of items counted by its
	 * own handler, and the one whose error queued a move; whether a move is queued; errors in a
	 * row since an item last played, all of them and those of the playlist's own entries (reset
	 * from the event thread, counted on the worker); the playlist they were counted on. */
	std::atomic<uint64_t> item_openings;
	std::atomic<uint64_t> failed_opening;
	std::atomic<bool> skip_queued;
	std::atomic<uint32_t> errors_in_row;
	std::atomic<uint32_t> entry_errors_in_row;
	const playlist_entry *errors_list;
	size_t errors_list_num;

	/* Appended for the audio callbacks: for a stream of more than two channels, its channel count
	 * (at most 8), which the play callback mixes down to stereo itself because libVLC's own
	 * down-mix overruns its buffers on some streams; 3 and 4 channels arrive as 8. Else 0. */
	uint32_t audio_source_channels;
	/* Appended for the audio callbacks: the libVLC time (us) at which the last block handed to
	 * the host ends, 0 before the first block of a stream. */
	int64_t audio_end_us;
	/* Appended for the video callbacks and the end of an item (bridge/video.cpp): the opening
	 * count of the item that set the video up last and of the one that handed a picture over
	 * last; display calls so far, and their count at an end under way plus one (else 0); when
	 * a picture was last handed over (host clock, ns); display callbacks
	 * inside their hand-over; the opening count of the item whose picture the end cleared, whose
	 * later pictures are dropped (0: none). */
	std::atomic<uint64_t> video_format_opening;
	std::atomic<uint64_t> video_output_opening;
	std::atomic<uint64_t> video_displays;
	std::atomic<uint64_t> video_end_displays;
	std::atomic<uint64_t> video_last_output_ns;
	std::atomic<int> video_outputs_running;
	std::atomic<uint64_t> video_cleared_opening;

	/* Appended for recovery.cpp: whether the watch over an opening that never ends is queued,
	 * the opening it watches and since when (ns); the last two only touched on the worker. */
	std::atomic<bool> watch_queued;
	uint64_t watched_opening;
	uint64_t watch_since_ns;

	/* Appended for the list player's own move at the end of an item (playback.cpp): when it
	 * began (host clock, ns), 0 when none is under way. */
	std::atomic<uint64_t> advance_since_ns;

	/* Appended for recovery.cpp: the playlist entry the media player was given last and the
	 * entries array it belongs to; under the mutex. */
	size_t last_entry;
	const playlist_entry *last_entry_list;
};

static_assert(sizeof(std::atomic<playback_behavior>) == 4, "behavior is a 32-bit atomic");
static_assert(std::atomic<bool>::is_always_lock_free, "flags are lock-free atomics");
