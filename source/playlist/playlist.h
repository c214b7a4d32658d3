// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "entries.h"
#include "playlist_shuffle.h"
#include "update_request.h"

/* Building the playlist: paths, folders and URLs into entries, each with its media. */

/* Releases every entry (path, then media), then the element block; leaves the array empty. */
void playlist_entries_free(playlist_entry_array *entries);

/* Appends one entry, growing the block to max(2 x capacity, num + 1). */
void playlist_entries_push(playlist_entry_array *entries, char *path, libvlc_media_t *media);

/* The media of the first entry whose path equals `path` byte for byte, with one more reference
 * for the caller; NULL when none matches. */
libvlc_media_t *find_entry_media(const playlist_entry_array *entries, const char *path);

/* Path -> media of the first entry with that path, over the previous entries and then the ones
 * being built: the answer of the two scans of find_entry_media, in about constant time. */
struct playlist_path_index;
playlist_path_index *playlist_path_index_create(const playlist_entry_array *previous);
void playlist_path_index_destroy(playlist_path_index *index);

/* Media whose reference is taken later, once nothing in libVLC counts them (growable array). */
struct playlist_deferred_retains {
	libvlc_media_t **array;
	size_t num;
	size_t capacity;
};
void playlist_deferred_retains_push(playlist_deferred_retains *deferred, libvlc_media_t *media);
/* Takes one reference per media pushed, then empties the array. */
void playlist_deferred_retains_apply(playlist_deferred_retains *deferred);

/* Resolves one path or URL into zero or one entry appended to `list`, reusing the media of an
 * entry with the same normalised path from `previous` first, then from `list`. With an index
 * (made over `previous`), the index answers instead of the two scans and learns the new entry.
 * With `deferred`, the reference to a reused media is not taken here but pushed there. */
void add_playlist_entry(const playlist_entry_array *previous, playlist_entry_array *list, const char *text,
			int network_caching, int track, int subtitle, bool subtitle_enable,
			playlist_path_index *index = nullptr, playlist_deferred_retains *deferred = nullptr);

/* The entries the settings name, reusing the media of `previous` for the same paths; the
 * references to reused media are pushed to `deferred` (one may be the media that plays). */
playlist_entry_array playlist_build_entries(const playlist_entry_array *previous, const update_request &r,
					    playlist_deferred_retains *deferred);

/* The update's shuffle keeps its draws (rand()); a fresh one draws from `fresh` and never starts
 * with the entry at `avoid_path`. */
void playlist_shuffle_entries(playlist_entry_array *entries, playlist_random *fresh = nullptr,
			      const std::string &avoid_path = std::string());

/* The path an entry keeps for a text: a URL (any text holding "://") unchanged, a local path in
 * the platform's native form. Owned by the caller (bfree). */
char *playlist_normalize_path(const char *text);

/* A media of its own for the entry at `path` (as the list holds it), with the options an entry
 * built from `r` gets: for a player that must not share the entry's media. */
libvlc_media_t *playlist_media_anew(const char *path, const update_request &r);
