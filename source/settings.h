// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "worker/context.h"

void playlist_source_defaults(obs_data_t *settings);
/* The host's update slot: reads the settings on its thread and hands them to the worker. */
void playlist_source_update(void *data, obs_data_t *settings);
/* The part of an update read from the settings alone (all but `active` and `resume_from`). */
void playlist_read_settings(obs_data_t *settings, update_request *request);
obs_properties_t *playlist_source_properties(void *data);

/* The playlist control's file-dialog filter: four groups of blank-separated patterns. Owned by
 * the caller (bfree). */
char *playlist_file_filter(void);
/* The folder the playlist control's file dialog opens in: the last entry's folder with "/"
 * separators and a trailing "/", the whole text when it has no separator, NULL without a
 * context or entries. Owned by the caller (bfree). */
char *playlist_default_folder(playlist_source *ctx);
