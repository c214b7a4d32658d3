// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* One run of the player: what the host's threads record while the source plays, and what the
 * main loop reads from it. The host session starts and ends the run, the observation fills it
 * and the outputs write it out. */

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <obs.h>

#include "attribution.h"
#include "contact_sheet.h"
#include "now_playing_watch.h"
#include "options.h"
#include "playlist_check.h"
#include "summary.h"
#include "wav_writer.h"

inline double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct session {
	player_options options;
	std::vector<playlist_entry_guess> entries;
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

	obs_source_t *source = nullptr;
	/* libVLC's messages go to this file (the player's standard error while the host runs). */
	std::string libvlc_log;

	/* Everything below `mutex` is written from the host's threads (video, audio, the module's
	 * worker) and read by the main loop. */
	std::mutex mutex;
	run_record record;
	std::vector<picture_seen> pictures;
	std::vector<std::string> format_names;
	std::vector<uint64_t> audio_ns;          /* host clock of each audio block as delivered */
	std::vector<media_event> pending_events; /* not yet printed */
	std::vector<log_line> host_log;
	/* Where the playlist stands when the module cannot say: the entry (1-based) and the item
	 * inside a playlist file of the current item, and what moves the next start. */
	bool after_stop = true; /* the next start begins the playlist again */
	int pending_step = 0;   /* -1 after "previous", 1 after "next" */
	/* The module's answers, polled: the entry last seen, the one before it, and when it was
	 * first seen (host clock, after the call returned), so that an item's start counts from
	 * there if that is earlier than the start event's arrival. */
	bool position_from_module = false;
	int polled_index = -1, polled_from = -1;
	uint64_t polled_change_ns = 0;
	int start_at = 0; /* the entry --start-at still waits for, 1-based; 0 when none */
	uint64_t last_picture_ns = 0, last_audio_ns = 0;
	long log_mark = 0;    /* libVLC's log file size at the last media signal */
	long log_claimed = 0; /* the log up to here told about an item already reported */
	/* Least (host clock - frame timestamp) seen: the module clock's base plus the host's least
	 * delay in taking a picture. */
	int64_t clock_offset = INT64_MAX;
	std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
	/* Between "media_pause" and the next "media_play" or start; the pauses so far. */
	bool paused = false;
	uint32_t pause_epoch = 0;

	/* The entries of the module's playlist, as its get_playlist_item counts them; 0 until it
	 * told. The player's own look at the playlist (`entries`) only stands in before that. */
	std::atomic<int> module_count{0};
	/* --now-playing-file, looked at by the main loop alone. */
	std::unique_ptr<now_playing_watch> now_playing;

	std::atomic<uint64_t> frames{0};
	std::atomic<int> shown_index{0};
	std::atomic<int64_t> media_time{-1};
	std::atomic<int> state{OBS_MEDIA_STATE_NONE};

	/* Thumbnails of the canvas for the contact sheet, each of a canvas frame in which the host
	 * drew a picture of the source (its index in `pictures`), taken by the raw video callback;
	 * labelled once the run is over and every picture's item is known. Under `mutex`. */
	struct thumbnail {
		rgb_image image;
		size_t picture;
	};
	std::vector<thumbnail> thumbnails;
	bool thumbnails_full = false;
	long thumb_owner = -1;        /* the item of the last thumbnail's picture, as known then */
	uint64_t thumb_played_ns = 0; /* its picture's played_ns */

	wav_writer wav;
	std::mutex wav_mutex;

	void *module_base = nullptr;

	double now() const { return seconds_since(start); }
	int count() const { return module_count > 0 ? module_count.load() : (int)entries.size(); }
};

/* The run in progress, for the host's callbacks; null outside it. */
extern session *current;

/* The signal that ended the run, 0 while none came. */
extern std::atomic<int> interrupted_by;
