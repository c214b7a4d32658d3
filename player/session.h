// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "options.h"

/* Runs the player: checks the playlist, starts libobs headless, loads the module as the host
 * does, plays one source of its type and writes what the host received to the output folder.
 * Returns the exit status (player_exit). */
int run_player(const player_options &options);
