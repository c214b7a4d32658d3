// SPDX-License-Identifier: GPL-2.0-or-later
/* corvale-play run as a user runs it: the message and exit status of each mistake, the bounds
 * that end a run, the keys, and what the summary then says. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "http_server.h"
#include "run_helper.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

std::string clip(const std::string &name, const char *size = "160x120", const char *seconds = "2")
{
	return test_media(name, std::string("-f lavfi -i testsrc2=size=") + size +
				    ":rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + seconds +
				    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le");
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> out;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		out.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return out;
}

std::vector<std::string> item_paths(obs_data_t *summary)
{
	std::vector<std::string> paths;
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	for (size_t i = 0; i < obs_data_array_count(items); i++) {
		OBSDataAutoRelease item = obs_data_array_item(items, i);
		paths.push_back(obs_data_get_string(item, "path"));
	}
	return paths;
}

TEST(PlayerRun, MistakesInThePlaylistNameEachItemAndNothingStarts)
{
	std::string dir = scratch_dir("run-mistakes");
	fs::create_directories(dir + "/empty");
	std::string output = dir + "/out";
	HttpServer refusing({dir, HttpServer::Mode::refuse});
	std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x.mkv";

	player_run run = run_player_process({"--output", output, dir + "/missing.mkv", dir + "/empty", url});
	EXPECT_EQ(run.status, 1) << run.err;
	auto err = lines(run.err);
	ASSERT_EQ(err.size(), 3u) << run.err;
	EXPECT_EQ(err[0], "corvale-play: \"" + dir + "/missing.mkv\": no such file or folder");
	EXPECT_EQ(err[1], "corvale-play: \"" + dir + "/empty\": the folder holds no media files");
	EXPECT_EQ(err[2].rfind("corvale-play: \"" + url + "\": the URL does not answer: connection to 127.0.0.1:", 0),
		  0u)
	    << err[2];
	EXPECT_EQ(run.out, "");
	EXPECT_FALSE(fs::exists(output)) << "the host never started, so nothing was written";
}

TEST(PlayerRun, WrongCommandLineIsStatusTwoWithOneLine)
{
	for (auto args : std::vector<std::vector<std::string>>{{"--bogus", "x"}, {"--seconds", "-1", "x"}, {}}) {
		player_run run = run_player_process(args);
		EXPECT_EQ(run.status, 2);
		EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
		EXPECT_EQ(run.err.rfind("corvale-play: ", 0), 0u) << run.err;
	}
	player_run help = run_player_process({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("Usage: corvale-play"), std::string::npos);
}

TEST(PlayerRun, MissingLibvlcSaysSoWithTheModulesLine)
{
	std::string media = clip("player-a.mkv");
	ASSERT_FALSE(media.empty());
	std::string output = scratch_dir("run-no-vlc");
	player_run run =
	    run_player_process({"--output", output, media}, {"VLC_CORVALE_LIBVLC=/nonexistent/libvlc.so.5"});
	EXPECT_EQ(run.status, 1);
	auto err = lines(run.err);
	ASSERT_EQ(err.size(), 1u) << run.err;
	EXPECT_NE(
	    err[0].find("libVLC was not found, so the module offers no source (the module says: Couldn't find VLC "
			"installation, VLC video source disabled)"),
	    std::string::npos)
	    << err[0];

	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_EQ(obs_data_get_int(summary, "exit_status"), 1);
	OBSDataArrayAutoRelease log = obs_data_get_array(summary, "module_log");
	ASSERT_EQ(obs_data_array_count(log), 1u) << "libobs' own line about the failed open is not the module's";
	OBSDataAutoRelease line = obs_data_array_item(log, 0);
	EXPECT_STREQ(obs_data_get_string(line, "text"), "Couldn't find VLC installation, VLC video source disabled");
}

TEST(PlayerRun, MissingModuleOrDisplayIsNamed)
{
	std::string media = clip("player-a.mkv");
	ASSERT_FALSE(media.empty());
	std::string output = scratch_dir("run-no-module");
	player_run run = run_player_process({"--output", output, "--module", output + "/none.so", media});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("module not found: " + output + "/none.so"), std::string::npos) << run.err;

	run = run_player_process({"--output", output, media}, {"DISPLAY=:4242"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("no X display answers (DISPLAY=:4242)"), std::string::npos) << run.err;
}

TEST(PlayerRun, FramesBoundEndsTheRunAndTheSummarySaysWhatArrived)
{
	std::string media = clip("player-long.mkv", "160x120", "20");
	ASSERT_FALSE(media.empty());
	std::string output = scratch_dir("run-frames");
	player_run run = run_player_process({"--output", output, "--frames", "30", media});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_LT(run.seconds, 15) << "30 pictures at 25 per second, not the whole 20 s item";

	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "frames");
	EXPECT_GE(obs_data_get_int(summary, "frames_received"), 30);
	EXPECT_LT(obs_data_get_int(summary, "frames_received"), 60);
	EXPECT_GT(obs_data_get_int(summary, "audio_blocks_received"), 0);
	EXPECT_EQ(item_paths(summary), std::vector<std::string>{media});
	/* The item the bound cut has its verdict too, before the summary line. */
	size_t verdict = run.out.find("item 1/1  \"" + media + "\": played, "),
	       total = run.out.find("played 1 item(s): ");
	EXPECT_NE(verdict, std::string::npos) << run.out;
	EXPECT_LT(verdict, total) << run.out;
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	OBSDataAutoRelease item = obs_data_array_item(items, 0);
	EXPECT_STREQ(obs_data_get_string(item, "title"), "player-long.mkv") << "through get_metadata";
	EXPECT_TRUE(fs::exists(output + "/audio.wav"));
	EXPECT_GT(fs::file_size(output + "/audio.wav"), 44u);
}

TEST(PlayerRun, AnItemNothingArrivesFromIsReportedAndTheRestPlays)
{
	std::string good = clip("player-a.mkv");
	ASSERT_FALSE(good.empty());
	std::string dir = scratch_dir("run-bad-item");
	std::string bad = dir + "/broken.mkv";
	std::ofstream(bad) << std::string(100000, '\x5a');
	player_run run = run_player_process({"--output", dir + "/out", bad, good});
	EXPECT_EQ(run.status, 3) << "something played, one item failed:\n" << run.err;
	EXPECT_NE(run.err.find("\"" + bad + "\": no picture or sound of it reached the host"), std::string::npos)
	    << run.err;
	OBSDataAutoRelease summary = read_summary(dir + "/out");
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_EQ(item_paths(summary), (std::vector<std::string>{bad, good}));
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "playlist_end");
}

/* libVLC's messages (here about a 0-byte file) go to libvlc-stderr.log only; --verbose shows them
 * and the host's log on standard error too, and the log still gets them. */
TEST(PlayerRun, LibvlcMessagesGoToTheirLogUnlessVerbose)
{
	std::string good = clip("player-a.mkv");
	ASSERT_FALSE(good.empty());
	std::string dir = scratch_dir("run-verbose");
	std::string zero = dir + "/zero.mp4";
	std::ofstream(zero).close();
	auto file_text = [](const std::string &path) {
		std::ifstream in(path);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	};
	const std::string libvlc_line = "stream error: "; /* libVLC on the empty file */

	player_run quiet = run_player_process({"--output", dir + "/quiet", good, zero});
	EXPECT_EQ(quiet.status, 3) << quiet.err;
	for (auto &line : lines(quiet.err))
		EXPECT_EQ(line.rfind("corvale-play: ", 0), 0u) << "not the player's: " << line;
	std::string log = file_text(dir + "/quiet/libvlc-stderr.log");
	EXPECT_NE(log.find(libvlc_line), std::string::npos) << log;

	player_run verbose = run_player_process({"--verbose", "--output", dir + "/verbose", good, zero});
	EXPECT_EQ(verbose.status, 3) << verbose.err;
	size_t libvlc_lines = 0, host_lines = 0;
	for (auto &line : lines(verbose.err)) {
		libvlc_lines += line.rfind("corvale-play: ", 0) != 0 && line.find(libvlc_line) != std::string::npos;
		host_lines += line.rfind("[host ", 0) == 0;
	}
	EXPECT_GT(libvlc_lines, 0u) << verbose.err;
	EXPECT_GT(host_lines, 0u) << verbose.err;
	EXPECT_NE(file_text(dir + "/verbose/libvlc-stderr.log").find(libvlc_line), std::string::npos);
	EXPECT_NE(verbose.err.find("\"" + zero + "\": no picture or sound of it reached the host; libVLC says: "),
		  std::string::npos)
	    << "the failure is still explained from the log";
}

TEST(PlayerRun, KeysGoThroughTheHostsMediaControls)
{
	std::string a = clip("player-k1.mkv", "160x120", "4");
	std::string b = clip("player-k2.mkv", "160x120", "4");
	std::string c = clip("player-k3.mkv", "160x120", "4");
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	std::string output = scratch_dir("run-keys");
	/* next on the first item, previous on the second, quit when the first is back */
	int step = 0;
	player_run run = run_player_process(
	    {"--output", output, "--events", a, b, c}, {}, 60, [&](const std::string &out) -> std::string {
		    /* the start lines, not the verdict lines, which also name the items */
		    static const char *const seen[] = {"media_started  item 1/3", "media_started  item 2/3",
						       "media_started  item 1/3"};
		    static const char *const keys[] = {"n", "p", "q"};
		    if (step == 0 && out.find(seen[0]) != std::string::npos)
			    return keys[step++];
		    if (step == 1 && out.find(seen[1]) != std::string::npos)
			    return keys[step++];
		    if (step == 2 && out.rfind(seen[2]) > out.find(seen[1]) && out.rfind(seen[2]) != std::string::npos)
			    return keys[step++];
		    return "";
	    });
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(step, 3) << run.out;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "quit");
	EXPECT_EQ(item_paths(summary), (std::vector<std::string>{a, b, a}));
	std::vector<std::string> controls;
	OBSDataArrayAutoRelease events = obs_data_get_array(summary, "events");
	for (size_t i = 0; i < obs_data_array_count(events); i++) {
		OBSDataAutoRelease e = obs_data_array_item(events, i);
		std::string name = obs_data_get_string(e, "event");
		if (name == "media_next" || name == "media_previous")
			controls.push_back(name);
	}
	EXPECT_EQ(controls, (std::vector<std::string>{"media_next", "media_previous"}));
}

TEST(PlayerRun, PlayAndPauseEndsByItselfWhenNothingMoves)
{
	std::string a = clip("player-a.mkv");
	std::string b = clip("player-k1.mkv", "160x120", "4");
	ASSERT_FALSE(a.empty() || b.empty());
	std::string output = scratch_dir("run-idle");
	player_run run = run_player_process({"--output", output, "--play-and-pause", "--idle", "2", a, b});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.err.find("nothing reached the host for 2 s (the source is paused); ending"), std::string::npos)
	    << run.err;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "idle");
	EXPECT_EQ(item_paths(summary), (std::vector<std::string>{a, b})) << "the second item is reached, and paused";
}

} // namespace
