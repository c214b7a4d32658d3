#pragma once

#include "context.h"

void playlist_source_defaults(obs_data_t *settings);
obs_properties_t *playlist_source_properties(void *data);
