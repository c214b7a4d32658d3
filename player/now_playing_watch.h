// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The now-playing file the module writes, looked at as a text source of the host reads it. */

#include <cstdint>
#include <string>

class now_playing_watch {
      public:
	/* Whatever the file holds now is an earlier run's: only a write after this counts. */
	explicit now_playing_watch(std::string path);

	/* True when the file was written since the last look and holds a text other than the one
	 * taken last (the first one taken counts whatever it is); `text` is then that text. The
	 * module replaces the file whole, so a look reads one text, never part of one. */
	bool look(std::string &text);

	const std::string &path() const { return path_; }

      private:
	struct identity {
		bool exists = false;
		uint64_t inode = 0, size = 0;
		int64_t changed_ns = 0, modified_ns = 0;
		bool operator==(const identity &o) const
		{
			return exists == o.exists && inode == o.inode && size == o.size && changed_ns == o.changed_ns &&
			       modified_ns == o.modified_ns;
		}
	};
	identity stat_file() const;

	std::string path_;
	identity seen_;
	std::string taken_;
	bool any_taken_ = false;
};
