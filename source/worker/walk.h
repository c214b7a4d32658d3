// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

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
 * On the worker. The walk knows nothing of the playlist's state: what an opening does is the state
 * machine's (machine.h), and what follows an item given to the player observes `given`. */

/* Starts at `entry`, and at `item` of its playlist file once the file opened (-1: its first);
 * the player is stopped first. False when there is no such entry. */
bool walk_start_at(playlist_source *ctx, long entry, long item = -1);
/* Resumes the player from a pause, and pauses it. */
void walk_resume(playlist_source *ctx);
void walk_pause(playlist_source *ctx);
/* Stops the player; the next start begins the list over. */
void walk_stop(playlist_source *ctx);

/* Whether a step of +1 (next) or -1 (previous, in play order) finds an item; the step itself
 * (false when there is none, and then nothing changed). */
bool walk_can_step(const playlist_source *ctx, int step);
bool walk_step(playlist_source *ctx, int step);

/* Seamless changes. The item the end goes to is prepared on the other player, held at its first
 * picture (false when it cannot be known or opened ahead: a playlist file, a stream, one that
 * failed to prepare; `wrap`: the wrap of a looping list may be prepared). A stop or move of the
 * player at hand drops it; a step to it (next) takes it and it plays at once. */
bool walk_prepare(playlist_source *ctx, bool wrap);
bool walk_has_prepared(const playlist_source *ctx);
/* A step of `step` goes to the prepared item. */
bool walk_steps_to_prepared(const playlist_source *ctx, int step);
/* When it is to start, and where the sound of the item at hand ends, on which its sound is joined
 * (libVLC clock, us; 0: not known yet). */
void walk_prepared_at(playlist_source *ctx, int64_t start_at_us, int64_t join_us);
/* When the walk takes it, once it stands ready: its start, or when it is to stay `held` at its
 * first picture, the moment the item at hand runs out (0: none). */
int64_t walk_prepared_start(const playlist_source *ctx, bool held);
/* The item at hand ends: the walk stands at the prepared item, which is the player at hand now
 * (still held: a resume starts it); the player left plays out, or is stopped at once when
 * `left_ended`. */
void walk_take_prepared(playlist_source *ctx, bool left_ended);
/* A report of a player the list is not at: the prepared one stands ready or failed, the one left
 * ended. */
void walk_other_player(playlist_source *ctx, uint8_t player, job_kind report);

enum walk_end_result { WALK_MOVED, WALK_PLAYED_OUT, WALK_WRAPS };
/* At the end of the item that plays: into the items of this opening of a playlist file, or on.
 * WALK_WRAPS: a looping list would start over (nothing moved yet; walk_wrap makes the move). */
walk_end_result walk_item_ended(playlist_source *ctx);
void walk_wrap(playlist_source *ctx);
/* A new list: the walk starts again before the first entry (the player stopped) and forgets the
 * items its playlist files played. */
void walk_new_list(playlist_source *ctx);

/* The entry the media player was given last (the playlist file for an item inside one; -1 before
 * one of this list), and whether the player's item is that entry itself. */
long walk_last_entry(const playlist_source *ctx);
/* The item given last is a playlist file: its opening added the items it names. */
bool walk_item_named_items(const playlist_source *ctx);
/* Where the walk stands. */
walk_place walk_where(const playlist_source *ctx);
bool walk_at_entry(const playlist_source *ctx);

/* An edit replaced the list while the item plays on (list_change.cpp), its player untouched: the
 * walk stands at `entry` of the new list, in the same item (inside its playlist file too). */
/* An edit keeps the item that plays: the other players' items go first. */
void walk_before_edit(playlist_source *ctx);
void walk_relist(playlist_source *ctx, long entry);
/* ... or on an item the new list no longer holds (`path`: its entry's): it plays on, and the walk
 * goes on to `next` (-1: none; `wraps`: by a looping list's wrap), back to the entry before it. */
void walk_unlist(playlist_source *ctx, std::string path, long next, bool wraps);
/* Whether the walk stands on such an item: its path and what follows it. */
bool walk_unlisted(const playlist_source *ctx, std::string *path, long *next, bool *wraps);
/* References to the playing media an install left for later: taken and released at the walk's
 * next stop of the player (any move, a stop, the teardown), before any entry is freed. */
void walk_owe_references(playlist_source *ctx, const playlist_held_references &held);
