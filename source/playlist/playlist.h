// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "../worker/context.h"

#include <memory>

/* The host's update slot: reads the settings and hands them to the worker. */
void playlist_source_update(void *data, obs_data_t *settings);

/* On the worker: builds the playlist an update names (folder scan, media reuse, shuffle) and
 * restarts playback; a restart that reads the playlist anew when the settings ask for it (false
 * when they do not); a new order now, playing its first item. */
void playlist_apply_update(playlist_source *ctx, const std::shared_ptr<const update_request> &update);
bool playlist_restart_refresh(playlist_source *ctx);
void playlist_shuffle_now(playlist_source *ctx);

/* The now-playing file (now_playing.cpp): the settings of the last update, the item that plays
 * (or its tags) changed, playback stopped or the list ended. */
void playlist_now_playing_configure(playlist_source *ctx);
void playlist_now_playing_changed(playlist_source *ctx);
void playlist_now_playing_clear(playlist_source *ctx);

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
 * entry with the same normalised path from ctx->entries first, then from `list`. With an index
 * (made over ctx->entries), the index answers instead of the two scans and learns the new entry.
 * With `deferred`, the reference to a reused media is not taken here but pushed there. */
void add_playlist_entry(playlist_source *ctx, playlist_entry_array *list, const char *text, int network_caching,
			int track, int subtitle, bool subtitle_enable, playlist_path_index *index = nullptr,
			playlist_deferred_retains *deferred = nullptr);

/* The path an entry keeps for a text: a URL (any text holding "://") unchanged, a local path in
 * the platform's native form. Owned by the caller (bfree). */
char *playlist_normalize_path(const char *text);
