// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bridge_state.h"

enum video_format convert_chroma(char *chroma, bool *full_range);

unsigned playlist_source_video_format(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
				      unsigned *lines);
void *playlist_source_video_lock(void *opaque, void **planes);
void playlist_source_video_unlock(void *opaque, void *picture, void *const *planes);
void playlist_source_video_display(void *opaque, void *picture);

/* The end of an item: clears the source's picture once the host had the item's last ones. */
void playlist_source_video_end(bridge_state *bridge);
