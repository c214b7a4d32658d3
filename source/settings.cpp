#include "settings.h"

void playlist_source_defaults(obs_data_t *) {}

obs_properties_t *playlist_source_properties(void *)
{
	return obs_properties_create();
}
