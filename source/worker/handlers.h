// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* libVLC's handlers (handlers.cpp): they copy what they must and post an event; they never
 * command the players and never wait for the worker. */
void playback_handlers_attach(playlist_source *ctx, uint8_t player);
/* The bridge's word that a player handed its item's last sound over (`data`: its slot). */
void handlers_on_drained(void *data, int64_t end_us);

/* The tag changes of the media the player plays (a stream's song) are followed while it plays:
 * on the worker, with the player stopped or just given the media. */
void handlers_follow_tags(playlist_source *ctx, uint8_t player, libvlc_media_t *media);
void handlers_unfollow_tags(playlist_source *ctx, uint8_t player, libvlc_media_t *media);
