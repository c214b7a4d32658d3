// SPDX-License-Identifier: GPL-2.0-or-later
#include "run_helper.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the player as a child process with its three standard streams on pipes, collects both
// outputs until they close or the time is up, and returns them with the exit status and the
// duration. After each piece of standard output the callback gets all of it so far, and the text
// it returns is sent to the child as key presses. The other two functions read summary.json from a
// run's output folder, one through libobs and one by scanning the text.
player_run run_player_process(const std::vector<std::string> &args, const std::vector<std::string> &env, double timeout,
			      const std::function<std::string(const std::string &)> &on_output)
{
	player_run run;
	int in[2], out[2], err[2];
	// Close-on-exec keeps the spare pipe ends out of the player; the copies dup2 makes for 0, 1
	// and 2 do not inherit the flag and stay open.
	if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
		return run;
	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		// "NAME=value" sets a variable for the child alone, and a bare "NAME" removes it.
		for (auto &e : env) {
			size_t eq = e.find('=');
			if (eq == std::string::npos)
				unsetenv(e.c_str());
			else
				setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
		}
		std::vector<char *> argv;
		std::string binary = CORVALE_PLAYER_BINARY;
		argv.push_back(binary.data());
		std::vector<std::string> copy = args;
		for (auto &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		// Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
		// from the test process.
		_exit(127);
	}
	close(in[0]);
	// While the parent held a write end, reading would not reach the end of the stream after the
	// child exits.
	close(out[1]);
	close(err[1]);
	bool out_open = true, err_open = true;
	int status = 0;
	bool killed = false;
	while (out_open || err_open) {
		// The limit covers the whole run, not each wait.
		double left = timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (left <= 0) {
			kill(pid, SIGKILL);
			killed = true;
			break;
		}
		// poll ignores an entry of -1, so a closed stream no longer wakes the loop.
		struct pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
		if (poll(fds, 2, (int)std::min(left * 1000, 200.0)) < 0 && errno != EINTR)
			break;
		char buffer[4096];
		for (int i = 0; i < 2; i++) {
			if (!(fds[i].revents & (POLLIN | POLLHUP)))
				continue;
			ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
			if (n <= 0) {
				(i ? err_open : out_open) = false;
				continue;
			}
			(i ? run.err : run.out).append(buffer, (size_t)n);
			if (i == 0 && on_output) {
				std::string keys = on_output(run.out);
				if (!keys.empty() && write(in[1], keys.data(), keys.size()) < 0)
					break;
			}
		}
	}
	close(in[1]);
	close(out[0]);
	close(err[0]);
	waitpid(pid, &status, 0);
	run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	// -1 means timed out or ended by a signal.
	run.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return run;
}

OBSDataAutoRelease read_summary(const std::string &output_dir)
{
	return OBSDataAutoRelease(obs_data_create_from_json_file((output_dir + "/summary.json").c_str()));
}

std::vector<std::string> summary_strings(const std::string &output_dir, const std::string &key)
{
	std::ifstream in(output_dir + "/summary.json");
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<std::string> out;
	size_t at = text.find("\"" + key + "\": [");
	if (at == std::string::npos)
		return out;
	/* The summary writes its texts with \" \\ \n \r \t and \u00XX escapes only. */
	for (size_t i = at + key.size() + 5; i < text.size() && text[i] != ']'; i++) {
		if (text[i] != '"')
			continue;
		std::string value;
		for (i++; i < text.size() && text[i] != '"'; i++) {
			if (text[i] != '\\' || i + 1 >= text.size()) {
				value += text[i];
				continue;
			}
			char c = text[++i];
			if (c == 'n')
				value += '\n';
			else if (c == 'r')
				value += '\r';
			else if (c == 't')
				value += '\t';
			else if (c == 'u' && i + 4 < text.size()) {
				value += (char)std::stoi(text.substr(i + 1, 4), nullptr, 16);
				// Ends on the last hex digit; the loop's own step moves past it.
				i += 4;
			} else
				value += c;
		}
		out.push_back(value);
	}
	return out;
}
