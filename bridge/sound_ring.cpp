// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound_ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <util/bmem.h>

namespace {

int64_t frames_us(const sound_ring *r, uint64_t frames)
{
	return (int64_t)(frames * 1'000'000 / r->rate);
}

sound_run &run_at(sound_ring *r, uint32_t i)
{
	return r->runs[(r->first + i) % sound_ring_max_runs];
}

/* The oldest `frames` frames. */
void drop_front(sound_ring *r, uint32_t frames)
{
	while (frames && r->count) {
		sound_run &run = run_at(r, 0);
		const uint32_t n = std::min(frames, run.frames);
		run.offset += n;
		run.frames -= n;
		run.pts_us += frames_us(r, n);
		r->frames -= n;
		frames -= n;
		if (!run.frames) {
			r->first = (r->first + 1) % sound_ring_max_runs;
			r->count--;
		}
	}
}

/* A run at `offset`, joined to the last one where it follows it in memory and in time. libVLC's
 * times of a block are whole microseconds from a sample count: 100 us is far above their
 * rounding and far below any gap in the sound. */
constexpr int64_t join_us = 100;

void append(sound_ring *r, const uint8_t *samples, uint32_t offset, uint32_t frames, int64_t pts_us)
{
	memcpy(r->data + (size_t)offset * r->frame_bytes, samples, (size_t)frames * r->frame_bytes);
	r->frames += frames;
	if (r->count) {
		sound_run &last = run_at(r, r->count - 1);
		if (last.offset + last.frames == offset && std::llabs(sound_run_end_us(r, last) - pts_us) <= join_us) {
			last.frames += frames;
			return;
		}
	}
	if (r->count == sound_ring_max_runs) {
		/* Only a stream of many gaps: the oldest run goes, the rest stays whole. */
		r->frames -= frames;
		drop_front(r, run_at(r, 0).frames);
		r->frames += frames;
	}
	run_at(r, r->count++) = {pts_us, offset, frames};
}

} // namespace

int64_t sound_run_end_us(const sound_ring *r, const sound_run &run)
{
	return run.pts_us + frames_us(r, run.frames);
}

void sound_ring_setup(sound_ring *r, uint32_t rate, uint32_t frame_bytes)
{
	sound_ring_free(r);
	if (!rate || !frame_bytes)
		return;
	r->rate = rate;
	r->frame_bytes = frame_bytes;
	r->capacity = (uint32_t)((uint64_t)rate * sound_ring_kept_ms / 1000);
	r->data = (uint8_t *)bmalloc((size_t)r->capacity * frame_bytes);
}

void sound_ring_free(sound_ring *r)
{
	bfree(r->data);
	*r = {};
}

void sound_ring_clear(sound_ring *r)
{
	r->first = r->count = r->frames = r->write = 0;
}

void sound_ring_keep(sound_ring *r, const void *samples, uint32_t frames, int64_t pts_us)
{
	if (!r->data || !frames)
		return;
	if (frames > r->capacity) {
		sound_ring_clear(r);
		return;
	}
	if (r->frames + frames > r->capacity)
		drop_front(r, r->frames + frames - r->capacity);
	if (!r->count)
		r->write = 0;
	const uint8_t *s = (const uint8_t *)samples;
	const uint32_t head = std::min(frames, r->capacity - r->write);
	append(r, s, r->write, head, pts_us);
	r->write = (r->write + head) % r->capacity;
	if (head < frames) {
		append(r, s + (size_t)head * r->frame_bytes, 0, frames - head, pts_us + frames_us(r, head));
		r->write = frames - head;
	}
}

void sound_ring_drop_before(sound_ring *r, int64_t us)
{
	while (r->count) {
		const sound_run &run = run_at(r, 0);
		if (sound_run_end_us(r, run) <= us) {
			drop_front(r, run.frames);
		} else {
			if (run.pts_us < us)
				drop_front(r, (uint32_t)((uint64_t)(us - run.pts_us) * r->rate / 1'000'000));
			return;
		}
	}
}

void sound_ring_shift(sound_ring *r, int64_t us)
{
	for (uint32_t i = 0; i < r->count; i++)
		run_at(r, i).pts_us += us;
}

int64_t sound_ring_end_us(const sound_ring *r)
{
	return r->count ? sound_run_end_us(r, r->runs[(r->first + r->count - 1) % sound_ring_max_runs]) : 0;
}
