#pragma once

/* Looks at the playlist before the host starts, so that a mistyped path, a folder without media
 * or a URL that does not answer gets one message naming the item, instead of a silent source.
 * It also predicts the entries the module will play, in its order, for the progress line and
 * the summary. */

#include <string>
#include <vector>

struct playlist_entry_guess {
	std::string item; /* the command-line item it came from */
	std::string path; /* file path or URL, as the module will open it */
	std::string name; /* last path component: what libVLC shows as title without a tag */
};

struct url_parts {
	std::string scheme, host, path;
	int port = 0;
};

/* Splits scheme://host[:port]/path (IPv6 hosts in brackets). False when it is no such URL. */
bool split_url(const std::string &url, url_parts &out);

/* The module's folder rule: non-folder records whose extension is a media extension (any case),
 * in natural order (digit runs by value, letters ignoring case). */
bool is_media_extension(const std::string &extension);
int natural_compare(const std::string &a, const std::string &b);
std::vector<std::string> folder_media(const std::string &folder);

/* Resolves every item; each problem is one line "\"ITEM\": what is wrong". URL items are asked
 * over the network with `timeout` seconds per item. */
std::vector<playlist_entry_guess> check_playlist(const std::vector<std::string> &items, double timeout,
						 std::vector<std::string> &problems);
