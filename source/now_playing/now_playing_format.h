// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The text of the now-playing file, made from the item playing and the user's format. */

#include <cstddef>
#include <string>

/* The format when the setting has none (or is left empty). It reads as `{artist} - {title}` and
 * means a little more, so that one default serves a tagged file and an internet radio alike: a
 * stream's current song ({now_playing}) when there is one, else `{artist} - {title}` when both are
 * set, else the title, else the file name. */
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
 *
 * Optional groups: text in [...] is written only when every field directly inside it has a value
 * (a group inside it decides for itself): "[{artist} - ]{title}", "{now_playing}[ ({album})]". In
 * a format with a group, the text outside groups is written as it stands.
 *
 * A format without a group keeps its separators' rule: empty fields drop out with them,
 *   - text before the first field always stays;
 *   - between two fields that have a value stands the text that directly followed the first of
 *     them (so an empty field drops out with the text after it);
 *   - text after the last field stays only when the last field has a value.
 *
 * "{{", "}}", "[[" and "]]" write "{", "}", "[" and "]". An unknown {name}, any other brace, a '['
 * never closed and a ']' with no group open stay as written (now_playing_format_problems names
 * them). A null or empty format is now_playing_default_format. */
std::string now_playing_text(const now_playing_fields &fields, const char *format);

/* What in the format is written as it stands for want of a meaning: "unknown field {titel}", "a
 * '[' without its ']'", "a ']' without its '['", joined by "; ". Empty for a sound format. */
std::string now_playing_format_problems(const char *format);

/* {file} of a path or URL, as above. */
std::string now_playing_file_name(const char *path);

/* One warning in the host's log for each format with problems that a source takes up, however
 * often it writes with it. Used by one thread at a time (the source's worker). */
class now_playing_format_check {
      public:
	void check(const std::string &format);

      private:
	std::string checked_;
};
