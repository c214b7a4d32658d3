// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Looks at the playlist before the host starts, so that a mistyped path, a folder without media
 * or a URL that does not answer gets one message naming the item, instead of a silent source.
 * It also predicts the entries the module will play, in its order, for the progress line and
 * the summary. */

#include <string>
#include <vector>

struct playlist_entry_guess {
	std::string item;        /* the command-line item it came from */
	std::string module_item; /* what the module is given for it (a file:// folder as its path) */
	std::string path;        /* file path or URL, as the module will open it */
	std::string name;        /* last path component: what libVLC shows as title without a tag */
	/* A playlist file (m3u, pls...): libVLC plays the items it names, resolved here for an m3u,
	 * pls or xspf, local or over HTTP; they all count as this one entry. */
	bool playlist_file = false;
	std::vector<std::string> sub_items;
};

/* Whether the path names a playlist file by its extension (the module's playlist list). */
bool is_playlist_extension(const std::string &path);

/* The items a playlist file names, in play order, as libVLC reads them: the lines of an m3u/m3u8,
 * the FileN values of a pls, the track locations of an xspf. `name` gives the kind by its
 * extension; relative items are resolved against `location`, the file's path or its URL; a
 * file:// item becomes its path. Empty for a kind the player does not read. */
std::vector<std::string> playlist_items(const std::string &name, const std::string &text, const std::string &location);

/* The items of a local playlist file (m3u, m3u8, pls, xspf). */
std::vector<std::string> local_playlist_items(const std::string &path);

/* A URL's path with every byte outside printable ASCII, and the blank, percent-encoded (as
 * libVLC sends it). */
std::string percent_encode_path(const std::string &path);

struct url_parts {
	std::string scheme, host, path;
	int port = 0;
};

/* Splits scheme://host[:port]/path (IPv6 hosts in brackets). False when it is no such URL. */
bool split_url(const std::string &url, url_parts &out);

/* The module's folder rule: non-folder records whose extension is a media extension (any case),
 * but not hidden ones (names beginning with '.'), in natural order (digit runs by value, letters
 * ignoring case). */
bool is_media_extension(const std::string &extension);
int natural_compare(const std::string &a, const std::string &b);
std::vector<std::string> folder_media(const std::string &folder);

/* Resolves every item; each problem is one line "\"ITEM\": what is wrong", and such an item gives
 * no entry. URL items are asked over the network with `timeout` seconds per item. */
std::vector<playlist_entry_guess> check_playlist(const std::vector<std::string> &items, double timeout,
						 std::vector<std::string> &problems);
