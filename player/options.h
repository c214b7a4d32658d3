// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Command line of corvale-play: the playlist items and the source settings the host stores with
 * a source of the module's type, plus the bounds and outputs of one run. */

#include <string>
#include <vector>

struct player_options {
	std::vector<std::string> items;

	/* Source settings. The player ends at the end of the playlist unless asked to loop, so its
	 * default for "loop" is off, unlike the module's. */
	bool loop = false;
	bool shuffle = false;
	bool play_and_pause = false;
	std::string behavior = "stop_restart";
	int network_caching = 400;
	int audio_track = 1;
	int subtitle_track = 0; /* 0: subtitles off */
	/* The now-playing file the module writes, and its text's format; empty: no file, and the
	 * module's default format. */
	std::string now_playing_file;
	std::string now_playing_format;

	/* The entry to begin with, 1-based in play order as the progress line counts; 0 or 1: the
	 * first. */
	int start_at = 0;

	/* Bounds of the run; 0 = none. A run without a bound ends with the playlist, or after
	 * idle_seconds without progress. */
	long long frames = 0;
	double seconds = 0;
	double idle_seconds = 10;

	/* The host's canvas, which the contact sheet shows. */
	int width = 640;
	int height = 360;
	int fps = 60;

	std::string output = "corvale-play-output";

	/* Where the module comes from: the build tree (default), a given file, or the host's own
	 * search paths (what an installed host would load). */
	std::string module_path;
	std::string module_data;
	bool installed = false;

	bool events_only = false; /* one line per event even on a terminal */
	/* The host's log and libVLC's messages on standard error too, not only in the output folder. */
	bool verbose = false;
	bool list_types = false; /* print the input types the module adds, and end */
};

enum parse_result { PARSE_OK, PARSE_HELP, PARSE_VERSION, PARSE_ERROR };

/* Fills `options` from argv (argv[0] is skipped). On PARSE_ERROR `error` holds one line naming
 * the argument at fault. */
parse_result parse_options(int argc, const char *const *argv, player_options &options, std::string &error);

/* The usage text printed by --help. */
const char *player_usage(void);

/* Exit statuses: whether everything played. A run ended by a signal exits with 128 + its number
 * (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP), as shells report it, after writing all it
 * has. */
enum player_exit {
	EXIT_PLAYED = 0,         /* every item that started played, and nothing went wrong */
	EXIT_NOTHING_PLAYED = 1, /* no picture or sound reached the host, or the run could not start */
	EXIT_USAGE = 2,          /* the command line is wrong */
	EXIT_PARTLY_PLAYED = 3,  /* something played, but an item failed or could not be played */
};
