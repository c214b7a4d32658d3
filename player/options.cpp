// SPDX-License-Identifier: GPL-2.0-or-later
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Turns the command line into the run's settings and holds the help text that describes them.
// parse_options walks the arguments once, left to right, storing plain arguments as playlist items
// and passing option values through small parsers that check syntax and range together. Its result
// tells the caller whether to run, print help or version, or report the error text. Rules that
// involve two options are checked after the walk, so the order of the options does not matter to
// them. On an error the settings read before it stay in the caller's struct.
const char *player_usage(void)
{
	// The limits here are plain text, not derived from the checks: 100 to 60000 for caching, say,
	// stands again in parse_options, in the parse_int call and in its message. Change them
	// together. The result is a string literal, so the caller must not free it.
	return "Usage: corvale-play [options] ITEM...\n"
	       "Plays files, folders and URLs through the vlc-video-corvale module in a headless host.\n"
	       "\n"
	       "Source settings:\n"
	       "  --loop                   loop the playlist (ends only by a bound or a key)\n"
	       "  --shuffle                shuffle the playlist\n"
	       "  --play-and-pause         pause every item the player reaches by itself\n"
	       "  --behavior B             stop_restart, pause_unpause or always_play\n"
	       "  --network-caching MS     caching of URL items, 100 to 60000 (default 400)\n"
	       "  --audio-track N          audio track, 1 to 10 (default 1)\n"
	       "  --subtitle-track N       show subtitle track N, 1 to 10 (default: none)\n"
	       "  --now-playing-file PATH  the module writes the item playing into PATH; each new\n"
	       "                           text is printed as it is written\n"
	       "  --now-playing-format T   what goes into it, e.g. \"[{artist} - ]{title}\" (default:\n"
	       "                           a stream's song, else artist - title, else the title)\n"
	       "Run:\n"
	       "  --start-at N             begin with entry N (1-based, in play order)\n"
	       "  --frames N               end after N pictures reached the host\n"
	       "  --seconds S              end after S seconds\n"
	       "  --idle S                 end after S seconds without progress (default 10)\n"
	       "  --size WxH               host canvas (default 640x360)\n"
	       "  --fps N                  host frame rate, 1 to 240 (default 60)\n"
	       "  --output DIR             where contact-sheet.png, audio.wav, summary.json go\n"
	       "                           (default corvale-play-output)\n"
	       "  --events                 one line per event, also on a terminal\n"
	       "  --verbose                also show the host's log and libVLC's messages (which\n"
	       "                           otherwise go to libvlc-stderr.log in the output folder only)\n"
	       "Module:\n"
	       "  --module PATH            the module file to load (default: the build tree's)\n"
	       "  --module-data DIR        its data folder (default: the repository's data/)\n"
	       "  --installed              load the module from the host's plug-in folders\n"
	       "  --list-types             print the input source types the module adds, and end\n"
	       "\n"
	       "Keys while playing on a terminal: space pause/play, n next, p previous, r restart,\n"
	       "s stop, q quit.\n"
	       "Exit status: 0 every item that started played, 1 nothing played, 2 wrong command\n"
	       "line, 3 something played but an item failed or could not be played, 128 + N ended\n"
	       "by signal N (130 Ctrl-C, 143 SIGTERM). A bound (--frames, --seconds) or q ends a\n"
	       "run as its playlist's end does.\n";
}

namespace {

// Accepts a whole decimal number from min to max, both included. `out` is written only on success,
// so a rejected value leaves the caller's variable as it was.
bool parse_int(const char *text, long long min, long long max, long long &out)
{
	if (!text || !*text)
		return false;
	// strtoll sets errno on overflow but does not clear it on success, so a leftover error would
	// reject a good number.
	errno = 0;
	char *end = nullptr;
	long long value = strtoll(text, &end, 10);
	// `*end` catches both text without a number, where end stays at the start, and trailing
	// characters: "12k" stops at the k and is refused.
	if (errno || *end || value < min || value > max)
		return false;
	out = value;
	return true;
}

// Like parse_int, but takes fractions and exponents: "0.5" and "1e3" both pass. `out` is left
// alone on failure, so the field passed in keeps its default.
bool parse_seconds(const char *text, double &out)
{
	if (!text || !*text)
		return false;
	errno = 0;
	char *end = nullptr;
	double value = strtod(text, &end);
	/* A day at most: every run ends by itself. */
	if (errno || *end || !std::isfinite(value) || value <= 0 || value > 86400)
		return false;
	out = value;
	return true;
}

// Splits at the first lower-case x: "640x360" gives "640" and "360". In "640x360x2" the second
// part is "360x2", which parse_int refuses for its trailing text. Both sides must pass before
// either output is written, so a half-valid size changes nothing.
bool parse_size(const char *text, int &width, int &height)
{
	const char *x = text ? strchr(text, 'x') : nullptr;
	if (!x)
		return false;
	std::string w(text, x - text);
	long long cx, cy;
	/* Even sizes: the host's 4:2:0 conversions want them. */
	if (!parse_int(w.c_str(), 16, 4096, cx) || !parse_int(x + 1, 16, 4096, cy) || cx % 2 || cy % 2)
		return false;
	width = (int)cx;
	height = (int)cy;
	return true;
}

} // namespace

// Fills `o` on top of what it already holds, so fields without an option keep the caller's
// defaults. `error` is set when the result is PARSE_ERROR. Where a single-valued option is
// repeated, the later one wins.
parse_result parse_options(int argc, const char *const *argv, player_options &o, std::string &error)
{
	bool options_end = false, has_format = false;
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		// A lone "-" and an empty argument count as items, and items may stand between options.
		// URLs with an equals sign end here too, before the split below.
		if (options_end || arg.size() < 2 || arg[0] != '-' || arg == "-") {
			o.items.push_back(arg);
			continue;
		}
		if (arg == "--") {
			// From here on everything is an item, so "-- -intro.mp4" can name a file that begins
			// with a dash.
			options_end = true;
			continue;
		}

		/* --name=value and --name value alike. */
		std::string name = arg, inline_value;
		bool has_inline = false;
		size_t eq = arg.find('=');
		// Only the first equals sign splits: "--now-playing-format=a=b" has the value "a=b".
		if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
			name = arg.substr(0, eq);
			inline_value = arg.substr(eq + 1);
			has_inline = true;
		}

		// For options without a value: "--loop=1" is an error rather than being read as true.
		auto flag = [&](bool &field) {
			if (has_inline) {
				error = name + " takes no value";
				return false;
			}
			field = true;
			return true;
		};
		// Points into inline_value or argv; inline_value lasts only for this pass of the loop.
		const char *value = nullptr;
		auto need_value = [&]() {
			if (has_inline) {
				value = inline_value.c_str();
				return true;
			}
			if (i + 1 >= argc) {
				error = name + " needs a value";
				return false;
			}
			// Advancing i here keeps the loop from seeing the value again as an item. The next
			// argument is taken as it stands, even if it begins with a dash.
			value = argv[++i];
			return true;
		};
		// Returns the error code so that a caller can set the message and leave in one statement.
		// It prints `value`, so need_value must have succeeded first.
		auto bad = [&](const char *what) {
			error = name + " wants " + what + ", not \"" + value + "\"";
			return PARSE_ERROR;
		};

		long long number;
		if (name == "-h" || name == "--help") {
			// Ends the parse at once: later arguments are not looked at, and the checks after the
			// loop do not apply, so help needs no items.
			return PARSE_HELP;
		} else if (name == "--version") {
			return PARSE_VERSION;
		} else if (name == "--loop") {
			if (!flag(o.loop))
				return PARSE_ERROR;
		} else if (name == "--no-loop") {
			// A throwaway target, so that flag still refuses "--no-loop=1".
			bool unused;
			if (!flag(unused))
				return PARSE_ERROR;
			o.loop = false;
		} else if (name == "--shuffle") {
			if (!flag(o.shuffle))
				return PARSE_ERROR;
		} else if (name == "--play-and-pause") {
			if (!flag(o.play_and_pause))
				return PARSE_ERROR;
		} else if (name == "--events") {
			if (!flag(o.events_only))
				return PARSE_ERROR;
		} else if (name == "--verbose") {
			if (!flag(o.verbose))
				return PARSE_ERROR;
		} else if (name == "--installed") {
			if (!flag(o.installed))
				return PARSE_ERROR;
		} else if (name == "--list-types") {
			if (!flag(o.list_types))
				return PARSE_ERROR;
		} else if (name == "--behavior") {
			if (!need_value())
				return PARSE_ERROR;
			static const char *const behaviors[] = {"stop_restart", "pause_unpause", "always_play"};
			bool known = false;
			for (const char *b : behaviors)
				if (strcasecmp(value, b) == 0) {
					// Stores the table's spelling, not the user's: "Always_Play" becomes
					// "always_play".
					o.behavior = b;
					known = true;
				}
			if (!known)
				return bad("stop_restart, pause_unpause or always_play");
		} else if (name == "--network-caching") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_int(value, 100, 60000, number))
				return bad("milliseconds from 100 to 60000");
			o.network_caching = (int)number;
		} else if (name == "--audio-track") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_int(value, 1, 10, number))
				return bad("a track from 1 to 10");
			o.audio_track = (int)number;
		} else if (name == "--subtitle-track") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_int(value, 1, 10, number))
				return bad("a track from 1 to 10");
			o.subtitle_track = (int)number;
		} else if (name == "--now-playing-file") {
			if (!need_value())
				return PARSE_ERROR;
			if (!*value)
				return bad("a file");
			o.now_playing_file = value;
		} else if (name == "--now-playing-format") {
			if (!need_value())
				return PARSE_ERROR;
			o.now_playing_format = value;
			// Remembered apart from the text, since an empty format is accepted and must still
			// count as given in the check below.
			has_format = true;
		} else if (name == "--start-at") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_int(value, 1, 1000000, number))
				return bad("an entry from 1 on");
			o.start_at = (int)number;
		} else if (name == "--frames") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_int(value, 1, 1000000000, number))
				return bad("a count of at least 1");
			o.frames = number;
		} else if (name == "--seconds") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_seconds(value, o.seconds))
				return bad("seconds above 0, at most 86400");
		} else if (name == "--idle") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_seconds(value, o.idle_seconds))
				return bad("seconds above 0, at most 86400");
		} else if (name == "--size") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_size(value, o.width, o.height))
				return bad("WIDTHxHEIGHT, even numbers from 16 to 4096");
		} else if (name == "--fps") {
			if (!need_value())
				return PARSE_ERROR;
			if (!parse_int(value, 1, 240, number))
				return bad("frames per second from 1 to 240");
			o.fps = (int)number;
		} else if (name == "--output") {
			if (!need_value())
				return PARSE_ERROR;
			if (!*value)
				return bad("a folder");
			o.output = value;
		} else if (name == "--module") {
			if (!need_value())
				return PARSE_ERROR;
			if (!*value)
				return bad("a module file");
			o.module_path = value;
		} else if (name == "--module-data") {
			if (!need_value())
				return PARSE_ERROR;
			if (!*value)
				return bad("a folder");
			o.module_data = value;
		} else {
			error = "unknown option " + name + " (see --help)";
			return PARSE_ERROR;
		}
	}

	// An empty --module value was refused above, so a non-empty path means the option was given.
	if (o.installed && !o.module_path.empty()) {
		error = "--installed and --module exclude each other";
		return PARSE_ERROR;
	}
	/* The format alone would go nowhere. */
	if (has_format && o.now_playing_file.empty()) {
		error = "--now-playing-format needs --now-playing-file";
		return PARSE_ERROR;
	}
	// Listing the types plays nothing, so it alone may go without items.
	if (o.items.empty() && !o.list_types) {
		error = "no playlist items given (files, folders or URLs; see --help)";
		return PARSE_ERROR;
	}
	return PARSE_OK;
}
