// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstring>

#include "walk.h"

/* Whether the entry the player was given last is a network one (a URL): only such an item
 * buffers, stalls, or drops and comes back. */
inline bool network_item_at_hand(const playlist_source *ctx)
{
	const long last = walk_last_entry(ctx);
	return last >= 0 && (size_t)last < ctx->w.entries.num &&
	       std::strstr(ctx->w.entries.array[last].path, "://") != nullptr;
}
