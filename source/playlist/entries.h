// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>

#include <vlc/vlc.h>

/* One resolved playlist item: a path (native form) or URL, and one owned media reference. */
struct playlist_entry {
	char *path;
	libvlc_media_t *media;
};

/* Growable array of entries in play order; grows to max(2 x capacity, needed). */
struct playlist_entry_array {
	playlist_entry *array;
	size_t num;
	size_t capacity;
};
