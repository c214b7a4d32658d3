// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "worker/context.h"

// Create returns null after undoing a failed setup; destroy frees its result.
void *playlist_source_create(obs_data_t *settings, obs_source_t *source);
void playlist_source_destroy(void *data);
const char *playlist_source_get_name(void *type_data);

/* Waits until every source's session was freed (sessions outlive their sources while libVLC
 * stops their players); false when `timeout_ms` passed first. */
bool playlist_sessions_wait(uint32_t timeout_ms);
