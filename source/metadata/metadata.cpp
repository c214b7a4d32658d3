// SPDX-License-Identifier: GPL-2.0-or-later
#include "metadata.h"

#include <cstring>

#include <string>

/* Row n names libVLC's field n: the texts are libVLC's field names in lower case. */
static const char *const metadata_tags[] = {
    "title",      "artist",      "genre",        "copyright",   "album",      "track_number", "description",
    "rating",     "date",        "setting",      "url",         "language",   "now_playing",  "publisher",
    "encoded_by", "artwork_url", "track_id",     "track_total", "director",   "season",       "episode",
    "show_name",  "actors",      "album_artist", "disc_number", "disc_total",
};
static_assert(sizeof(metadata_tags) / sizeof(metadata_tags[0]) == libvlc_meta_DiscTotal + 1,
	      "one tag per libVLC metadata field");
static_assert(metadata_tag_count == libvlc_meta_DiscTotal + 1, "the snapshot holds every field");

/* The field a tag names, exactly as written (no case folding, no trimming); -1 for none. */
static int metadata_field(const char *tag)
{
	for (int i = 0; i < (int)(sizeof(metadata_tags) / sizeof(metadata_tags[0])); i++)
		if (strcmp(tag, metadata_tags[i]) == 0)
			return i;
	return -1;
}

/* The tags are those libVLC's handlers copied from the media that plays, while libVLC held it:
 * taking the player's media here would change a count that libVLC's threads change at the same
 * time without a lock (libVLC 3's media counts are not atomic). */
void playlist_source_get_metadata(void *data, calldata_t *cd)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	const char *tag = nullptr;
	calldata_get_string(cd, "tag_id", &tag);
	if (!ctx || !tag)
		return;
	int field = metadata_field(tag);
	std::string text;
	bool set = false;
	if (field < 0 || !published_get_tag(ctx, field, &text, &set))
		return;
	/* The call data keeps its own copy, NUL included; a field without text is an empty entry. */
	if (set)
		calldata_set_data(cd, "tag_data", text.c_str(), text.size() + 1);
	else
		calldata_set_data(cd, "tag_data", nullptr, 0);
}
