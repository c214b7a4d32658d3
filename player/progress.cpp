// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress.h"

#include <cstdio>

#include <obs.h>

// Turns playback values into display text and typed characters into player actions, keeping no
// state between calls; progress_line builds its text from format_clock and media_state_name.
std::string format_clock(int64_t ms)
{
	if (ms < 0)
		return "--:--";
	int64_t s = ms / 1000;
	char buffer[32];
	// Division drops the fraction: 59999 ms gives "00:59", 3725000 ms gives "1:02:05".
	if (s >= 3600)
		snprintf(buffer, sizeof(buffer), "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
			 (long long)(s % 60));
	else
		snprintf(buffer, sizeof(buffer), "%02lld:%02lld", (long long)(s / 60), (long long)(s % 60));
	return buffer;
}

const char *media_state_name(int state)
{
	switch (state) {
	case OBS_MEDIA_STATE_NONE:
		return "idle";
	case OBS_MEDIA_STATE_PLAYING:
		return "playing";
	case OBS_MEDIA_STATE_OPENING:
		return "opening";
	case OBS_MEDIA_STATE_BUFFERING:
		return "buffering";
	case OBS_MEDIA_STATE_PAUSED:
		return "paused";
	case OBS_MEDIA_STATE_STOPPED:
		return "stopped";
	case OBS_MEDIA_STATE_ENDED:
		return "ended";
	case OBS_MEDIA_STATE_ERROR:
		return "error";
	// Unlisted values still get a string, so progress_line can append the result unchecked.
	default:
		return "unknown";
	}
}

std::string progress_line(int index, int count, const std::string &title, int64_t time_ms, int64_t duration_ms,
			  int state, size_t title_width)
{
	std::string shown = title.empty() ? "(no title)" : title;
	// Widths count bytes, not characters; a width of 3 or less leaves the title whole.
	if (shown.size() > title_width && title_width > 3) {
		/* Cut on a UTF-8 character boundary. */
		size_t cut = title_width - 3;
		// With width 40 the cut starts at 37; if byte 37 continues a character begun at 36, it
		// moves to 36 and drops that character whole.
		while (cut > 0 && ((unsigned char)shown[cut] & 0xc0) == 0x80)
			cut--;
		shown = shown.substr(0, cut) + "...";
	}
	// A duration of 0 counts as unknown and shows "--:--", while a time of 0 shows "00:00".
	std::string line = "[" + (index > 0 ? std::to_string(index) : std::string("?")) + "/" + std::to_string(count) +
			   "] " + shown + "  " + format_clock(time_ms) + " / " +
			   format_clock(duration_ms > 0 ? duration_ms : -1) + "  " + media_state_name(state);
	return line;
}

player_key key_action(char c)
{
	switch (c) {
	case ' ':
	case 'k':
		return KEY_PLAY_PAUSE;
	case 'n':
	case 'N':
		return KEY_NEXT;
	case 'p':
	case 'P':
	case 'b':
		return KEY_PREVIOUS;
	case 'r':
	case 'R':
		return KEY_RESTART;
	case 's':
	case 'S':
		return KEY_STOP;
	case 'q':
	case 'Q':
		return KEY_QUIT;
	default:
		return KEY_NONE;
	}
}
