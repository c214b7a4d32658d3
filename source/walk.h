// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The worker walks the playlist itself, on its one media player: libVLC 3's list player walks
 * its tree of media on a thread of its own, counting every media on the way without a lock, while
 * the ended item's input thread still counts them too (one count lost, a media freed while
 * listed: crashes in vlc_event_detach and corrupted heaps, every few dozen playlist files).
 *
 * The walk touches a media's count, or reads the items of a playlist file, only with the player
 * stopped, after libVLC joined the item's input thread: a move stops the player first, gives it
 * the next media and drops the walk's own reference before the new input starts. An item's end
 * steps into the items a playlist file named (libVLC's input added them while it played), else
 * on to the next item; a level whose items played out goes back up to the item after the file.
 *
 * On the worker. Each command notes `cause` for the item change it makes (the item-change
 * handler reads it); the walk's own move at an item's end counts as CAUSE_NONE. */

void command_list_play(playlist_source *ctx, command_cause cause);
void command_list_pause(playlist_source *ctx);
/* A play after a stop starts the list over, at its first entry. */
void command_list_stop(playlist_source *ctx);
/* The item after (before) the one at hand, not into it; nonzero when there is none, and then
 * nothing changed. */
int command_list_next(playlist_source *ctx, command_cause cause);
int command_list_previous(playlist_source *ctx, command_cause cause);
int command_list_play_index(playlist_source *ctx, long index, command_cause cause);
/* At the end of the item that plays: into its items or on (CAUSE_NONE); nonzero when the list
 * played out (the player is left as it ended). */
int command_list_item_ended(playlist_source *ctx);
/* A new list of entries: the walk starts again before the first (the player stopped). */
void command_list_reset(playlist_source *ctx);

/* The entry the walk is at (-1 before the first), and whether the player's item is that entry
 * itself rather than an item inside it. */
long walk_entry(const playlist_source *ctx);
bool walk_at_entry(const playlist_source *ctx);
