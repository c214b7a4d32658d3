// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bridge_state.h"

int playlist_source_audio_setup(void **opaque, char *format, unsigned *rate, unsigned *channels);
void playlist_source_audio_play(void *opaque, const void *samples, unsigned count, int64_t pts);
void playlist_source_audio_drain(void *opaque);
/* libVLC's pause and resume (the dates on its clock) and its flush at a seek or a stop. */
void playlist_source_audio_pause(void *opaque, int64_t pts);
void playlist_source_audio_resume(void *opaque, int64_t pts);
void playlist_source_audio_flush(void *opaque, int64_t pts);
/* On the worker, once libVLC's stop returned (its sound thread is joined): what the host holds of
 * the item's sound beyond now is dropped. */
void bridge_cut_sound(bridge_state *b);
