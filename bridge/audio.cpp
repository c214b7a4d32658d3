#include "audio.h"

int playlist_source_audio_setup(void **, char *, unsigned *, unsigned *)
{
	return -1; /* TODO(bridge) */
}

void playlist_source_audio_play(void *, const void *, unsigned, int64_t) {}
