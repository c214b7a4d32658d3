// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The progress line and the event lines the player prints while it plays. */

#include <cstdint>
#include <string>

/* "mm:ss" for a time in milliseconds ("h:mm:ss" from an hour on); "--:--" when unknown (< 0). */
std::string format_clock(int64_t ms);

/* The host's media state as a word ("playing", "paused", ...). */
const char *media_state_name(int state);

/* "[2/5] title  00:03 / 00:10  playing"; index 0 shows "?". The title is cut to `title_width`. */
std::string progress_line(int index, int count, const std::string &title, int64_t time_ms, int64_t duration_ms,
			  int state, size_t title_width = 40);

/* What a key on standard input asks for. */
enum player_key { KEY_NONE, KEY_PLAY_PAUSE, KEY_NEXT, KEY_PREVIOUS, KEY_RESTART, KEY_STOP, KEY_QUIT };
player_key key_action(char c);
