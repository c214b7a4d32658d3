// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "../worker/context.h"

// An unknown tag leaves tag_data untouched; a published field without text empties it.
void playlist_source_get_metadata(void *data, calldata_t *cd);
