// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/* The settings an update hands to the worker, read on the calling thread. */
struct update_request {
	/* The entries that play: those the host's list marks hidden are left out here. */
	std::vector<std::string> items;
	/* The last entry listed, when it is hidden: the file dialog still opens in its folder. */
	std::string hidden_last_item;
	uint32_t behavior = 0;
	bool loop = false;
	bool shuffle = false;
	bool play_and_pause = false;
	bool refresh_on_restart = false;
	/* An edit of the list keeps the playing item playing (playlist_edit.h); off, it starts the
	 * list over. */
	bool keep_playing_on_edit = false;
	/* The next item is prepared on a second player, for a change without a gap. */
	bool seamless_changes = true;
	int network_caching = 400;
	int track = 1;
	int subtitle = 1;
	bool subtitle_enable = false;
	std::string now_playing_file;
	std::string now_playing_format;
	/* The stored point to go on from (resume.h): only in the first update, with "resume" on. */
	std::shared_ptr<const struct resume_point> resume_from;
	/* The source was shown on the host's output when the update came. */
	bool active = false;
	/* The source's name, for the worker's log lines: it never asks the host's source. */
	std::string source_name;
};
