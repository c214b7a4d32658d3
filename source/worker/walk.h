// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The worker walks the playlist itself, on its one media player: libVLC 3's list player walks
 * its tree of media on a thread of its own, counting every media on the way without a lock, while
 * the ended item's input thread still counts them too (a media freed while listed).
 *
 * The walk touches a media's count, or reads the items of a playlist file, only with the player
 * stopped, after libVLC joined the item's input thread: a move cuts the bridge's waits, stops the
 * player, gives it the next media and drops the walk's own reference before the new input starts.
 * libVLC adds a playlist file's items to its media again at each opening: the walk steps into the
 * items of this opening only, and keeps them per file for a step back into it.
 *
 * On the worker. Each move names its cause, which decides what the opening does under
 * play-and-pause. */

/* Resumes a pause; `from_start` (the list played out or failed) or after a stop, starts the list
 * over at its first entry. */
void walk_play(playlist_source *ctx, move_cause cause, bool from_start);
void walk_pause(playlist_source *ctx);
/* Stops the player; the next play starts the list over. */
void walk_stop(playlist_source *ctx);
/* The item after (before, in play order) the one at hand; nonzero when there is none, and then
 * nothing changed. */
int walk_next(playlist_source *ctx, move_cause cause);
int walk_previous(playlist_source *ctx, move_cause cause);
int walk_to_entry(playlist_source *ctx, long index, move_cause cause);

enum walk_end_result { WALK_MOVED, WALK_PLAYED_OUT, WALK_WRAPS };
/* At the end of the item that plays: into the items of this opening of a playlist file, or on.
 * WALK_WRAPS: a looping list would start over (nothing moved yet; walk_wrap makes the move). */
walk_end_result walk_item_ended(playlist_source *ctx);
void walk_wrap(playlist_source *ctx);
/* The walk starts again before the first entry (the player stopped); a new list also forgets
 * the items its playlist files played. */
void walk_reset(playlist_source *ctx);
void walk_new_list(playlist_source *ctx);

/* The entry the walk is at (-1 before the first), and whether the player's item is that entry
 * itself rather than an item inside it. */
long walk_entry(const playlist_source *ctx);
bool walk_at_entry(const playlist_source *ctx);
/* How deep the walk is inside playlist files. */
size_t walk_depth(const playlist_source *ctx);
