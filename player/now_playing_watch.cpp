// SPDX-License-Identifier: GPL-2.0-or-later
#include "now_playing_watch.h"

#include <fstream>
#include <iterator>

#include <sys/stat.h>

now_playing_watch::now_playing_watch(std::string path) : path_(std::move(path)), seen_(stat_file()) {}

now_playing_watch::identity now_playing_watch::stat_file() const
{
	struct stat st = {};
	identity id;
	if (stat(path_.c_str(), &st) != 0)
		return id;
	id.exists = true;
	id.inode = (uint64_t)st.st_ino;
	id.size = (uint64_t)st.st_size;
	/* Each write is a new file renamed over the old one; its inode may be one freed just
	 * before, so the times tell too. */
	id.changed_ns = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
	id.modified_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
	return id;
}

bool now_playing_watch::look(std::string &text)
{
	identity now = stat_file();
	if (now == seen_ || !now.exists)
		return false;
	std::ifstream in(path_, std::ios::binary);
	if (!in)
		return false;
	std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	seen_ = now;
	if (any_taken_ && read == taken_)
		return false;
	any_taken_ = true;
	taken_ = read;
	text = read;
	return true;
}
