// SPDX-License-Identifier: GPL-2.0-or-later
#include "stderr_capture.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "outputs.h"

bool stderr_capture::start(const std::string &path)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	saved_ = fd >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
	FILE *user = saved_ >= 0 ? fdopen(saved_, "w") : nullptr;
	bool started = false;
	if (user && dup2(fd, STDERR_FILENO) >= 0) {
		user_stderr = user;
		started = true;
	} else if (user) {
		fclose(user);
	} else if (saved_ >= 0) {
		close(saved_);
	}
	if (!started)
		saved_ = -1;
	if (fd >= 0)
		close(fd);
	return started;
}

void stderr_capture::stop()
{
	if (saved_ < 0)
		return;
	fflush(stderr);
	dup2(saved_, STDERR_FILENO);
	fclose(user_stderr); /* closes saved_ */
	user_stderr = stderr;
	saved_ = -1;
}
