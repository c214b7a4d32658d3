// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The run's main loop, once the source is shown. */

#include <cstddef>
#include <string>

#include "playlist_position.h"
#include "run_state.h"

struct run_setup {
	bool terminal;         /* a progress line and single keys, else one line per event */
	bool module_positions; /* the module tells its entry (get_playlist_item) */
	bool start_by_next;    /* --start-at moves on with next at each start before the entry */
};

/* Records a new text of the now-playing file, if it holds one since the last look, and prints it:
 * in turn with the event lines, or `now` (once the run is over). */
void look_at_now_playing(session &s, bool now);

/* Takes keys, judges the items as they end and prints their lines, until the run ends: at the
 * playlist's end, a bound, q, a signal or --idle seconds without progress. Returns how it ended
 * ("playlist_end", "frames", "seconds", "quit", "signal" or "idle"); `judged_items` counts the
 * items judged. `position` is the module's last word on its entry. */
std::string run_until_end(session &s, const run_setup &setup, playlist_position &position, size_t &judged_items);
