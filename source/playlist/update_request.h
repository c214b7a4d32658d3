// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/* The settings an update hands to the worker, read on the calling thread. */
struct update_request {
	std::vector<std::string> items;
	uint32_t behavior = 0;
	bool loop = false;
	bool shuffle = false;
	bool play_and_pause = false;
	bool refresh_on_restart = false;
	int network_caching = 400;
	int track = 1;
	int subtitle = 1;
	bool subtitle_enable = false;
	std::string now_playing_file;
	std::string now_playing_format;
	/* The source was shown on the host's output when the update came. */
	bool active = false;
};
