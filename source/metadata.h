/*
 * Declares the procedure that answers a tag query from the playlist's own entry.
 */
#pragma once

#include "context.h"

void playlist_source_get_metadata(void *data, calldata_t *cd);
