#include "audio.h"

#include <cstring>

#include "fourcc.h"
#include "../module/libvlc_binding.h"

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

int playlist_source_audio_setup(void **opaque, char *format, unsigned *rate, unsigned *channels)
{
	auto *ctx = static_cast<playlist_source *>(*opaque);
	const uint32_t code = fourcc_read(format);
	const sample_row *row = &sample_fallback;
	for (const sample_row &candidate : sample_table) {
		if (candidate.code == code) {
			row = &candidate;
			break;
		}
	}
	if (row->request)
		fourcc_write(format, row->request);

	if (*channels > 2)
		*channels = 2;

	obs_source_audio *audio = &ctx->audio;
	if (audio->format == row->format && audio->samples_per_sec == *rate && (unsigned)audio->speakers == *channels)
		return 0;

	ctx->audio_capacity = 0;
	bfree((void *)audio->data[0]);
	*audio = {};
	audio->speakers = (speaker_layout)*channels;
	audio->samples_per_sec = *rate;
	audio->format = row->format;
	return 0;
}

void playlist_source_audio_play(void *opaque, const void *samples, unsigned count, int64_t pts)
{
	auto *ctx = static_cast<playlist_source *>(opaque);
	obs_source_audio *audio = &ctx->audio;

	const uint64_t channels = is_planar(audio->format) ? 1 : speaker_channels(audio->speakers);
	const uint64_t size = (uint64_t)count * channels * bytes_per_sample(audio->format);
	if (ctx->audio_capacity < count) {
		audio->data[0] = (const uint8_t *)brealloc((void *)audio->data[0], size);
		ctx->audio_capacity = count;
	}
	memcpy((void *)audio->data[0], samples, size);
	audio->timestamp = module_clock_ns(pts);
	audio->frames = count;
	obs_source_output_audio(ctx->source, audio);
}
