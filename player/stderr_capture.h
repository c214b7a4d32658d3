// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Where libVLC's messages go: libVLC writes them to file descriptor 2, which goes to
 * libvlc-stderr.log in the output folder while the host runs; the player's own lines go to the
 * user's standard error (user_stderr). */

#include <string>

class stderr_capture {
      public:
	stderr_capture() = default;
	~stderr_capture() { stop(); }
	stderr_capture(const stderr_capture &) = delete;
	stderr_capture &operator=(const stderr_capture &) = delete;

	/* Sends file descriptor 2 into `path`; false (and nothing changed) when it cannot. */
	bool start(const std::string &path);
	/* Gives file descriptor 2 back to the user's standard error. */
	void stop();

      private:
	int saved_ = -1;
};
