// SPDX-License-Identifier: GPL-2.0-or-later
/* The README's headless command on a terminal: scripts/with-display.sh starting its own Xvfb
 * (no DISPLAY), the player on a pseudo-terminal. Keys and the progress line work there, and a
 * Ctrl-C or SIGTERM ends the run as cleanly as with a display, every output written. */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_host.h"

namespace {

struct terminal_run {
	int status = -1; /* exit status; -1 when it had to be killed */
	std::string screen;
};

/* `step` sees the terminal's output so far and the child's PID, and returns what to type. */
terminal_run run_on_terminal(const std::vector<std::string> &args,
			     const std::function<std::string(const std::string &, pid_t)> &step, double timeout = 60)
{
	terminal_run run;
	int master = -1;
	pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	if (pid < 0)
		return run;
	if (pid == 0) {
		unsetenv("DISPLAY");
		std::vector<std::string> all = {"bash", CORVALE_SOURCE_DIR "/scripts/with-display.sh",
						CORVALE_PLAYER_BINARY};
		all.insert(all.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (auto &a : all)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv("/bin/bash", argv.data());
		_exit(127);
	}
	auto start = std::chrono::steady_clock::now();
	bool killed = false;
	for (;;) {
		double left = timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (left <= 0) {
			kill(-pid, SIGKILL); /* its own session: the script, the player and their Xvfb */
			killed = true;
			break;
		}
		struct pollfd p = {master, POLLIN, 0};
		if (poll(&p, 1, 100) < 0)
			break;
		if (p.revents & (POLLIN | POLLHUP)) {
			char buffer[4096];
			ssize_t n = read(master, buffer, sizeof(buffer));
			if (n <= 0)
				break; /* EIO: every process left the terminal */
			run.screen.append(buffer, (size_t)n);
		}
		std::string keys = step(run.screen, pid);
		if (!keys.empty() && write(master, keys.data(), keys.size()) < 0)
			break;
	}
	int status = 0;
	waitpid(pid, &status, 0);
	close(master);
	run.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return run;
}

std::string clip(const std::string &name, int seconds)
{
	return test_media(
	    name, "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
		  "-t " +
		      std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le");
}

OBSDataAutoRelease summary_of(const std::string &output)
{
	return OBSDataAutoRelease(obs_data_create_from_json_file((output + "/summary.json").c_str()));
}

/* The data size a WAV file's header gives. */
uint32_t wav_data_size(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	size_t data = bytes.find("data");
	if (data == std::string::npos || data + 8 > bytes.size())
		return 0;
	uint32_t size;
	memcpy(&size, bytes.data() + data + 4, 4);
	return size;
}

TEST(PlayerTerminal, KeysAndTheProgressLineWorkThroughWithDisplay)
{
	std::string a = clip("terminal-a.mkv", 6), b = clip("terminal-b.mkv", 6);
	ASSERT_FALSE(a.empty() || b.empty());
	std::string output = scratch_dir("terminal-keys");
	int step = 0;
	terminal_run run = run_on_terminal({"--output", output, a, b}, [&](const std::string &screen, pid_t) {
		if (step == 0 && screen.find("keys: space pause/play") != std::string::npos &&
		    screen.find("[1/2] terminal-a.mkv") != std::string::npos) {
			step = 1;
			return std::string("n");
		}
		if (step == 1 && screen.find("[2/2] terminal-b.mkv") != std::string::npos) {
			step = 2;
			return std::string("q");
		}
		return std::string();
	});
	EXPECT_EQ(run.status, 0) << run.screen;
	EXPECT_EQ(step, 2) << run.screen;
	OBSDataAutoRelease summary = summary_of(output);
	ASSERT_NE(summary.Get(), nullptr) << run.screen;
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "quit");
	std::vector<std::string> events;
	OBSDataArrayAutoRelease array = obs_data_get_array(summary, "events");
	for (size_t i = 0; i < obs_data_array_count(array); i++) {
		OBSDataAutoRelease e = obs_data_array_item(array, i);
		events.push_back(obs_data_get_string(e, "event"));
	}
	EXPECT_NE(std::find(events.begin(), events.end(), "media_next"), events.end());
}

TEST(PlayerTerminal, CtrlCOrSigtermEndsTheRunWithEveryOutputWritten)
{
	std::string media = clip("terminal-long.mkv", 20);
	ASSERT_FALSE(media.empty());
	struct row {
		const char *what;
		bool ctrl_c; /* else SIGTERM to the script */
		int status;
	} rows[] = {{"Ctrl-C at the terminal", true, 130}, {"SIGTERM to with-display.sh", false, 143}};
	for (auto &r : rows) {
		SCOPED_TRACE(r.what);
		std::string output = scratch_dir(std::string("terminal-signal-") + (r.ctrl_c ? "int" : "term"));
		/* Once it plays (the progress line, or an event line should the terminal not reach the
		 * player), and a second more for pictures and sound to arrive. */
		bool sent = false, playing = false;
		std::chrono::steady_clock::time_point playing_since;
		terminal_run run =
		    run_on_terminal({"--output", output, media}, [&](const std::string &screen, pid_t pid) {
			    if (!playing && (screen.find("[1/1]") != std::string::npos ||
					     screen.find("media_started") != std::string::npos)) {
				    playing = true;
				    playing_since = std::chrono::steady_clock::now();
			    }
			    if (sent || !playing ||
				std::chrono::steady_clock::now() < playing_since + std::chrono::seconds(1))
				    return std::string();
			    sent = true;
			    if (r.ctrl_c)
				    return std::string("\x03");
			    kill(pid, SIGTERM);
			    return std::string();
		    });
		ASSERT_TRUE(sent) << run.screen;
		EXPECT_EQ(run.status, r.status) << run.screen;
		OBSDataAutoRelease summary = summary_of(output);
		ASSERT_NE(summary.Get(), nullptr) << run.screen;
		EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "signal");
		EXPECT_EQ(obs_data_get_int(summary, "exit_status"), r.status);
		EXPECT_STRNE(obs_data_get_string(summary, "contact_sheet"), "");
		EXPECT_TRUE(std::ifstream(output + "/contact-sheet.png").good());
		EXPECT_GT(wav_data_size(output + "/audio.wav"), 0u);
	}
}

} // namespace
