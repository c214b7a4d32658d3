// SPDX-License-Identifier: GPL-2.0-or-later
#include "stderr_capture.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "outputs.h"

namespace {

// Sends descriptor 2 to a file and, on request, also to the original stderr, through a pipe
// drained by a thread running copy_out(). Between start() and stop(), user_stderr writes to the
// original stderr, bypassing the file.
bool write_all(int fd, const char *data, size_t size)
{
	while (size) {
		ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		// A write may be partial: if 1000 of 4096 bytes go out, the loop retries with the
		// remaining 3096.
		data += n;
		size -= (size_t)n;
	}
	return true;
}

/* Until every writer of the pipe is gone (stop() takes descriptor 2 back). */
void copy_out(int from, int file, int user)
{
	char buffer[4096];
	for (;;) {
		ssize_t n = read(from, buffer, sizeof(buffer));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		write_all(file, buffer, (size_t)n);
		write_all(user, buffer, (size_t)n);
	}
	close(from);
	close(file);
}

} // namespace

bool stderr_capture::start(const std::string &path, bool also_user)
{
	int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (file < 0)
		return false;
	int target = file, pipe_ends[2] = {-1, -1};
	if (also_user) {
		if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
			close(file);
			return false;
		}
		target = pipe_ends[1];
	}
	saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
	FILE *user = saved_ >= 0 ? fdopen(saved_, "w") : nullptr;
	bool started = user && dup2(target, STDERR_FILENO) >= 0;
	if (!started) {
		// After fdopen() succeeds the stream owns saved_, so only one of fclose() and close() may
		// release it.
		if (user)
			fclose(user);
		else if (saved_ >= 0)
			close(saved_);
		saved_ = -1;
		if (also_user)
			close(pipe_ends[0]);
		if (also_user)
			close(pipe_ends[1]);
		close(file);
		return false;
	}
	user_stderr = user;
	if (also_user) {
		close(pipe_ends[1]); /* descriptor 2 is the only writer now */
		copier_ = std::thread(copy_out, pipe_ends[0], file, saved_);
	} else {
		close(file);
	}
	return true;
}

void stderr_capture::stop()
{
	if (saved_ < 0)
		return;
	fflush(stderr);
	fflush(user_stderr);
	// Must precede join(): replacing descriptor 2 drops this process's last pipe writer, letting
	// copy_out() reach end of file.
	dup2(saved_, STDERR_FILENO);
	if (copier_.joinable())
		copier_.join();
	// Closed only after the join, since the thread writes to saved_.
	fclose(user_stderr); /* closes saved_ */
	user_stderr = stderr;
	saved_ = -1;
}
