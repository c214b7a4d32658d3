// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The text of the now-playing file, made from the item playing and the user's format. */

#include <cstddef>
#include <string>

/* The format when the setting has none (or is left empty). */
extern const char *const now_playing_default_format;

/* What the item playing offers. Texts may be null; they are taken as UTF-8, blanks at either end
 * dropped and control characters (line breaks, tabs) turned into spaces, so the file holds one
 * line. */
struct now_playing_fields {
	const char *title = nullptr;
	const char *artist = nullptr;
	const char *album = nullptr;
	/* A stream's current song, as internet radio sends it. */
	const char *now_playing = nullptr;
	/* The entry's path or URL as the playlist holds it (or a file:// URL); {file} comes from it. */
	const char *path = nullptr;
	/* 1-based position in play order and the number of entries; 0 leaves the field empty. */
	size_t index = 0;
	size_t count = 0;
};

/* The format with its fields filled in:
 *   {title} {artist} {album} {now_playing} {file} {index} {count}
 * {file} is the file name without folders and extension (a file:// URL decoded first), any other
 * URL whole. {title} falls back to {file} when the item has no title; libVLC answers a title query
 * of an untagged item with the file name (extension and all) or the URL, which counts as none.
 * Empty fields drop out with their separators:
 *   - text before the first field always stays;
 *   - between two fields that have a value stands the text that directly followed the first of
 *     them (so an empty field drops out with the text after it);
 *   - text after the last field stays only when the last field has a value.
 * "{{" and "}}" write "{" and "}"; any other brace, and an unknown {name}, stays as written. A
 * null or empty format is now_playing_default_format. */
std::string now_playing_text(const now_playing_fields &fields, const char *format);

/* {file} of a path or URL, as above. */
std::string now_playing_file_name(const char *path);
