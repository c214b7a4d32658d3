// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "../worker/context.h"

/* The playlist position for scripts and plug-ins, beside get_metadata on the source's procedure
 * handler. Both are safe from any thread while the source lives. */
#define PLAYLIST_GET_ITEM_DECL "void get_playlist_item(out int index, out int count, out string path)"
#define PLAYLIST_PLAY_ITEM_DECL "void play_playlist_item(in int index, out bool done)"
#define PLAYLIST_SHUFFLE_DECL "void shuffle_playlist(out bool done)"

void playlist_source_get_playlist_item(void *data, calldata_t *cd);
void playlist_source_play_playlist_item(void *data, calldata_t *cd);
/* Draws a new order now and plays its first item, as next would. */
void playlist_source_shuffle_playlist(void *data, calldata_t *cd);

/* Adds them to the source's procedure handler. */
void playlist_procedures_add(playlist_source *ctx);
