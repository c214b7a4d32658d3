// SPDX-License-Identifier: GPL-2.0-or-later
/* corvale-play: a headless host for the vlc-video-corvale module. */
#include <cstdio>

#include "options.h"
#include "session.h"

#ifndef CORVALE_PLAYER_VERSION
#define CORVALE_PLAYER_VERSION "unknown"
#endif

// Turns the command line into player_options and hands them to run_player, whose result becomes
// the exit status. Help and version print to stdout and count as success; a wrong command line is
// reported on stderr.
int main(int argc, char **argv)
{
	player_options options;
	std::string error;
	switch (parse_options(argc, argv, options, error)) {
	case PARSE_HELP:
		fputs(player_usage(), stdout);
		return EXIT_PLAYED;
	case PARSE_VERSION:
		printf("corvale-play %s\n", CORVALE_PLAYER_VERSION);
		return EXIT_PLAYED;
	case PARSE_ERROR:
		fprintf(stderr, "corvale-play: %s\n", error.c_str());
		return EXIT_USAGE;
	case PARSE_OK:
		break;
	}
	return run_player(options);
}
