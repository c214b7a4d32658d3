// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <obs-module.h>
#include <vlc/vlc.h>

#include "sound_ring.h"

/* What the picture and sound callbacks own, embedded in the source's state; the callbacks get
 * this record as their opaque pointer, never the whole source. Written on libVLC's video and
 * audio threads; the atomics are shared with the source's worker, which reads them to tell when
 * an item's last picture reached the host. */
struct bridge_state {
	/* Fixed between create and the teardown: the host's source, and the player these callbacks
	 * serve (its index among the source's players: a second one gets a record of its own). */
	obs_source_t *source;
	libvlc_media_player_t *media_player;
	uint8_t player;
	/* Told, on libVLC's sound thread, when the item's last sound block was handed over and when
	 * it runs out (libVLC clock, us): the worker starts the next item there. */
	void (*drained)(void *data, int64_t end_us);
	void *drained_data;
	/* The gate between libVLC's threads and the host (handover.h), under gate_mutex: hand-overs
	 * under way, whether the host's source is gone, whether the waits on libVLC's threads are
	 * cut (the worker is about to stop or move the player), and the host frames begun so far
	 * (the source's video tick). gate_wake wakes every wait on them. */
	std::mutex gate_mutex;
	std::condition_variable gate_wake;
	int handovers = 0;
	bool detached = false;
	bool waits_cut = false;
	int gate_waiters = 0;
	uint64_t host_frames = 0;
	/* Openings so far, counted by the source as libVLC reports them: names the item that plays. */
	std::atomic<uint64_t> item;
	/* What reached the host, for the worker (bridge_note_handed): pictures and sound blocks handed
	 * over so far, the host stamp of the last one, and the opening count and stamp of an item's
	 * first one (`first_claim` names the item whose first is being written; `first_item` is set
	 * once `first_ns` holds its stamp). */
	std::atomic<uint64_t> handed_count;
	std::atomic<uint64_t> handed_last_ns;
	std::atomic<uint64_t> handed_first_claim;
	std::atomic<uint64_t> handed_first_item;
	std::atomic<uint64_t> handed_first_ns;

	/* Video: frame is written only by the video callbacks. The opening count of the item that set
	 * the video up last and of the one that handed a picture over last; display calls so far; when a
	 * picture was last handed over (host clock, ns); display callbacks inside their hand-over; the
	 * opening count of the item whose picture the clear removed, whose later pictures are dropped
	 * (0: none). */
	struct obs_source_frame frame;
	std::atomic<uint64_t> video_format_item;
	std::atomic<uint64_t> video_output_item;
	std::atomic<uint64_t> video_displays;
	std::atomic<uint64_t> video_last_output_ns;
	/* The format callback set a new size: its first picture lets the host render the last one. */
	std::atomic<bool> video_new_size;
	/* The time between the last two hand-overs: the display time of a picture of the item. */
	std::atomic<uint64_t> video_output_interval_ns;
	std::atomic<uint64_t> video_cleared_item;
	/* When libVLC last unlocked the frame (host clock, ns), and a sample of the bytes the last
	 * display showed, if one did since the video was set up: tell a repeat from a new picture. */
	uint64_t video_unlocked_ns;
	bool video_shown;
	uint64_t video_shown_sample;

	/* Audio: written only by the audio callbacks. For a stream of more than two channels,
	 * audio_source_channels is its channel count (at most 8), which the play callback mixes down
	 * to stereo itself because libVLC's own down-mix overruns its buffers on some streams; 3 and 4
	 * channels arrive as 8. Else 0. */
	struct obs_source_audio audio;
	uint64_t audio_capacity;
	uint32_t audio_source_channels;
	/* The libVLC time (us) at which the last block handed to the host ends, 0 before the first
	 * block of a stream; read by the drain callback. */
	int64_t audio_end_us;
	/* What was handed over and is not yet due (sound_ring.h), and the libVLC time of the pause
	 * under way, whose resume hands it again (0: playing). */
	sound_ring audio_kept;
	int64_t audio_paused_us;
	/* A seamless change: the worker names where the item before's sound ends (libVLC time, us),
	 * and this item's sound, started a little early, is stamped from there on (the shift). Its
	 * pictures take the same shift (read by the video thread): else they come that much ahead of
	 * its sound, and its first one onto the last picture of the item before. */
	std::atomic<int64_t> audio_join_us;
	/* The same for its pictures: where they join on, and how much later each is shown. */
	std::atomic<int64_t> video_join_us;
	std::atomic<int64_t> video_delay_us;
	std::atomic<int64_t> audio_shift_us;
	/* The opening count of the item whose sound was handed over last (read by the worker). */
	std::atomic<uint64_t> audio_output_item;
};

/* Frees the picture and sound buffers; after the players are released. */
void bridge_free(bridge_state *bridge);
