// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The source's players: each with its picture and sound callbacks on a record of its own and its
 * handlers naming it. The first is made at create; the second when a seamless change first needs
 * it, on the worker. */

/* At create, on the host's thread: the host source every player's record hands over to (the
 * worker, which makes the second player later, never reads the host's source itself). */
void players_name_source(playlist_source *ctx, obs_source_t *source);
/* False when libVLC made no player. */
bool players_make(playlist_source *ctx, uint8_t index);
/* The host lets go of the source: nothing of either player reaches it any more. */
void players_detach(playlist_source *ctx);
/* The host began a frame. */
void players_host_frame(playlist_source *ctx);
/* At the teardown, with the walk stopped. */
void players_release(playlist_source *ctx);
