// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <util/platform.h>

#include "fourcc.h"
#include "handover.h"
#include "../libvlc/libvlc_binding.h"

namespace {

struct sample_row {
	uint32_t code;
	uint32_t request; /* 0: keep libVLC's code */
	audio_format format;
};

constexpr sample_row sample_table[] = {
    {fourcc("S16N"), 0, AUDIO_FORMAT_16BIT},
    {fourcc("S32N"), 0, AUDIO_FORMAT_32BIT},
    {fourcc("FL32"), 0, AUDIO_FORMAT_FLOAT},
    {fourcc("U16N"), fourcc("S16N"), AUDIO_FORMAT_16BIT},
    {fourcc("S16I"), fourcc("S16N"), AUDIO_FORMAT_16BIT},
    {fourcc("U16I"), fourcc("S16N"), AUDIO_FORMAT_16BIT},
    {fourcc("U32N"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("S24N"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("U24N"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("S24I"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("U24I"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("S32I"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("U32I"), fourcc("S32N"), AUDIO_FORMAT_32BIT},
    {fourcc("FL64"), fourcc("FL32"), AUDIO_FORMAT_FLOAT},
};

constexpr sample_row sample_fallback = {0, fourcc("FL32"), AUDIO_FORMAT_FLOAT};

uint32_t bytes_per_sample(audio_format format)
{
	switch (format) {
	case AUDIO_FORMAT_U8BIT:
	case AUDIO_FORMAT_U8BIT_PLANAR:
		return 1;
	case AUDIO_FORMAT_16BIT:
	case AUDIO_FORMAT_16BIT_PLANAR:
		return 2;
	case AUDIO_FORMAT_32BIT:
	case AUDIO_FORMAT_FLOAT:
	case AUDIO_FORMAT_32BIT_PLANAR:
	case AUDIO_FORMAT_FLOAT_PLANAR:
		return 4;
	default:
		return 0;
	}
}

uint32_t speaker_channels(speaker_layout speakers)
{
	switch (speakers) {
	case SPEAKERS_MONO:
		return 1;
	case SPEAKERS_STEREO:
		return 2;
	case SPEAKERS_2POINT1:
		return 3;
	case SPEAKERS_4POINT0:
		return 4;
	case SPEAKERS_4POINT1:
		return 5;
	case SPEAKERS_5POINT1:
		return 6;
	case SPEAKERS_7POINT1:
		return 8;
	default:
		return 0;
	}
}

bool is_planar(audio_format format)
{
	return format >= AUDIO_FORMAT_U8BIT_PLANAR && format <= AUDIO_FORMAT_FLOAT_PLANAR;
}

} // namespace

/* libVLC 3's own down-mix of three or more channels (its simple channel mixer) sets the byte
 * count of its output block from the stream's original sample size: for a 64-bit float stream
 * the block claims twice the bytes it holds, and the converter to "S16N" after it reads past its
 * end and crashes the host. Streams of five to eight channels are therefore asked for in their
 * own channels, in the layout libVLC uses for that count, and mixed down here, in the one copy
 * each block gets. Three and four are asked for as eight: libVLC's own layouts for those counts
 * (2.1 and an odd 4.0) would drop or mix channels, while it places them into 7.1 unchanged. */
constexpr unsigned mix_min_channels = 5;
constexpr unsigned mix_max_channels = 8;

namespace {

/* Share of each of libVLC's channels (in its order for that count) in the left and right
 * outputs, as libVLC 3 mixes that layout to stereo itself (measured on tone files, one channel
 * at a time): fronts at unity, centre at 0.7071 on both sides, LFE left out; the surrounds of
 * 5.x at 0.7071, the sides and rears of 7.x at 0.25 each. libVLC sends the rear centre of 6.1
 * to the right front alone (and its right side to the left); here it goes to both sides at the
 * level of the other rears. Nothing is scaled down: like libVLC, loud content saturates. */
enum slot { FL, FR, C, LFE, SL, SR, RL, RR, RC };
constexpr slot layout5[] = {FL, FR, RL, RR, C};
constexpr slot layout6[] = {FL, FR, SL, SR, C, LFE};
constexpr slot layout7[] = {FL, FR, SL, SR, RC, C, LFE};
constexpr slot layout8[] = {FL, FR, SL, SR, RL, RR, C, LFE};

constexpr float centre_level = 0.70710678f;
constexpr float surround5_level = 0.70710678f;
constexpr float surround7_level = 0.25f;

struct mix_matrix {
	float left[mix_max_channels];
	float right[mix_max_channels];
};

mix_matrix make_matrix(const slot *layout, unsigned channels, float surround)
{
	mix_matrix m = {};
	for (unsigned i = 0; i < channels; i++) {
		float l = 0, r = 0;
		switch (layout[i]) {
		case FL:
			l = 1;
			break;
		case FR:
			r = 1;
			break;
		case C:
			l = r = centre_level;
			break;
		case SL:
		case RL:
			l = surround;
			break;
		case SR:
		case RR:
			r = surround;
			break;
		case RC:
			l = r = surround;
			break;
		case LFE:
			break;
		}
		m.left[i] = l;
		m.right[i] = r;
	}
	return m;
}

/* Channels in the blocks of a stream of `stream` channels (more than two). */
unsigned delivered_channels(unsigned stream)
{
	return stream < mix_min_channels ? mix_max_channels : stream;
}

const mix_matrix *matrix_for(unsigned stream)
{
	static const mix_matrix matrices[] = {
	    make_matrix(layout5, 5, surround5_level), make_matrix(layout6, 6, surround5_level),
	    make_matrix(layout7, 7, surround7_level), make_matrix(layout8, 8, surround7_level)};
	return &matrices[delivered_channels(stream) - mix_min_channels];
}

/* Saturates at full scale, as libVLC's conversion after its own mix does. */
template <typename T, typename Acc> T clamp_sample(Acc v)
{
	if constexpr (std::is_floating_point_v<T>) {
		return (T)std::clamp(v, (Acc)-1, (Acc)1);
	} else {
		constexpr Acc lo = (Acc)std::numeric_limits<T>::min(), hi = (Acc)std::numeric_limits<T>::max();
		return (T)std::lround(std::clamp(v, lo, hi));
	}
}

template <typename T, typename Acc>
void mix_to_stereo(T *dst, const T *src, unsigned frames, unsigned channels, const mix_matrix *m)
{
	for (unsigned f = 0; f < frames; f++, src += channels) {
		Acc l = 0, r = 0;
		for (unsigned c = 0; c < channels; c++) {
			l += (Acc)src[c] * (Acc)m->left[c];
			r += (Acc)src[c] * (Acc)m->right[c];
		}
		dst[2 * f] = clamp_sample<T, Acc>(l);
		dst[2 * f + 1] = clamp_sample<T, Acc>(r);
	}
}

} // namespace

int playlist_source_audio_setup(void **opaque, char *format, unsigned *rate, unsigned *channels)
{
	auto *b = static_cast<bridge_state *>(*opaque);
	const sample_row *row = fourcc_choose(sample_table, sample_fallback, format);
	/* A new stream is stamped as libVLC stamps it, unless the worker joins it on (below). */
	b->audio_shift_us = 0;

	/* The host gets at most two channels either way. */
	unsigned host_channels = *channels;
	b->audio_source_channels = 0;
	if (*channels > 2) {
		b->audio_source_channels = std::min(*channels, mix_max_channels);
		*channels = delivered_channels(b->audio_source_channels);
		host_channels = 2;
	}

	/* A new stream: nothing of the last one is handed again. */
	sound_ring_clear(&b->audio_kept);
	b->audio_paused_us = 0;
	obs_source_audio *audio = &b->audio;
	if (audio->format == row->format && audio->samples_per_sec == *rate &&
	    (unsigned)audio->speakers == host_channels)
		return 0;

	b->audio_capacity = 0;
	b->audio_end_us = 0;
	bfree((void *)audio->data[0]);
	*audio = {};
	audio->speakers = (speaker_layout)host_channels;
	audio->samples_per_sec = *rate;
	audio->format = row->format;
	sound_ring_setup(&b->audio_kept, *rate, host_channels * bytes_per_sample(row->format));
	return 0;
}

/* A seamless change starts the next item a little early or late: its sound is joined on. */
constexpr int64_t join_early_limit_us = 100'000;
constexpr int64_t join_late_limit_us = 25'000;

void playlist_source_audio_play(void *opaque, const void *samples, unsigned count, int64_t pts)
{
	auto *b = static_cast<bridge_state *>(opaque);
	obs_source_audio *audio = &b->audio;

	const uint64_t channels = is_planar(audio->format) ? 1 : speaker_channels(audio->speakers);
	const uint64_t size = (uint64_t)count * channels * bytes_per_sample(audio->format);
	if (b->audio_capacity < count) {
		audio->data[0] = (const uint8_t *)brealloc((void *)audio->data[0], size);
		b->audio_capacity = count;
	}

	const unsigned stream = b->audio_source_channels;
	void *dst = (void *)audio->data[0];
	if (stream && channels == 2) {
		const mix_matrix *m = matrix_for(stream);
		const unsigned mixed = delivered_channels(stream);
		switch (audio->format) {
		case AUDIO_FORMAT_16BIT:
			mix_to_stereo<int16_t, float>((int16_t *)dst, (const int16_t *)samples, count, mixed, m);
			break;
		case AUDIO_FORMAT_32BIT:
			mix_to_stereo<int32_t, double>((int32_t *)dst, (const int32_t *)samples, count, mixed, m);
			break;
		default:
			mix_to_stereo<float, float>((float *)dst, (const float *)samples, count, mixed, m);
			break;
		}
	} else {
		memcpy(dst, samples, size);
	}
	/* Where it joins the item before's sound: stamped on from there, if it came a little early
	 * or late (not so late that the stamp is past: it is handed over about 30 ms ahead). */
	if (const int64_t join = b->audio_join_us.exchange(0)) {
		const int64_t shift = join - pts;
		b->audio_shift_us = shift > -join_late_limit_us && shift < join_early_limit_us ? shift : 0;
	}
	pts += b->audio_shift_us;
	audio->timestamp = module_clock_ns(pts);
	audio->frames = count;
	if (audio->samples_per_sec)
		b->audio_end_us = pts + (int64_t)count * 1'000'000 / audio->samples_per_sec;
	/* Sound while paused: libVLC's clock went on without a resume, what was kept is stale. */
	if (b->audio_paused_us) {
		sound_ring_clear(&b->audio_kept);
		b->audio_paused_us = 0;
	}
	sound_ring_drop_before(&b->audio_kept, vlc.libvlc_clock());
	sound_ring_keep(&b->audio_kept, dst, count, pts);
	if (bridge_handover_begin(b)) {
		obs_source_output_audio(b->source, audio);
		b->audio_output_item = b->item.load();
		bridge_note_handed(b, pts);
		bridge_handover_end(b);
	}
}

/* libVLC hands blocks over up to about a second before they are due and, without this callback,
 * ends the item once the last one is handed over: the next item's sound would land on the tail
 * still buffered in the host, which drops it. So, as a sound device would, the end waits until the
 * last block is nearly due (bench/README.md has the figures behind drain_early_us). The worker
 * cuts the wait short before it stops or moves the player, whose stop joins this thread. */
constexpr int64_t drain_limit_us = 2'000'000;
constexpr int64_t drain_early_us = 25'000;

void playlist_source_audio_drain(void *opaque)
{
	auto *b = static_cast<bridge_state *>(opaque);
	if (b->drained && b->audio_end_us)
		b->drained(b->drained_data, b->audio_end_us);
	const int64_t start = vlc.libvlc_clock();
	const int64_t until = std::min(b->audio_end_us - drain_early_us, start + drain_limit_us);
	if (until > start)
		bridge_wait(b, (uint64_t)(until - start) * 1000, [] { return false; });
}

/* libVLC hands sound over up to a second ahead: at a stop or a move, what the host holds of the
 * item left would play on over the next one. A short silence stamped now makes the host drop
 * what it holds after it (a block placed before the end of what it holds cuts the rest). Only
 * when it holds well beyond now: the host moves stamps up to 70 ms to join blocks, and a block
 * placed past the end of what it holds leaves a gap it plays with whatever its buffer held. */
constexpr uint32_t cut_silence_ms = 10;
constexpr int64_t cut_margin_us = 100'000;

namespace {

/* The host drops what it holds beyond `at_us` (libVLC time), if it holds well beyond it. */
bool cut_host_at(bridge_state *b, int64_t at_us)
{
	obs_source_audio *audio = &b->audio;
	const uint32_t channels = speaker_channels(audio->speakers), bytes = bytes_per_sample(audio->format);
	if (!audio->samples_per_sec || !channels || !bytes || is_planar(audio->format) || !b->audio_end_us ||
	    b->audio_end_us - at_us < cut_margin_us)
		return false;
	obs_source_audio silence = *audio;
	silence.frames = audio->samples_per_sec * cut_silence_ms / 1000;
	void *zeros = bzalloc((size_t)silence.frames * channels * bytes);
	silence.data[0] = (const uint8_t *)zeros;
	silence.timestamp = module_clock_ns(at_us);
	if (bridge_handover_begin(b)) {
		obs_source_output_audio(b->source, &silence);
		bridge_handover_end(b);
	}
	bfree(zeros);
	return true;
}

} // namespace

void bridge_cut_sound(bridge_state *b)
{
	/* Nothing handed over since the last cut: nothing to ask the clock for. */
	if (b->audio_end_us)
		cut_host_at(b, vlc.libvlc_clock());
	b->audio_end_us = 0;
	sound_ring_clear(&b->audio_kept);
	b->audio_paused_us = 0;
	b->audio_shift_us = 0;
}

/* libVLC's pause stops its hand-overs but not the host, which would play on for as long as
 * libVLC was ahead (up to about 1.2 s). The host is cut at the pause's moment and keeps what
 * was handed over beyond it; the resume hands that again, later by the pause's length, as
 * libVLC's clock is after a resume: its next block follows with no hole. Where the host holds
 * too little to be cut, it plays that out and nothing is handed again. */
void playlist_source_audio_pause(void *opaque, int64_t pts)
{
	auto *b = static_cast<bridge_state *>(opaque);
	sound_ring_drop_before(&b->audio_kept, pts);
	if (cut_host_at(b, pts))
		b->audio_end_us = pts + cut_silence_ms * 1000;
	else
		sound_ring_clear(&b->audio_kept);
	/* libVLC's times are dates on its clock, never 0. */
	b->audio_paused_us = pts ? pts : 1;
}

void playlist_source_audio_resume(void *opaque, int64_t pts)
{
	auto *b = static_cast<bridge_state *>(opaque);
	if (!b->audio_paused_us)
		return;
	const int64_t shift = pts - b->audio_paused_us;
	b->audio_paused_us = 0;
	sound_ring *kept = &b->audio_kept;
	if (!kept->count) {
		if (b->audio_end_us)
			b->audio_end_us += shift;
		return;
	}
	sound_ring_shift(kept, shift);
	b->audio_end_us = sound_ring_end_us(kept);
	obs_source_audio again = b->audio;
	sound_ring_each(kept, [&](const uint8_t *samples, uint32_t frames, int64_t at_us) {
		again.data[0] = samples;
		again.frames = frames;
		again.timestamp = module_clock_ns(at_us);
		if (bridge_handover_begin(b)) {
			obs_source_output_audio(b->source, &again);
			bridge_handover_end(b);
		}
	});
}

/* A seek (or the stop's flush): what was kept is of the old position. What the host holds is
 * left to the stop's cut, which reads audio_end_us. */
void playlist_source_audio_flush(void *opaque, int64_t)
{
	auto *b = static_cast<bridge_state *>(opaque);
	sound_ring_clear(&b->audio_kept);
	/* After a seek the sound is the file's own again. */
	b->audio_shift_us = 0;
}

void bridge_free(bridge_state *bridge)
{
	bfree((void *)bridge->audio.data[0]);
	bridge->audio = {};
	sound_ring_free(&bridge->audio_kept);
	bfree(bridge->frame.data[0]);
	bridge->frame = {};
}
