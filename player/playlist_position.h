// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The module's own word on which playlist entry it plays, through the source's procedures
 * "get_playlist_item" and "play_playlist_item". A module without them answers false, and the
 * player falls back on predicting the position from the events. */

#include <string>

#include <obs.h>

struct playlist_position {
	int index = -1; /* 0-based, in play order; -1 when nothing opened since the list was built */
	int count = 0;
	std::string path;
};

/* False when the source has no such procedure. */
bool query_playlist_item(obs_source_t *source, playlist_position &out);

/* Plays entry `index` (0-based). False when the source has no such procedure or refused it. */
bool play_playlist_item(obs_source_t *source, int index);
