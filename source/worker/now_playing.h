// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The now-playing file, on the worker (now_playing.cpp): the settings of the last update, the
 * item that plays (or its tags) changed, playback stopped or the list ended. */
void playlist_now_playing_configure(playlist_source *ctx);
void playlist_now_playing_changed(playlist_source *ctx);
void playlist_now_playing_clear(playlist_source *ctx);
