#include "metadata.h"

void playlist_source_get_metadata(void *, calldata_t *) {}
