// SPDX-License-Identifier: GPL-2.0-or-later
#include "metadata.h"

#include <cstring>

#include "../libvlc/libvlc_binding.h"

/* Row n names libVLC's field n: the texts are libVLC's field names in lower case. */
static const char *const metadata_tags[] = {
    "title",      "artist",      "genre",        "copyright",   "album",      "track_number", "description",
    "rating",     "date",        "setting",      "url",         "language",   "now_playing",  "publisher",
    "encoded_by", "artwork_url", "track_id",     "track_total", "director",   "season",       "episode",
    "show_name",  "actors",      "album_artist", "disc_number", "disc_total",
};
static_assert(sizeof(metadata_tags) / sizeof(metadata_tags[0]) == libvlc_meta_DiscTotal + 1,
	      "one tag per libVLC metadata field");

/* The field a tag names, exactly as written (no case folding, no trimming); -1 for none. */
static int metadata_field(const char *tag)
{
	for (int i = 0; i < (int)(sizeof(metadata_tags) / sizeof(metadata_tags[0])); i++)
		if (strcmp(tag, metadata_tags[i]) == 0)
			return i;
	return -1;
}

/* The item is read from the playlist's own entry, under the context's lock: the entries hold their
 * references until the list player has stopped, and taking the player's media instead would
 * change a count that libVLC's threads change at the same time without a lock (libVLC 3's media
 * counts are not atomic), freeing it early or leaking it. For an item inside a playlist file the
 * answer is the playlist file's own entry: the items libVLC makes from the file are counted by
 * its threads alone. */
void playlist_source_get_metadata(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	const char *tag = nullptr;
	calldata_get_string(cd, "tag_id", &tag);
	if (!ctx || !tag)
		return;
	int field = metadata_field(tag);
	if (field < 0)
		return;

	pthread_mutex_lock(&ctx->mutex);
	if (ctx->last_entry_list && ctx->last_entry_list == ctx->entries.array && ctx->last_entry < ctx->entries.num) {
		libvlc_media_t *media = ctx->entries.array[ctx->last_entry].media;
		char *text = vlc.libvlc_media_get_meta(media, (libvlc_meta_t)field);
		if (text) {
			/* The call data keeps its own copy, NUL included; libVLC's text goes back to libVLC. */
			calldata_set_data(cd, "tag_data", text, strlen(text) + 1);
			vlc.libvlc_free(text);
		} else {
			calldata_set_data(cd, "tag_data", nullptr, 0);
		}
	}
	pthread_mutex_unlock(&ctx->mutex);
}
