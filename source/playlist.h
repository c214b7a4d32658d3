#pragma once

#include "context.h"

void playlist_source_update(void *data, obs_data_t *settings);

/* Releases every entry (path, then media), then the element block; leaves the array empty. */
void playlist_entries_free(playlist_entry_array *entries);
