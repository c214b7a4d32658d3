// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist.h"

/* The now-playing file is written by the worker; until it is configured these do nothing. */

void playlist_now_playing_configure(playlist_source *) {}

void playlist_now_playing_changed(playlist_source *) {}

void playlist_now_playing_clear(playlist_source *) {}
