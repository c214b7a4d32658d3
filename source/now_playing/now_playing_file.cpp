// SPDX-License-Identifier: GPL-2.0-or-later
#include "now_playing_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <util/base.h>
#include <util/platform.h>

namespace {

std::atomic<uint64_t> writers{0};

} // namespace

now_playing_writer::now_playing_writer() : serial_(++writers) {}

bool now_playing_writer::write(const char *path, const std::string &text)
{
	std::string wanted = path ? path : "";
	if (wanted != path_) {
		if (holds_ && !text_.empty())
			replace({});
		path_ = wanted;
		/* Two writers (two sources) on one file must not share the file beside it. */
		temporary_ = path_.empty() ? std::string() : path_ + ".corvale-" + std::to_string(serial_) + ".tmp";
		holds_ = false;
	}
	if (path_.empty())
		return true;
	if (holds_ && text == text_)
		return true;
	return replace(text);
}

bool now_playing_writer::clear()
{
	if (path_.empty() || (holds_ && text_.empty()))
		return true;
	return replace({});
}

bool now_playing_writer::replace(const std::string &text)
{
	holds_ = false;
	const char *failed = nullptr;
	int error = 0;

	FILE *file = os_fopen(temporary_.c_str(), "wb");
	if (!file) {
		failed = "cannot create the file beside it";
		error = errno;
	} else {
		bool written = text.empty() || fwrite(text.data(), 1, text.size(), file) == text.size();
		if (!written)
			error = errno;
		if (fclose(file) != 0 && written) {
			written = false;
			error = errno;
		}
		if (!written) {
			failed = "cannot write the file beside it";
		} else {
			/* rename() on POSIX, MoveFileEx(MOVEFILE_REPLACE_EXISTING) on Windows: one step
			 * for a reader. Windows refuses it while a reader holds the file open, for a
			 * moment; a few tries ride that out. */
			int tries = 1;
#ifdef _WIN32
			tries = 4;
#endif
			bool renamed = false;
			for (int i = 0; i < tries && !renamed; i++) {
				if (i)
					os_sleep_ms(5);
				errno = 0;
				renamed = os_rename(temporary_.c_str(), path_.c_str()) == 0;
			}
			if (!renamed) {
				failed = "cannot replace it";
				error = errno;
			}
		}
		if (failed)
			os_unlink(temporary_.c_str());
	}

	if (failed) {
		if (warned_.insert(path_).second)
			blog(LOG_WARNING,
			     "[vlc-video-corvale] now-playing file '%s': %s%s%s; playback goes on without it",
			     path_.c_str(), failed, error ? ": " : "", error ? strerror(error) : "");
		return false;
	}
	text_ = text;
	holds_ = true;
	return true;
}
