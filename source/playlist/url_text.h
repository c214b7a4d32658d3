// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

/* A URL as a user pastes it (a space, letters outside ASCII in its path or query) in the form
 * libVLC 3 accepts: every byte it refuses as "%XX" (non-ASCII letters thus as their UTF-8
 * bytes), escapes already there kept. Out of memory ends the process, as the host's allocator
 * does. */
std::string url_text_encoded(const char *url) noexcept;
