// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "playlist.h"
#include "playlist_shuffle.h"
#include "update_request.h"

/* An edit of the list while an item plays, with "keep_playing_on_edit" on: the item plays on
 * and the walk goes on in the new list from it. Decided from paths alone, so the worker asks
 * before it touches a player. */

enum playlist_edit_outcome {
	/* As an update always did: stop, install the list (shuffled as before) and start it where
	 * the source plays. The setting is off, nothing plays, there was no list before, or the
	 * new list is empty. `order`, `position` and `next` say nothing. */
	PLAYLIST_EDIT_START_OVER,
	/* The playing entry is still listed: it plays on at `position`; `next` follows it. */
	PLAYLIST_EDIT_PLAYS_ON,
	/* The playing entry is no longer listed: it plays to its end (or until the user moves),
	 * then `next`. */
	PLAYLIST_EDIT_REMOVED,
};

struct playlist_edit_plan {
	playlist_edit_outcome outcome = PLAYLIST_EDIT_START_OVER;
	/* The new play order (not START_OVER): order[i] is the index in the built list of the i-th
	 * entry to play. The worker puts the built entries in this order (playlist_entries_reorder)
	 * instead of shuffling them. */
	std::vector<size_t> order;
	/* PLAYS_ON: the playing entry's index in the new play order (what the position reads);
	 * -1 otherwise. */
	long position = -1;
	/* The index in the new play order that plays when the playing item ends; -1: the list
	 * ends there. `next_wraps`: reached by starting the list over (loop on). */
	long next = -1;
	bool next_wraps = false;
	/* The audio track, or the subtitles (on/off, or their track while on), differ from the last
	 * update: the worker applies them to the playing item through libVLC's track selection. */
	bool tracks_changed = false;
	/* Network caching differs: libVLC reads it when an item opens, so it counts from the next
	 * opening on; the playing item is left alone, and a next item the worker already opened
	 * holds the old value. */
	bool caching_changed = false;
};

/* The plan of an update. `old_paths`: the current entries' paths in play order; `playing`: the
 * index among them of the entry that plays (paused counts), -1 when nothing plays. `new_paths`:
 * the paths of the list the update built (playlist_build_entries: listed order, folders expanded
 * into their files, hidden entries left out), not shuffled. `before`: the last update's settings
 * (NULL before the first); `after`: this update's. `random`: the source's own random source for
 * the draws of a shuffle (rand() when empty).
 *
 * Where the playing entry is found: the occurrence nearest its old place when a path is listed
 * more than once (the earlier one on a tie); out of a shuffle into the list's own order, its
 * first occurrence. The play order: with shuffle off, the list's own; shuffle turned on by the
 * edit, a new order drawn with the playing entry first; shuffle on before and after, the old
 * order of the entries still listed, with the added entries drawn into places after the playing
 * one. A removed entry is followed by the first entry after it in the old play order that is
 * still listed (placed as the playing entry would be); none left, the list ends there, or wraps
 * to its first entry with loop on.
 *
 * O(old + new) time with a hash map from path to its places: a burst of edits of a long list
 * stays linear in its length (bench/playlist/edit_bench). */
playlist_edit_plan playlist_plan_edit(std::span<const std::string_view> old_paths, long playing,
				      std::span<const std::string_view> new_paths, const update_request *before,
				      const update_request &after, const playlist_random &random);

/* The entries' paths, viewing the entries' own texts (valid while the entries are unchanged). */
std::vector<std::string_view> playlist_entry_paths(const playlist_entry_array &entries);

/* Puts the entries in `order` (a permutation of their indices, as playlist_edit_plan gives);
 * nothing changes when `order` does not hold one index per entry. */
void playlist_entries_reorder(playlist_entry_array *entries, const std::vector<size_t> &order);

/* The references to the media that plays that an install left for later (see below). */
struct playlist_held_references {
	libvlc_media_t *media = nullptr;
	/* The new list holds it more often than the old one did: references to take. */
	int to_take = 0;
	/* Less often (0 times: its entry was removed): references to release. */
	int to_release = 0;
};

/* Installs the references of a list built over `previous` (playlist_build_entries with
 * `deferred`) while `playing`, the media of the entry that plays, is open in the player: libVLC 3
 * counts a media without a lock, and the item's input thread counts it too, so its count is not
 * touched now. The old entries' references to it pass to the new entries; the other deferred
 * references are taken, the other old entries released, and `previous` is freed. What is left
 * for `playing` the caller settles with playlist_settle_references once the player has stopped
 * it, before the new entries are freed. With a `playing` the old list does not hold (or NULL),
 * nothing is left: the same as applying `deferred` and freeing `previous`. */
playlist_held_references playlist_install_keeping(playlist_entry_array *previous, playlist_deferred_retains *deferred,
						  libvlc_media_t *playing);
/* Takes and releases what `held` names, then empties it. */
void playlist_settle_references(playlist_held_references *held);
