#include "playlist.h"

#include "../module/libvlc_binding.h"

void playlist_entries_free(playlist_entry_array *entries)
{
	for (size_t i = 0; i < entries->num; i++) {
		bfree(entries->array[i].path);
		vlc.libvlc_media_release(entries->array[i].media);
	}
	bfree(entries->array);
	*entries = {};
}

void playlist_source_update(void *, obs_data_t *)
{
	/* TODO(playlist): build the playlist from the settings. */
}
