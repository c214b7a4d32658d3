// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Opening the module the way the host does. */

#include <string>

#include <obs.h>

#include "run_state.h"

/* Opens and initialises the module (--module, --installed or the build tree's); null after an
 * error line naming what is wrong. Notes the module's load address in the session, to tell its
 * log lines from the host's. */
obs_module_t *open_module(session &s, std::string &path_used);
