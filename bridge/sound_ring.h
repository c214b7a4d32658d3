// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/* The sound handed to the host that is not yet due. libVLC hands sound over up to about 1.2 s
 * ahead and, at a pause, never again: a pause cuts what the host holds, and the resume hands
 * what was kept once more, stamped later by the pause's length. Frames sit in one buffer sized
 * when the format is set (no allocation per block); their libVLC times in runs of frames that
 * follow each other, in memory and in time. */
constexpr uint32_t sound_ring_max_runs = 32;
/* libVLC's lead is at most about 1.2 s (seen with libVLC 3.0): 2 s keeps all of it. */
constexpr uint32_t sound_ring_kept_ms = 2000;

struct sound_run {
	int64_t pts_us;  /* libVLC time of the run's first frame */
	uint32_t offset; /* its first frame in the buffer */
	uint32_t frames;
};

struct sound_ring {
	uint8_t *data = nullptr;
	uint32_t frame_bytes = 0;
	uint32_t rate = 0;
	uint32_t capacity = 0; /* frames */
	uint32_t write = 0;    /* where the next frame goes */
	uint32_t frames = 0;   /* kept */
	sound_run runs[sound_ring_max_runs] = {};
	uint32_t first = 0, count = 0;
};

/* For a new format (frame_bytes 0: keep nothing); the buffer is allocated once per format. */
void sound_ring_setup(sound_ring *r, uint32_t rate, uint32_t frame_bytes);
void sound_ring_free(sound_ring *r);
void sound_ring_clear(sound_ring *r);
/* A block handed over; the oldest frames make room. */
void sound_ring_keep(sound_ring *r, const void *samples, uint32_t frames, int64_t pts_us);
/* Frames due before `us` are gone: the host played them. */
void sound_ring_drop_before(sound_ring *r, int64_t us);
/* Every run later by `us` (libVLC's clock after a resume). */
void sound_ring_shift(sound_ring *r, int64_t us);
/* The libVLC time at which the last kept frame ends; 0 when empty. */
int64_t sound_ring_end_us(const sound_ring *r);
int64_t sound_run_end_us(const sound_ring *r, const sound_run &run);

/* Runs oldest first: f(const uint8_t *samples, uint32_t frames, int64_t pts_us). */
template <typename F> void sound_ring_each(const sound_ring *r, F f)
{
	for (uint32_t i = 0; i < r->count; i++) {
		const sound_run &run = r->runs[(r->first + i) % sound_ring_max_runs];
		f(r->data + (size_t)run.offset * r->frame_bytes, run.frames, run.pts_us);
	}
}
