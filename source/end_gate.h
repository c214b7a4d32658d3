// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* Holds libVLC's list player back, at the end of an item, until the ended item's input is gone.
 *
 * libVLC 3.0's media counts are plain ints, changed without a lock. At the end of an item the
 * list player's own thread walks its tree of media to find the next one (counting every media on
 * the way, the ended one too) while the ended item's input thread, as it dies, counts that same
 * media once more (libVLC's MediaPlayerStopped report comes right after). When the two meet, one
 * count is lost and the media is freed while still listed; the process then crashes in
 * vlc_event_detach under libvlc_media_release on the list player's thread. A playlist file ends
 * within microseconds of its death, so every playlist file among the items (and each level of
 * one that names itself) is such a meeting; about one run in 20 crashed that way.
 *
 * The list player takes its media list's lock before the walk, so the gate's thread holds that
 * lock from the end of an item until the input's death is certain: its MediaPlayerStopped report
 * (from the dying input, or from a stop that took it first), or a new media set on the player
 * (which waited for the old input). A thread of its own holds it, so that the lock never waits
 * for a report that does not come: the hold is bounded. */

/* The gate's thread starts with create (false when it cannot) and ends with the teardown, after
 * the list player stopped. */
bool end_gate_start(playlist_source *ctx);
void end_gate_stop(playlist_source *ctx);

/* Attached by create before anything plays, so that the gate's end handler runs before the list
 * player's (which the list player attaches anew at every item). */
void end_gate_attach(playlist_source *ctx);

/* The media list the list player plays: the gate keeps this reference and releases the one before.
 * On the worker, with the list player stopped. */
void end_gate_set_list(playlist_source *ctx, libvlc_media_list_t *list);
