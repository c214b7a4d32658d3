// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>

#include "context.h"

/* On the worker: builds the playlist an update names (folder scan, media reuse, shuffle) and
 * restarts playback; a restart that reads the playlist anew when the settings ask for it (false
 * when they do not); a new order now, playing its first item. */
/* With "keep_playing_on_edit" the item that plays plays on in the new list: true then. */
bool playlist_apply_update(playlist_source *ctx, const std::shared_ptr<const update_request> &update);
bool playlist_restart_refresh(playlist_source *ctx);
void playlist_shuffle_now(playlist_source *ctx);
