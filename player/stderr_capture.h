// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Where libVLC's messages go: libVLC writes them to file descriptor 2, which goes to
 * libvlc-stderr.log in the output folder while the host runs (the player reads an item's
 * failure there), and with --verbose to the user's standard error as well. The player's own
 * lines go to the user's standard error (user_stderr) either way. */

#include <string>
#include <thread>

class stderr_capture {
      public:
	stderr_capture() = default;
	~stderr_capture() { stop(); }
	stderr_capture(const stderr_capture &) = delete;
	stderr_capture &operator=(const stderr_capture &) = delete;

	/* Sends file descriptor 2 into `path`, and with `also_user` on to the user's standard error
	 * too; false (and nothing changed) when it cannot. */
	bool start(const std::string &path, bool also_user);
	/* Gives file descriptor 2 back to the user's standard error, everything written before
	 * delivered. */
	void stop();

      private:
	int saved_ = -1;
	std::thread copier_; /* with also_user: from a pipe on descriptor 2 to the file and the user */
};
