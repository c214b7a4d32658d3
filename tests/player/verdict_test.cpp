// SPDX-License-Identifier: GPL-2.0-or-later
/* The player's verdict in the real host, one run per case: its exit status, the error lines it
 * prints (each naming the item at fault) and the items the summary says played. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "contact_sheet.h"

#include "http_server.h"
#include "icy_radio.h"
#include "run_helper.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

// A clip of 1 s, about 25 pictures. extra goes last because the encoder lets a later option win:
// "-c:a aac" there replaces the PCM sound set before it.
std::string clip(const std::string &name, const std::string &extra = "")
{
	return test_media(name,
			  "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
			  "-t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le " +
			      extra);
}

// The non-empty lines of standard error. Blank lines are dropped, so they do not count as errors.
std::vector<std::string> error_lines(const std::string &err)
{
	std::vector<std::string> out;
	size_t start = 0;
	while (start < err.size()) {
		size_t end = err.find('\n', start);
		std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
		if (!line.empty())
			out.push_back(line);
		// The missing newline needs its own branch: npos + 1 wraps to 0, and the loop would start
		// over without end.
		start = end == std::string::npos ? err.size() : end + 1;
	}
	return out;
}

// One entry of items_played, as the table writes it and as the summary gives it. The field order
// matters to the table's short forms: {a, 1} sets path and index, {zero, 2, 0, 0, true} also
// in_list, frames and failed.
struct played_item {
	std::string path;
	int index = 0, in_list = 0;
	long long frames = 0;
	bool failed = false;
	bool operator==(const played_item &o) const
	{
		// frames is left out, since the number that arrives can differ between runs. The table
		// test checks it separately against failed.
		return path == o.path && index == o.index && in_list == o.in_list && failed == o.failed;
	}
};

// Used by GoogleTest when a comparison fails. An item prints as its path, then index.in_list, such
// as "2.0 failed" for the second entry outside any playlist file.
std::ostream &operator<<(std::ostream &os, const played_item &i)
{
	return os << "{" << i.path << " " << i.index << "." << i.in_list << (i.failed ? " failed" : "") << "}";
}

/* The items that played or failed: not a playlist file's own opening, not one skipped. */
std::vector<played_item> played(obs_data_t *summary)
{
	std::vector<played_item> out;
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	for (size_t i = 0; i < obs_data_array_count(items); i++) {
		OBSDataAutoRelease item = obs_data_array_item(items, i);
		if (obs_data_get_bool(item, "playlist_file") || obs_data_get_bool(item, "skipped"))
			continue;
		played_item p;
		p.path = obs_data_get_string(item, "path");
		p.index = (int)obs_data_get_int(item, "index");
		p.in_list = (int)obs_data_get_int(item, "in_list");
		p.frames = obs_data_get_int(item, "frames");
		// A missing key reads as an empty string, not as null, so looking at the first character
		// is enough: any error text means the item failed.
		p.failed = *obs_data_get_string(item, "error") != 0;
		out.push_back(p);
	}
	return out;
}

TEST(PlayerVerdict, ExitStatusErrorsAndItemsOfEachCase)
{
	std::string a = clip("verdict-a.mkv"), b = clip("verdict-b.mkv");
	ASSERT_FALSE(a.empty() || b.empty());
	std::string dir = scratch_dir("verdict");
	std::string zero = dir + "/zero.mp4", noise = dir + "/noise.mkv", missing = dir + "/missing.mkv";
	std::ofstream(zero).close();
	{
		/* a MiB of the same pseudo-random bytes every run */
		std::ofstream out(noise, std::ios::binary);
		uint32_t x = 12345;
		for (int i = 0; i < (1 << 20); i++) {
			x = x * 1664525u + 1013904223u;
			out.put((char)(x >> 24));
		}
	}
	std::string good_list = dir + "/good.m3u", holed_list = dir + "/holed.m3u";
	std::ofstream(good_list) << "#EXTM3U\n" << a << "\n" << b << "\n";
	std::ofstream(holed_list) << "#EXTM3U\n" << a << "\nmissing.mkv\n" << b << "\n";
	fs::create_directories(dir + "/folder");
	fs::copy_file(b, dir + "/folder/2.mkv");
	fs::copy_file(a, dir + "/folder/1.mkv");
	fs::create_directories(dir + "/served");
	fs::copy_file(a, dir + "/served/\xc3\xbcn\xc3\xaf.mkv");
	HttpServer server({dir + "/served"});
	ASSERT_TRUE(server.running());
	std::string unicode_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/\xc3\xbcn\xc3\xaf.mkv";
	/* The other kinds of playlist file, and an m3u served over HTTP, naming the items relatively. */
	std::string pls = dir + "/good.pls", xspf = dir + "/good.xspf";
	std::ofstream(pls) << "[playlist]\nFile1=" << a << "\nTitle1=A\nFile2=" << fs::path(b).filename().string()
			   << "\nNumberOfEntries=2\nVersion=2\n";
	fs::copy_file(b, dir + "/" + fs::path(b).filename().string(), fs::copy_options::skip_existing);
	std::ofstream(xspf) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
			       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
			    << "<track><location>file://" << a << "</location></track>\n"
			    << "<track><location>file://" << b << "</location></track>\n</trackList></playlist>\n";
	fs::copy_file(b, dir + "/served/b.mkv");
	std::ofstream(dir + "/served/remote.m3u") << "#EXTM3U\n\xc3\xbcn\xc3\xaf.mkv\nb.mkv\n";
	std::string remote_list = server.url("remote.m3u");

	const std::string no_picture = ": no picture or sound of it reached the host";
	struct row {
		const char *name;
		std::vector<std::string> args;
		int status;
		std::vector<std::string> errors; /* the start of each error line, in order */
		std::vector<played_item> items;
		const char *ended_by;
	} rows[] = {
	    {"a 0-byte item among good ones",
	     {a, zero, b},
	     3,
	     {"\"" + zero + "\"" + no_picture},
	     {{a, 1}, {zero, 2, 0, 0, true}, {b, 3}},
	     "playlist_end"},
	    {"random bytes among good ones",
	     {a, noise, b},
	     3,
	     {"\"" + noise + "\"" + no_picture},
	     {{a, 1}, {noise, 2, 0, 0, true}, {b, 3}},
	     "playlist_end"},
	    {"a 0-byte last item ends the run at once",
	     {a, zero},
	     3,
	     {"\"" + zero + "\"" + no_picture},
	     {{a, 1}, {zero, 2, 0, 0, true}},
	     "playlist_end"},
	    {"an m3u whose items all play", {good_list}, 0, {}, {{a, 1, 1}, {b, 1, 2}}, "playlist_end"},
	    {"an m3u naming a missing file",
	     {holed_list},
	     3,
	     {"\"" + dir + "/missing.mkv\" (item 2 of \"" + holed_list + "\")" + no_picture},
	     {{a, 1, 1}, {dir + "/missing.mkv", 1, 2, 0, true}, {b, 1, 3}},
	     "playlist_end"},
	    {"a pls whose items all play",
	     {pls},
	     0,
	     {},
	     {{a, 1, 1}, {dir + "/" + fs::path(b).filename().string(), 1, 2}},
	     "playlist_end"},
	    {"an xspf whose items all play", {xspf}, 0, {}, {{a, 1, 1}, {b, 1, 2}}, "playlist_end"},
	    {"an m3u over HTTP",
	     {remote_list},
	     0,
	     {},
	     {{unicode_url, 1, 1}, {server.url("b.mkv"), 1, 2}},
	     "playlist_end"},
	    {"a missing file among good ones",
	     {a, missing, b},
	     3,
	     {"\"" + missing + "\": no such file or folder"},
	     {{a, 1}, {b, 2}},
	     "playlist_end"},
	    {"a file:// URL of a folder",
	     {"file://" + dir + "/folder/"},
	     0,
	     {},
	     {{dir + "/folder/1.mkv", 1}, {dir + "/folder/2.mkv", 2}},
	     "playlist_end"},
	    {"a raw Unicode HTTP URL", {unicode_url}, 0, {}, {{unicode_url, 1}}, "playlist_end"},
	    {"--start-at 2", {"--start-at", "2", a, b}, 0, {}, {{b, 2}}, "playlist_end"},
	    {"--start-at past the end",
	     {"--start-at", "3", a, b},
	     2,
	     {"--start-at 3: the playlist has 2 entries"},
	     {},
	     nullptr},
	    {"--module-data that is no folder",
	     {"--module-data", dir + "/none", a},
	     2,
	     {"--module-data " + dir + "/none: no such folder"},
	     {},
	     nullptr},
	    {"--module-data without the module's texts",
	     {"--module-data", dir + "/folder", a},
	     2,
	     {"--module-data " + dir + "/folder: it holds no locale/en-US.ini"},
	     {},
	     nullptr},
	};
	int n = 0;
	for (auto &r : rows) {
		SCOPED_TRACE(r.name);
		std::string output = dir + "/out" + std::to_string(n++);
		std::vector<std::string> args = {"--output", output};
		args.insert(args.end(), r.args.begin(), r.args.end());
		player_run run = run_player_process(args, {}, 60);
		EXPECT_EQ(run.status, r.status) << run.err;

		/* Every row is checked, whatever an earlier one showed. */
		std::vector<std::string> lines = error_lines(run.err);
		EXPECT_EQ(lines.size(), r.errors.size()) << run.err;
		for (size_t i = 0; i < lines.size() && i < r.errors.size(); i++)
			EXPECT_EQ(lines[i].rfind("corvale-play: " + r.errors[i], 0), 0u) << lines[i];

		OBSDataAutoRelease summary = read_summary(output);
		if (!r.ended_by) {
			EXPECT_EQ(summary.Get(), nullptr) << "refused before the host started";
			continue;
		}
		if (!summary) {
			ADD_FAILURE() << "no summary";
			continue;
		}
		EXPECT_EQ(obs_data_get_int(summary, "exit_status"), r.status);
		EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), r.ended_by);
		std::vector<played_item> items = played(summary);
		EXPECT_EQ(items, r.items);
		for (auto &item : items)
			EXPECT_EQ(item.failed, item.frames == 0) << item << ": only an item without pictures failed";
		std::vector<std::string> errors = summary_strings(output, "errors");
		EXPECT_EQ(errors.size(), r.errors.size()) << obs_data_get_json(summary);
		for (size_t i = 0; i < errors.size() && i < r.errors.size(); i++)
			EXPECT_EQ(errors[i].rfind(r.errors[i], 0), 0u) << errors[i];
	}

	/* The player asked for the Unicode URL as libVLC does, encoded: many servers do not find a
	 * file by the raw bytes. */
	std::vector<std::string> requests = server.requests();
	EXPECT_NE(std::find(requests.begin(), requests.end(), "HEAD /%C3%BCn%C3%AF.mkv HTTP/1.0"), requests.end())
	    << ::testing::PrintToString(requests);
}

/* Shuffled, the play order is the module's own: each start is named by the module's word on its
 * entry, not guessed. */
TEST(PlayerVerdict, ShuffledEntriesAreNamedByTheModule)
{
	std::string a = clip("verdict-a.mkv"), b = clip("verdict-b.mkv"), c = clip("verdict-c.mkv");
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	std::string output = scratch_dir("verdict-shuffle");
	player_run run = run_player_process({"--output", output, "--shuffle", a, b, c}, {}, 60);
	EXPECT_EQ(run.status, 0) << run.err;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "position_from"), "module");
	std::vector<played_item> items = played(summary);
	// Three items exactly, so none is missing or listed twice as a separate start.
	ASSERT_EQ(items.size(), 3u) << obs_data_get_json(summary);
	std::vector<std::string> paths;
	for (size_t i = 0; i < items.size(); i++) {
		// The index has to follow the order of play, 1 to 3, whichever file comes up at each
		// place.
		EXPECT_EQ(items[i].index, (int)i + 1) << items[i];
		EXPECT_GT(items[i].frames, 0) << items[i];
		paths.push_back(items[i].path);
	}
	// The shuffled order cannot be predicted. Sorting both lists compares which files played and
	// leaves the order open.
	std::sort(paths.begin(), paths.end());
	std::vector<std::string> all = {a, b, c};
	std::sort(all.begin(), all.end());
	EXPECT_EQ(paths, all);
}

TEST(PlayerVerdict, AFailedItemPointsToWhatLibvlcSaid)
{
	std::string a = clip("verdict-a.mkv");
	ASSERT_FALSE(a.empty());
	std::string dir = scratch_dir("verdict-said");
	std::string zero = dir + "/zero.mp4";
	std::ofstream(zero).close();
	player_run run = run_player_process({"--output", dir + "/out", a, zero}, {}, 60);
	EXPECT_EQ(run.status, 3) << run.err;
	// The text is matched up to "libVLC says: "; libVLC's own wording after it is left open.
	EXPECT_NE(run.err.find("\"" + zero + "\": no picture or sound of it reached the host; libVLC says: "),
		  std::string::npos)
	    << run.err;
	// The message also names the log in this run's output folder, where the full text can be read.
	EXPECT_NE(run.err.find("(libVLC's messages: " + dir + "/out/libvlc-stderr.log)"), std::string::npos) << run.err;
}

/* The module plays an item's first audio track when it lacks the one asked for: its sound
 * arrives, and nothing is noted. */
TEST(PlayerVerdict, AnAudioTrackTheItemLacksPlaysItsFirst)
{
	std::string a = clip("verdict-a.mkv");
	ASSERT_FALSE(a.empty());
	std::string output = scratch_dir("verdict-track");
	player_run run = run_player_process({"--output", output, "--audio-track", "5", a}, {}, 60);
	EXPECT_EQ(run.status, 0) << run.err;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_GT(obs_data_get_int(summary, "audio_blocks_received"), 0);
	EXPECT_TRUE(summary_strings(output, "notes").empty()) << run.err;
	EXPECT_TRUE(summary_strings(output, "errors").empty()) << run.err;
}

/* A run writes each of its outputs or removes what an earlier run left there; the first
 * thumbnail comes with the first picture; the title is the media's tag, read once it played. */
TEST(PlayerVerdict, OutputsAreThisRunsOnly)
{
	// The doubled backslash puts one backslash before the space, which keeps "Tagged Title" a
	// single argument. The expected title below has neither.
	std::string tagged = clip("verdict-tagged.mp4", "-c:a aac -metadata title=Tagged\\ Title");
	// Sound without any picture, so the second run has nothing to make a contact sheet from.
	std::string sound = test_media("verdict-sound.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1");
	ASSERT_FALSE(tagged.empty() || sound.empty());
	std::string output = scratch_dir("verdict-outputs");

	player_run run = run_player_process({"--output", output, "--frames", "3", tagged}, {}, 60);
	EXPECT_EQ(run.status, 0) << run.err;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_GE(obs_data_get_int(summary, "thumbnails"), 1) << "3 pictures are enough for one thumbnail";
	EXPECT_EQ(obs_data_get_string(summary, "contact_sheet"), output + "/contact-sheet.png");
	EXPECT_TRUE(fs::exists(output + "/contact-sheet.png"));
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	OBSDataAutoRelease item = obs_data_array_item(items, 0);
	EXPECT_STREQ(obs_data_get_string(item, "title"), "Tagged Title");

	// The same output folder on purpose: the sheet of the first run is still there when this one
	// starts.
	run = run_player_process({"--output", output, sound}, {}, 60);
	EXPECT_EQ(run.status, 0) << run.err;
	summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	// The summary gives an empty path, in agreement with the file being gone.
	EXPECT_STREQ(obs_data_get_string(summary, "contact_sheet"), "");
	EXPECT_FALSE(fs::exists(output + "/contact-sheet.png")) << "the earlier run's sheet is gone";
}

/* Each item gets one verdict line, in the order the items played and before the summary line,
 * also where both streams go to one place: on standard output what played, with the tags the
 * module's get_metadata gives, on standard error the failure. The summary line and summary.json
 * count the items that reached the host, not the openings (the m3u's own, the failed item). */
TEST(PlayerVerdict, EveryItemsVerdictWithItsTagsComesBeforeTheSummary)
{
	std::string tagged = clip("verdict-tags.mp4", "-c:a aac -metadata title=Tagged\\ Title -metadata "
						      "artist=Some\\ Artist -metadata album=An\\ Album");
	std::string a = clip("verdict-a.mkv");
	ASSERT_FALSE(tagged.empty() || a.empty());
	std::string dir = scratch_dir("verdict-lines");
	std::string list = dir + "/list.m3u", zero = dir + "/zero.mp4";
	std::ofstream(list) << "#EXTM3U\n" << a << "\n" << tagged << "\n";
	std::ofstream(zero).close();
	std::string log = dir + "/run.log";
	std::string command = "'" CORVALE_PLAYER_BINARY "' --events --output '" + dir + "/out' '" + tagged + "' '" +
			      list + "' '" + zero + "' </dev/null >'" + log + "' 2>&1";
	int status = std::system(command.c_str());
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 3);
	std::ifstream in(log);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);

	/* Verdicts and the summary line, in their order; event lines (with a time) aside. */
	std::vector<std::string> report;
	for (auto &line : lines)
		if (line.rfind("item ", 0) == 0 || line.rfind("corvale-play: ", 0) == 0 ||
		    line.rfind("played ", 0) == 0)
			report.push_back(line);
	const std::string played = "\": played, ";
	ASSERT_EQ(report.size(), 5u) << ::testing::PrintToString(lines);
	EXPECT_EQ(report[0].rfind("item 1/3  \"" + tagged + played, 0), 0u) << report[0];
	EXPECT_NE(report[0].find(" sound blocks; title \"Tagged Title\", artist \"Some Artist\", album \"An Album\""),
		  std::string::npos)
	    << report[0];
	EXPECT_EQ(report[1].rfind("item 2/3, its item 1/2  \"" + a + played, 0), 0u) << report[1];
	EXPECT_EQ(report[2].rfind("item 2/3, its item 2/2  \"" + tagged + played, 0), 0u) << report[2];
	EXPECT_NE(report[2].find("; title \"Tagged Title\", artist \"Some Artist\", album \"An Album\""),
		  std::string::npos)
	    << "an item of a playlist file has its own tags: " << report[2];
	EXPECT_EQ(report[3].rfind("corvale-play: \"" + zero + "\": no picture or sound of it reached the host", 0), 0u)
	    << report[3];
	EXPECT_EQ(report[4].rfind("played 3 item(s), 1 failed: ", 0), 0u) << report[4];

	OBSDataAutoRelease summary = read_summary(dir + "/out");
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_EQ(obs_data_get_int(summary, "items_reached_host"), 3);
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	ASSERT_EQ(obs_data_array_count(items), 5u) << "the m3u's own opening and the failed item are in the list";
	OBSDataAutoRelease first = obs_data_array_item(items, 0);
	OBSDataAutoRelease tags = obs_data_get_obj(first, "tags");
	EXPECT_STREQ(obs_data_get_string(tags, "title"), "Tagged Title");
	EXPECT_STREQ(obs_data_get_string(tags, "artist"), "Some Artist");
	EXPECT_STREQ(obs_data_get_string(tags, "album"), "An Album");
	EXPECT_FALSE(obs_data_has_user_value(tags, "now_playing")) << "a file has no now-playing text";
	/* Inside the m3u: the item's own title, never the file's own name. */
	for (size_t i : {2u}) {
		OBSDataAutoRelease item = obs_data_array_item(items, i);
		OBSDataAutoRelease item_tags = obs_data_get_obj(item, "tags");
		std::string title = obs_data_get_string(item_tags, "title"), path = obs_data_get_string(item, "path");
		/* libVLC names an item of an m3u by the line that names it */
		EXPECT_TRUE(title.empty() || title == path || title == fs::path(path).filename().string()) << title;
		EXPECT_NE(title, "list.m3u");
	}
}

/* The now-playing text of a stream is read as a now-playing plug-in reads it, also when it comes
 * only after the stream's first sound reached the host. */
TEST(PlayerVerdict, NowPlayingTextOfAStreamIsReadWhileItPlays)
{
	std::string mp3 = test_media("verdict-radio.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 "
							  "-c:a libmp3lame -b:a 128k -ac 2");
	ASSERT_FALSE(mp3.empty());
	/* The stream title only from the third block on (a second into the stream at its own rate),
	 * so that it is not known yet when the first sound arrives; the file once. */
	IcyRadio::Options options;
	options.mp3 = mp3;
	options.name = "Test radio";
	options.titles = {"Live Show"};
	options.silent_blocks = 2;
	options.repeat = false;
	IcyRadio radio(options);
	ASSERT_TRUE(radio.running());
	std::string output = scratch_dir("verdict-radio");
	player_run run = run_player_process({"--output", output, "--events", "--seconds", "6", radio.url()}, {}, 60);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find("item 1/1  \"" + radio.url() + "\": played, "), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("now_playing \"Live Show\""), std::string::npos) << run.out;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	ASSERT_EQ(obs_data_array_count(items), 1u);
	OBSDataAutoRelease item = obs_data_array_item(items, 0);
	OBSDataAutoRelease tags = obs_data_get_obj(item, "tags");
	EXPECT_STREQ(obs_data_get_string(tags, "now_playing"), "Live Show") << obs_data_get_json(item);
}

/* The contact sheet as the user sees it: each thumbnail read back from the PNG, its label read
 * with the sheet's own font. */
struct sheet_cell {
	std::string label;
	uint8_t r, g, b; /* the middle of the thumbnail */
};

std::vector<sheet_cell> read_sheet(const std::string &path, int thumbnails, uint32_t thumb_w, uint32_t thumb_h)
{
	png_image image;
	memset(&image, 0, sizeof(image));
	image.version = PNG_IMAGE_VERSION;
	std::vector<uint8_t> pixels;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return {};
	image.format = PNG_FORMAT_RGB;
	pixels.resize(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
		return {};
	auto lit = [&](uint32_t x, uint32_t y) {
		return x < image.width && y < image.height && pixels[((size_t)y * image.width + x) * 3] > 200;
	};
	/* Each character of the label's font, drawn once to compare with. */
	const std::string chars = "0123456789/:?";
	std::vector<rgb_image> glyphs;
	for (char c : chars) {
		rgb_image g;
		g.width = 5;
		g.height = 7;
		g.pixels.assign(5 * 7 * 3, 0);
		draw_text(g, 0, 0, std::string(1, c), 255, 255, 255);
		glyphs.push_back(g);
	}
	const uint32_t pad = 4, label_height = 11, columns = 8;
	std::vector<sheet_cell> cells;
	for (int i = 0; i < thumbnails; i++) {
		uint32_t x0 = pad + (i % columns) * (thumb_w + pad),
			 y0 = pad + (i / columns) * (thumb_h + label_height + pad);
		sheet_cell cell;
		const uint8_t *mid = &pixels[((size_t)(y0 + thumb_h / 2) * image.width + x0 + thumb_w / 2) * 3];
		cell.r = mid[0];
		cell.g = mid[1];
		cell.b = mid[2];
		for (uint32_t pen = x0 + 1; pen + 5 <= x0 + thumb_w; pen += 6) {
			char found = ' ';
			for (size_t k = 0; k < chars.size() && found == ' '; k++) {
				bool same = true;
				for (uint32_t y = 0; y < 7 && same; y++)
					for (uint32_t x = 0; x < 5 && same; x++)
						same = lit(pen + x, y0 + thumb_h + 2 + y) ==
						       (glyphs[k].pixels[(y * 5 + x) * 3] == 255);
				if (same)
					found = chars[k];
			}
			cell.label += found;
		}
		while (!cell.label.empty() && cell.label.back() == ' ')
			cell.label.pop_back();
		cells.push_back(cell);
	}
	return cells;
}

/* Every thumbnail is of a picture the host drew (none black before the first one), and each
 * label names the item its picture is of and its place there: a red item, then a blue one. */
TEST(PlayerVerdict, ContactSheetShowsEachItemsPicturesUnderTheirOwnLabels)
{
	auto solid = [](const std::string &name, const char *colour) {
		return test_media(name,
				  std::string("-f lavfi -i color=c=") + colour +
				      ":size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
				      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le");
	};
	std::string red = solid("verdict-red.mkv", "red"), blue = solid("verdict-blue.mkv", "blue");
	ASSERT_FALSE(red.empty() || blue.empty());
	std::string output = scratch_dir("verdict-sheet");
	player_run run = run_player_process({"--output", output, red, blue}, {}, 60);
	EXPECT_EQ(run.status, 0) << run.err;
	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	int thumbnails = (int)obs_data_get_int(summary, "thumbnails");
	/* the default canvas, 640x360: thumbnails of 160x90 */
	std::vector<sheet_cell> cells = read_sheet(output + "/contact-sheet.png", thumbnails, 160, 90);
	ASSERT_EQ((int)cells.size(), thumbnails);
	ASSERT_GE(thumbnails, 4) << "one at each item's first picture, then one a second";

	std::vector<std::string> labels;
	for (auto &cell : cells) {
		labels.push_back(cell.label);
		SCOPED_TRACE(cell.label);
		bool is_red =
		    cell.r > 200 && cell.g < 60 && cell.b<60, is_blue = cell.b> 200 && cell.r < 60 && cell.g < 60;
		EXPECT_TRUE(is_red || is_blue) << "a picture of the source, not the canvas before it: " << (int)cell.r
					       << "," << (int)cell.g << "," << (int)cell.b;
		if (cell.label.rfind("1/2 ", 0) == 0)
			EXPECT_TRUE(is_red) << "the first item is red";
		else if (cell.label.rfind("2/2 ", 0) == 0)
			EXPECT_TRUE(is_blue) << "the second item is blue";
		else
			ADD_FAILURE() << "a label naming neither item";
	}
	/* In order, each item from its first picture on, one a second of it. */
	std::vector<std::string> red_labels, blue_labels;
	for (auto &label : labels)
		(label.rfind("1/2 ", 0) == 0 ? red_labels : blue_labels).push_back(label.substr(4));
	EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end())) << ::testing::PrintToString(labels);
	for (auto *item : {&red_labels, &blue_labels}) {
		ASSERT_GE(item->size(), 2u) << ::testing::PrintToString(labels);
		EXPECT_EQ((*item)[0], "00:00") << ::testing::PrintToString(labels);
		EXPECT_EQ((*item)[1], "00:01") << ::testing::PrintToString(labels);
	}
}

TEST(PlayerVerdict, WithoutADisplayNothingIsWritten)
{
	std::string a = clip("verdict-a.mkv");
	ASSERT_FALSE(a.empty());
	std::string cwd = scratch_dir("verdict-no-display");
	// The test creates the parent folder but not this one, so finding it afterwards would mean the
	// player made it.
	std::string output = cwd + "/corvale-play-output";
	// No X server is expected at this display number, so the run ends before it plays anything.
	player_run run = run_player_process({"--output", output, a}, {"DISPLAY=:4242"}, 60);
	EXPECT_EQ(run.status, 1);
	EXPECT_FALSE(fs::exists(output)) << "no libvlc-stderr.log left behind";
}

} // namespace
