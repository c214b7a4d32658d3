// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Runs corvale-play as a user would, in a process of its own, with a bounded wait. */

#include <functional>
#include <string>
#include <vector>

#include <obs.hpp>

struct player_run {
	int status = -1; /* exit status; -1 when it had to be killed */
	std::string out, err;
	double seconds = 0;
};

/* `env` entries are "NAME=value" (added) or "NAME" (removed). `on_output` sees standard output as
 * it grows and returns keys to send to the player's standard input ("" for none). */
player_run run_player_process(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
			      double timeout = 60,
			      const std::function<std::string(const std::string &)> &on_output = nullptr);

/* The summary a run wrote, or null. */
OBSDataAutoRelease read_summary(const std::string &output_dir);

/* A list of texts in the summary ("errors", "notes", "playlist"), which the host's data objects
 * cannot hold; empty when missing. */
std::vector<std::string> summary_strings(const std::string &output_dir, const std::string &key);
