// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The now-playing file: what a text source of the host reads to show the item playing. */

#include <cstdint>
#include <set>
#include <string>

/* One per source, used by one thread at a time (the source's worker). Each write replaces the
 * file whole: the text goes into a file beside it, which is then renamed over it, so a reader
 * sees the old text or the new one, never part of one. The path is used as given. A path that
 * cannot be written is warned about once in the host's log, and the calls go on returning false;
 * nothing else happens, so playback never depends on the file. */
class now_playing_writer {
      public:
	now_playing_writer();

	/* Makes the file at `path` hold `text` (UTF-8, no byte-order mark, no line break added).
	 * Writes nothing when this writer put that very text there last. A different path than
	 * the last one first empties the file written before (it would otherwise show a stale
	 * item); a null or empty path (the feature off) only does that. True when the file holds
	 * `text` afterwards; after a failure the same call tries again. */
	bool write(const char *path, const std::string &text);
	/* Empties the file written last (playback stopped, the list ended); nothing when it is
	 * empty already or nothing was written. True when the file is empty afterwards. */
	bool clear();

      private:
	bool replace(const std::string &text);

	std::string path_;
	/* Where the text goes before it replaces the file: beside it, unique to this writer. */
	std::string temporary_;
	/* What path_ holds from this writer; valid while `holds_`. */
	std::string text_;
	bool holds_ = false;
	uint64_t serial_;
	std::set<std::string> warned_;
};
