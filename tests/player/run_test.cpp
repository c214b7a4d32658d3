// SPDX-License-Identifier: GPL-2.0-or-later
/* corvale-play run as a user runs it: the message and exit status of each mistake, the bounds
 * that end a run, the keys, and what the summary then says. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "http_server.h"
#include "icy_radio.h"
#include "run_helper.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

// Describes a clip to test_media: a moving test picture at 25 per second with a 440 Hz tone, 2
// seconds unless the caller says otherwise. The callers treat an empty result as a failure to make
// the clip. Each name in this file goes with one size and length, as player-k1.mkv does with 4
// seconds in both tests that use it; keep that when adding a clip.
std::string clip(const std::string &name, const char *size = "160x120", const char *seconds = "2")
{
	return test_media(name, std::string("-f lavfi -i testsrc2=size=") + size +
				    ":rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + seconds +
				    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le");
}

// Splits at newlines. A closing newline adds no empty line at the end, but an empty line in the
// middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines, which lets the
// tests count messages by size.
std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> out;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		// A last line without a newline runs to the end of the text; start then moves past the end
		// and the loop stops.
		if (end == std::string::npos)
			end = text.size();
		out.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return out;
}

// The paths of the summary's items_played, in the order they were played. An item played twice is
// listed twice, which the keys test relies on.
std::vector<std::string> item_paths(obs_data_t *summary)
{
	std::vector<std::string> paths;
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	for (size_t i = 0; i < obs_data_array_count(items); i++) {
		// Each call hands out a reference of its own, released at the end of the round; the path
		// is copied into a std::string before that.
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
	// A server that refuses connections supplies a port where the third item gets a failed
	// connection.
	HttpServer refusing({dir, HttpServer::Mode::refuse});
	std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x.mkv";

	// Three mistakes of different kinds in one run: all of them must be reported, not just the
	// first.
	player_run run = run_player_process({"--output", output, dir + "/missing.mkv", dir + "/empty", url});
	EXPECT_EQ(run.status, 1) << run.err;
	auto err = lines(run.err);
	ASSERT_EQ(err.size(), 3u) << run.err;
	EXPECT_EQ(err[0], "corvale-play: \"" + dir + "/missing.mkv\": no such file or folder");
	EXPECT_EQ(err[1], "corvale-play: \"" + dir + "/empty\": the folder holds no media files");
	// Compared as a prefix, since the port and the reason for the failure follow.
	EXPECT_EQ(err[2].rfind("corvale-play: \"" + url + "\": the URL does not answer: connection to 127.0.0.1:", 0),
		  0u)
	    << err[2];
	EXPECT_EQ(run.out, "");
	EXPECT_FALSE(fs::exists(output)) << "the host never started, so nothing was written";
}

TEST(PlayerRun, WrongCommandLineIsStatusTwoWithOneLine)
{
	// An unknown option, a negative number of seconds, and no arguments at all. Each gives a
	// single line with the player's prefix.
	for (auto args : std::vector<std::vector<std::string>>{{"--bogus", "x"}, {"--seconds", "-1", "x"}, {}}) {
		player_run run = run_player_process(args);
		EXPECT_EQ(run.status, 2);
		EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
		EXPECT_EQ(run.err.rfind("corvale-play: ", 0), 0u) << run.err;
	}
	/* What only the file system can tell, before anything plays. */
	std::string dir = scratch_dir("run-wrong-file");
	// A missing parent folder and a folder in place of the file are both refused with status 2,
	// like a mistake in the options themselves.
	struct {
		std::vector<std::string> args;
		std::string line;
	} named[] = {
	    {{"--now-playing-file", dir + "/missing/now.txt", "x"},
	     "corvale-play: --now-playing-file " + dir + "/missing/now.txt: no such folder " + dir + "/missing\n"},
	    {{"--now-playing-file", dir, "x"}, "corvale-play: --now-playing-file " + dir + ": it is a folder\n"},
	};
	for (auto &n : named) {
		player_run run = run_player_process(n.args);
		EXPECT_EQ(run.status, 2);
		// Standard error is compared whole, newline included, so the item "x" may not add a
		// message of its own.
		EXPECT_EQ(run.err, n.line);
	}
	// Help that was asked for is no mistake: status 0, and the text goes to standard output.
	player_run help = run_player_process({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("Usage: corvale-play"), std::string::npos);
}

TEST(PlayerRun, MissingLibvlcSaysSoWithTheModulesLine)
{
	std::string media = clip("player-a.mkv");
	ASSERT_FALSE(media.empty());
	std::string output = scratch_dir("run-no-vlc");
	// The variable points the module at a library path that does not exist, which gives the
	// missing-libVLC case on a machine that has libVLC.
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

	// Unlike a wrong playlist, this failure comes late enough for a summary to be written, and the
	// exit status in it must agree with the one of the process.
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_EQ(obs_data_get_int(summary, "exit_status"), 1);
	OBSDataArrayAutoRelease log = obs_data_get_array(summary, "module_log");
	ASSERT_EQ(obs_data_array_count(log), 1u) << "libobs' own line about the failed open is not the module's";
	// The module's text is kept here without the wrapping that the player's own message puts round
	// it.
	OBSDataAutoRelease line = obs_data_array_item(log, 0);
	EXPECT_STREQ(obs_data_get_string(line, "text"), "Couldn't find VLC installation, VLC video source disabled");
}

// Two things the host cannot do without, each taken away in turn: the module by a path with no
// file behind it, then the display by a DISPLAY value that no X server answers. Both end with
// status 1 and a message that names the value used.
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
	// 20 seconds at 25 pictures per second are 500 pictures, while the bound of 30 is reached
	// after about 1.2 seconds of play. The gap is what shows that the bound, and not the end of
	// the item, stopped the run.
	std::string media = clip("player-long.mkv", "160x120", "20");
	ASSERT_FALSE(media.empty());
	std::string output = scratch_dir("run-frames");
	player_run run = run_player_process({"--output", output, "--frames", "30", media});
	EXPECT_EQ(run.status, 0) << run.err;
	// The limit leaves room for starting and closing the host but stays below the length of the
	// item, so a run that played it all would fail here.
	EXPECT_LT(run.seconds, 15) << "30 pictures at 25 per second, not the whole 20 s item";

	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "frames");
	// A few pictures may still arrive between reaching the bound and stopping, so the count is a
	// range: at least 30, below twice that.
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
	// The clip is made without a title tag, so the title shown is the file's name.
	EXPECT_STREQ(obs_data_get_string(item, "title"), "player-long.mkv") << "through get_metadata";
	EXPECT_TRUE(fs::exists(output + "/audio.wav"));
	// A plain WAV header takes 44 bytes; a larger file holds sound as well.
	EXPECT_GT(fs::file_size(output + "/audio.wav"), 44u);
}

TEST(PlayerRun, AnItemNothingArrivesFromIsReportedAndTheRestPlays)
{
	std::string good = clip("player-a.mkv");
	ASSERT_FALSE(good.empty());
	std::string dir = scratch_dir("run-bad-item");
	std::string bad = dir + "/broken.mkv";
	// The file exists and has a media extension, so it passes the look at the playlist; its
	// repeated byte is no Matroska data, so the failure shows up only while playing.
	std::ofstream(bad) << std::string(100000, '\x5a');
	player_run run = run_player_process({"--output", dir + "/out", bad, good});
	// Status 3 stands between the others: 0 is a run without failed items, 1 one that could not
	// play at all, and 2 a refused command line.
	EXPECT_EQ(run.status, 3) << "something played, one item failed:\n" << run.err;
	EXPECT_NE(run.err.find("\"" + bad + "\": no picture or sound of it reached the host"), std::string::npos)
	    << run.err;
	OBSDataAutoRelease summary = read_summary(dir + "/out");
	ASSERT_NE(summary.Get(), nullptr);
	// The failed item is listed too, in its place, and the run goes on from it to the end of the
	// playlist.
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
	// Opening the stream for writing and closing it at once leaves a file of 0 bytes.
	std::ofstream(zero).close();
	// Reads a whole file. One that cannot be opened gives an empty string, so the searches below
	// fail instead of passing over a log that was not written.
	auto file_text = [](const std::string &path) {
		std::ifstream in(path);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	};
	const std::string libvlc_line = "stream error: "; /* libVLC on the empty file */

	// The good clip makes this a run in which something played, hence status 3 for the empty file
	// beside it.
	player_run quiet = run_player_process({"--output", dir + "/quiet", good, zero});
	EXPECT_EQ(quiet.status, 3) << quiet.err;
	// Checks every line, so a single message of libVLC or the host that slips through to standard
	// error fails the test.
	for (auto &line : lines(quiet.err))
		EXPECT_EQ(line.rfind("corvale-play: ", 0), 0u) << "not the player's: " << line;
	std::string log = file_text(dir + "/quiet/libvlc-stderr.log");
	EXPECT_NE(log.find(libvlc_line), std::string::npos) << log;

	player_run verbose = run_player_process({"--verbose", "--output", dir + "/verbose", good, zero});
	EXPECT_EQ(verbose.status, 3) << verbose.err;
	size_t libvlc_lines = 0, host_lines = 0;
	for (auto &line : lines(verbose.err)) {
		// Adding a bool counts the lines that match. Lines with the player's prefix are left out
		// because its own report quotes libVLC and could hold the same text; what is counted must
		// come from libVLC directly.
		libvlc_lines += line.rfind("corvale-play: ", 0) != 0 && line.find(libvlc_line) != std::string::npos;
		host_lines += line.rfind("[host ", 0) == 0;
	}
	EXPECT_GT(libvlc_lines, 0u) << verbose.err;
	EXPECT_GT(host_lines, 0u) << verbose.err;
	// Showing the messages must not take them away from the log.
	EXPECT_NE(file_text(dir + "/verbose/libvlc-stderr.log").find(libvlc_line), std::string::npos);
	EXPECT_NE(verbose.err.find("\"" + zero + "\": no picture or sound of it reached the host; libVLC says: "),
		  std::string::npos)
	    << "the failure is still explained from the log";
}

TEST(PlayerRun, KeysGoThroughTheHostsMediaControls)
{
	// Four seconds each leave time for a key to arrive while its item is still playing.
	std::string a = clip("player-k1.mkv", "160x120", "4");
	std::string b = clip("player-k2.mkv", "160x120", "4");
	std::string c = clip("player-k3.mkv", "160x120", "4");
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	std::string output = scratch_dir("run-keys");
	/* next on the first item, previous on the second, quit when the first is back */
	int step = 0;
	// The function gets all the output so far on each call, so text found once is found again
	// every time. The step counter makes each key go out once: it picks the key and moves on in
	// the same expression. After the third key no condition holds and the answer is empty.
	player_run run = run_player_process(
	    {"--output", output, "--events", a, b, c}, {}, 60, [&](const std::string &out) -> std::string {
		    /* the start lines, not the verdict lines, which also name the items */
		    static const char *const seen[] = {"media_started  item 1/3", "media_started  item 2/3",
						       "media_started  item 1/3"};
		    static const char *const keys[] = {"n", "p", "q"};
		    if (step == 0 && out.find(seen[0]) != std::string::npos)
			    return keys[step++];
		    // The second item must have started before "p" is sent, or the key would act on the
		    // first.
		    if (step == 1 && out.find(seen[1]) != std::string::npos)
			    return keys[step++];
		    // The line awaited here is the same text as in the first step and is already in the
		    // output. Its last occurrence must therefore lie after the start of the second item,
		    // which means the first has started again. The npos test is needed since npos, the
		    // largest value, would pass the comparison.
		    if (step == 2 && out.rfind(seen[2]) > out.find(seen[1]) && out.rfind(seen[2]) != std::string::npos)
			    return keys[step++];
		    return "";
	    });
	EXPECT_EQ(run.status, 0) << run.err;
	// Three shows that all keys were sent; a lower number tells which start was not seen.
	EXPECT_EQ(step, 3) << run.out;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "quit");
	// The first item has two entries, one for each time it played, and the third item has none.
	EXPECT_EQ(item_paths(summary), (std::vector<std::string>{a, b, a}));
	std::vector<std::string> controls;
	OBSDataArrayAutoRelease events = obs_data_get_array(summary, "events");
	for (size_t i = 0; i < obs_data_array_count(events); i++) {
		OBSDataAutoRelease e = obs_data_array_item(events, i);
		std::string name = obs_data_get_string(e, "event");
		// Other events are passed over because their number and order are not the subject here.
		// The two kept must appear once each and in the order of the keys "n" and "p".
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
	// No bound on time or pictures is given: once the source is paused, 2 seconds without anything
	// arriving must end the run. The message below repeats that number.
	player_run run = run_player_process({"--output", output, "--play-and-pause", "--idle", "2", a, b});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.err.find("nothing reached the host for 2 s (the source is paused); ending"), std::string::npos)
	    << run.err;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "idle");
	// Pausing comes at the end of the playlist and not after the first item, or b would be missing
	// here.
	EXPECT_EQ(item_paths(summary), (std::vector<std::string>{a, b})) << "the second item is reached, and paused";
}

/* The now-playing lines of a run: "   1.234 s  now playing \"text\"", in order. */
struct printed_text {
	// The time stays text, in seconds with three decimals as printed, so that it can be compared
	// exactly instead of as a rounded number.
	std::string at, text;
};

// Picks the now-playing lines out of a run's standard output. A line such as "   1.234 s  now
// playing "A"" gives the time "1.234" and the text "A"; lines of other kinds are skipped.
std::vector<printed_text> now_playing_lines(const std::string &out)
{
	std::vector<printed_text> texts;
	const std::string mark = " s  now playing \"";
	for (const std::string &line : lines(out)) {
		size_t at = line.find(mark);
		// The closing quote is required as well. back() is reached only when the mark was found,
		// so the line is not empty there.
		if (at == std::string::npos || line.back() != '"')
			continue;
		std::string time = line.substr(0, at);
		// The time is padded with blanks on the left; without this it would not equal the number
		// formatted from the summary.
		time.erase(0, time.find_first_not_of(' '));
		// The length leaves out the closing quote alone, so quotes within the text survive, and an
		// emptied file gives an empty text.
		texts.push_back({time, line.substr(at + mark.size(), line.size() - at - mark.size() - 1)});
	}
	return texts;
}

/* The summary's now_playing list against the lines printed: the same texts at the same times. */
void expect_listed_as_printed(const std::string &output, const std::vector<printed_text> &printed)
{
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	OBSDataArrayAutoRelease listed = obs_data_get_array(summary, "now_playing");
	// The sizes must agree before the loop, which uses one index for both lists.
	ASSERT_EQ(obs_data_array_count(listed), printed.size()) << obs_data_get_json(summary);
	for (size_t i = 0; i < printed.size(); i++) {
		OBSDataAutoRelease entry = obs_data_array_item(listed, i);
		char at[32];
		// Formatted to three decimals like the printed line: 1.2344 becomes "1.234", and the two
		// are compared as text.
		snprintf(at, sizeof(at), "%.3f", obs_data_get_double(entry, "at"));
		EXPECT_EQ(at, printed[i].at) << i;
		EXPECT_EQ(obs_data_get_string(entry, "text"), printed[i].text) << i;
	}
}

/* An internet radio through the now-playing file with the module's default format: each song in
 * turn, one line as it is written, and the summary lists them. */
TEST(PlayerRun, NowPlayingFileFollowsTheSongsOfARadio)
{
	std::string mp3 = test_media("run-radio.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 "
						      "-c:a libmp3lame -b:a 128k -ac 2");
	ASSERT_FALSE(mp3.empty());
	const std::vector<std::string> songs = {"Artist - Song 1", "Artist - Song 2", "Artist - Song 3"};
	// The radio serves this one file as its sound and announces the three titles; the player has
	// only the stream to learn them from.
	IcyRadio::Options options;
	options.mp3 = mp3;
	options.titles = songs;
	IcyRadio radio(options);
	ASSERT_TRUE(radio.running());
	std::string dir = scratch_dir("run-now-playing-radio");
	// The blank in the name is deliberate for the test: the path must come back unchanged in the
	// summary below.
	std::string file = dir + "/now playing.txt";
	/* Quit once the third song is printed; the bound only guards a run that never gets there. */
	player_run run = run_player_process(
	    {"--output", dir + "/out", "--seconds", "40", "--now-playing-file", file, radio.url()}, {}, 60,
	    [&](const std::string &out) {
		    // This returns "q" on every call once the third song is there, without a counter:
		    // quitting needs no second key, so a repeat changes nothing in what is expected.
		    return out.find("now playing \"" + songs[2] + "\"") != std::string::npos ? "q" : "";
	    });
	EXPECT_EQ(run.status, 0) << run.err;
	std::vector<printed_text> printed = now_playing_lines(run.out);
	std::vector<std::string> texts;
	for (auto &p : printed)
		texts.push_back(p.text);
	auto first_song = std::find(texts.begin(), texts.end(), songs[0]);
	/* Before the first song only what stands in while the stream opens; after the third, the
	 * file emptied as the source went, if its teardown came before the run's end. */
	for (auto text = texts.begin(); text != first_song; text++)
		EXPECT_TRUE(*text == radio.url() || *text == "Test Radio") << *text;
	std::vector<std::string> from_first(first_song, texts.end());
	// At most one closing empty text is dropped; an empty text between two songs would still fail.
	if (!from_first.empty() && from_first.back().empty())
		from_first.pop_back();
	// An exact match: each song once, in order, with no repeat when the same title is announced
	// again.
	EXPECT_EQ(from_first, songs) << run.out;
	expect_listed_as_printed(dir + "/out", printed);
	OBSDataAutoRelease summary = read_summary(dir + "/out");
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_EQ(obs_data_get_string(summary, "now_playing_file"), file);
}

/* A format of the user's, with optional groups, over a tagged and an untagged file: one line per
 * item, and the emptied file at the playlist's end. */
TEST(PlayerRun, NowPlayingFormatIsTheModulesWithItsGroups)
{
	// Carries a title and an artist, so both fields of the format can be filled from the file
	// itself.
	std::string tagged =
	    test_media("run-np-tagged.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
					    "sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast "
					    "-pix_fmt yuv420p -c:a aac -metadata title=Song -metadata artist=Band");
	std::string plain = clip("run-np-plain.mkv", "160x120", "1");
	ASSERT_FALSE(tagged.empty() || plain.empty());
	std::string dir = scratch_dir("run-now-playing-format");
	std::string file = dir + "/now.txt";
	// Text is already in the file before the run; it must not turn up among the texts printed
	// below.
	std::ofstream(file) << "an earlier run's text";
	// The brackets mark a group that goes away when its field is empty. The tagged file gives "1/2
	// Band - Song"; the plain one has no artist, so the dash goes with it and "2/2 run-np-plain"
	// remains, the title being the file name without its extension.
	player_run run =
	    run_player_process({"--output", dir + "/out", "--now-playing-file", file, "--now-playing-format",
				"{index}/{count} [{artist} - ]{title}", tagged, plain});
	EXPECT_EQ(run.status, 0) << run.err;
	std::vector<printed_text> printed = now_playing_lines(run.out);
	std::vector<std::string> texts;
	for (auto &p : printed)
		texts.push_back(p.text);
	/* The module writes as the item starts, and again once libVLC read its tags: the file name
	 * may stand in for a moment. */
	if (!texts.empty() && texts[0] == "1/2 run-np-tagged")
		texts.erase(texts.begin());
	EXPECT_EQ(texts, (std::vector<std::string>{"1/2 Band - Song", "2/2 run-np-plain", ""})) << run.out;
	expect_listed_as_printed(dir + "/out", printed);
}

/* The entries are the module's: a folder's hidden files (the "._" files macOS leaves, a dot file)
 * are not among them, for the count the player shows, for --start-at, and for the summary. */
TEST(PlayerRun, EntriesAreTheModulesWithoutAFoldersHiddenFiles)
{
	std::string media = clip("player-hidden.mkv", "160x120", "1");
	std::string sound = test_media("player-hidden.flac", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1");
	ASSERT_FALSE(media.empty() || sound.empty());
	std::string dir = scratch_dir("run-hidden");
	fs::create_directories(dir + "/folder");
	// The hidden copy is a playable clip, so its name is the one reason to leave it out; the same
	// holds for the hidden sound file.
	for (const char *name : {"track 1.mkv", "track 2.mkv", "track 3.mkv", "._track 1.mkv"})
		fs::copy_file(media, dir + "/folder/" + name);
	fs::copy_file(sound, dir + "/folder/.hidden.flac");

	// Entries count from 1, so 3 is the last visible track. If the two hidden files counted, the
	// total would be 5 and the "3/3" looked for below would not appear.
	player_run run = run_player_process({"--output", dir + "/last", "--start-at", "3", dir + "/folder"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find("item 3/3  \"" + dir + "/folder/track 3.mkv\": played, "), std::string::npos) << run.out;
	// Starting at the third entry must not be done by running through the first two, which would
	// report them as left.
	EXPECT_EQ(run.out.find("left before anything of it arrived"), std::string::npos) << run.out;
	OBSDataAutoRelease summary = read_summary(dir + "/last");
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_EQ(obs_data_get_int(summary, "entries"), 3);
	// The list names the visible files in natural order and holds all three, although play began
	// at the last.
	EXPECT_EQ(summary_strings(dir + "/last", "playlist"),
		  (std::vector<std::string>{dir + "/folder/track 1.mkv", dir + "/folder/track 2.mkv",
					    dir + "/folder/track 3.mkv"}));

	// 4 is the first number past the end; 5 is the number of files in the folder with the hidden
	// ones, which would be accepted if they were counted.
	for (const char *past : {"4", "5"}) {
		SCOPED_TRACE(past);
		std::string output = dir + "/past" + past;
		// Each refused run has an output folder of its own, so files of the successful run cannot
		// be mistaken for its outputs.
		run = run_player_process({"--output", output, "--start-at", past, dir + "/folder"});
		EXPECT_EQ(run.status, 2) << run.err;
		EXPECT_EQ(run.err, "corvale-play: --start-at " + std::string(past) + ": the playlist has 3 entries\n");
		EXPECT_EQ(run.out, "");
		for (const char *name :
		     {"summary.json", "audio.wav", "libvlc-stderr.log", "host.log", "contact-sheet.png"})
			EXPECT_FALSE(fs::exists(output + "/" + name)) << name << ": a refused run leaves no outputs";
	}
}

} // namespace
