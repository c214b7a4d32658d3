// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bridge_state.h"

enum video_format convert_chroma(char *chroma, bool *full_range);

unsigned playlist_source_video_format(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
				      unsigned *lines);
void *playlist_source_video_lock(void *opaque, void **planes);
void playlist_source_video_unlock(void *opaque, void *picture, void *const *planes);
void playlist_source_video_display(void *opaque, void *picture);

/* At the end of the list: whether the host had the last picture of the item that ended (the
 * display count and host time at its end), so that the picture can be cleared. */
bool bridge_last_picture_shown(bridge_state *bridge, uint64_t displays_at_end, uint64_t end_ns);
/* Clears the source's picture; pictures of the item that plays are dropped until the next one. */
void bridge_clear_picture(bridge_state *bridge);
