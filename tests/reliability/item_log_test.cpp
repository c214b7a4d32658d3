// SPDX-License-Identifier: GPL-2.0-or-later
/* What the host's log says about items the module skips and streams it gives up, with the real
 * libVLC and the real host: one warning per item naming the source, the entry and the reason in
 * libVLC's own words; at most one line a second per source, a flood summed up; and with two
 * sources failing at once, each line names its own source, entry and complaint. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "http_server.h"
#include "test_host.h"
#include "source/worker/context.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string write_file(const std::string &path, const std::vector<char> &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(bytes.data(), (std::streamsize)bytes.size());
	return out ? path : std::string();
}

/* The first half of an MP4 ffmpeg made: its index (moov) comes last and is gone. */
std::string truncated_mp4(const std::string &path)
{
	std::string made = test_media("log-full.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
						      "-c:v mpeg4 -f mp4");
	if (made.empty())
		return {};
	std::vector<char> bytes = read_file(made);
	bytes.resize(bytes.size() / 2);
	return write_file(path, bytes);
}

/* The module's lines about one source. */
std::vector<TestHost::LogLine> lines_of(const TestHost &host, const std::string &source)
{
	return host.log_matching("[vlc-video-corvale] '" + source + "': ");
}

/* Items a source's lines told of: one for a line of its own, N for "and N more skipped". */
size_t items_told(const std::vector<TestHost::LogLine> &lines)
{
	static const std::regex more("and ([0-9]+) more (skipped|streams? given up)");
	size_t told = 0;
	for (const auto &line : lines) {
		std::smatch m;
		told += std::regex_search(line.text, m, more) ? std::stoul(m[1].str()) : 1;
	}
	return told;
}

struct Made {
	std::string entry;
	/* What the line says after the entry: the module's or libVLC's words. */
	std::string reason;
	/* Kept alive while the source plays (a server). */
	std::shared_ptr<void> keep;
	/* Set when this machine cannot make the item. */
	std::string cannot;
};

struct LogCase {
	const char *name;
	const char *verb;
	std::function<Made(const std::string &dir)> make;
	int network_caching = 400;
};

void PrintTo(const LogCase &c, std::ostream *os)
{
	*os << c.name;
}

const LogCase log_cases[] = {
    {"zero_bytes", "skipped",
     [](const std::string &dir) {
	     return Made{write_file(dir + "/empty.mkv", {}), "libVLC says: cache_read stream: cannot pre fill buffer"};
     }},
    {"unreadable", "skipped",
     [](const std::string &dir) -> Made {
	     std::string clip = test_clip("log-readable.mkv", 64, 48, 1);
	     std::string path = dir + "/locked.mkv";
	     if (geteuid() != 0) {
		     fs::copy_file(clip, path);
		     chmod(path.c_str(), 0);
		     return {path, "libVLC says: filesystem stream: cannot open file " + path + " (Permission denied)"};
	     }
	     /* Root reads every file whatever its mode: a file that opens but cannot be read instead
	      * (this process's memory at address 0, which is not mapped). */
	     if (!fs::exists("/proc/self/mem"))
		     return {{}, {}, {}, "running as root without /proc/self/mem: no unreadable file can be made"};
	     fs::create_symlink("/proc/self/mem", path);
	     return {path, "libVLC says: filesystem stream: read error: Input/output error"};
     }},
    {"truncated_mp4", "skipped",
     [](const std::string &dir) -> Made {
	     std::string path = truncated_mp4(dir + "/half.mp4");
	     return {path, "libVLC says: avformat demux: Could not open " + path};
     }},
    {"matroska_named_mp3", "skipped",
     [](const std::string &dir) -> Made {
	     std::string made = test_media("log-matroska.mp3", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
							       "-f lavfi -i sine=duration=2 -c:v mpeg4 -c:a aac "
							       "-shortest -f matroska");
	     std::string path = dir + "/song.mp3";
	     if (!made.empty())
		     fs::copy_file(made, path);
	     return {path, "it ended without a picture or a sound reaching the host; libVLC logged no error for it"};
     }},
    {"network_given_up", "gave up",
     [](const std::string &dir) -> Made {
	     /* About a second of the stream, then a connection that stays open and silent. */
	     std::string ts =
		 test_media("rel-net-4s.ts", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
					     "-f lavfi -i sine=duration=4 -c:v mpeg2video -b:v 3M -c:a mp2 "
					     "-f mpegts");
	     if (!ts.empty())
		     fs::copy_file(ts, dir + "/clip.ts");
	     auto server =
		 std::make_shared<HttpServer>(HttpServer::Options{dir, HttpServer::Mode::stall_at, 400 * 1024, 110});
	     return {server->url("clip.ts"), "no new data for 10 s plus its 100 ms of network caching", server};
     },
     100},
};

class ItemLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(ItemLog, OneWarningNamesSourceEntryAndReason)
{
	const LogCase &c = GetParam();
	Made made = c.make(scratch_dir(std::string("item-log-") + c.name));
	if (!made.cannot.empty())
		GTEST_SKIP() << made.cannot;
	ASSERT_FALSE(made.entry.empty()) << "made the item";

	TestHost host(real_in_process());
	const std::string name = std::string("log ") + c.name;
	OBSDataAutoRelease settings = settings_for({made.entry}, false, false, "always_play");
	obs_data_set_int(settings, "network_caching", c.network_caching);
	OBSSourceAutoRelease source = host.create_source(settings, name.c_str());
	ASSERT_NE(obs_obj_get_data(source), nullptr);

	const std::string named = std::string(c.verb) + " '" + made.entry + "': ";
	ASSERT_TRUE(wait_until([&] { return !lines_of(host, name).empty(); }, 60)) << "no line about " << made.entry;
	/* The list of one failed item is over: nothing more is to come of it. */
	ASSERT_TRUE(wait_until(
	    [&] {
		    obs_media_state state = obs_source_media_get_state(source);
		    return state == OBS_MEDIA_STATE_ERROR || state == OBS_MEDIA_STATE_ENDED;
	    },
	    30));
	auto lines = lines_of(host, name);
	ASSERT_EQ(lines.size(), 1u) << lines.back().text;
	EXPECT_EQ(lines[0].level, LOG_WARNING);
	const std::string &text = lines[0].text;
	EXPECT_NE(text.find(named), std::string::npos) << text;
	EXPECT_NE(text.find(made.reason, text.find(named)), std::string::npos) << text << "\nexpected: " << made.reason;

	source = nullptr;
	obs_wait_for_destroy_queue();
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemLog, ::testing::ValuesIn(log_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* A folder of `count` bad files, named prefix-01 ... in the order the module plays them. */
std::string folder_of_bad_files(const std::string &test, const char *prefix, size_t count,
				const std::function<std::string(const std::string &)> &make)
{
	std::string dir = scratch_dir(test);
	for (size_t i = 1; i <= count; i++) {
		char name[64];
		snprintf(name, sizeof(name), "%s-%02zu", prefix, i);
		if (make(dir + "/" + name).empty())
			return {};
	}
	return dir;
}

std::string zero_bytes(const std::string &path)
{
	return write_file(path + ".mkv", {});
}

/* Twenty files that fail within a moment: the first gets its line at once, the rest are summed
 * up a second later, and no two lines come less than a second apart. */
TEST(ItemLogLimit, FloodOfBadFilesIsSummedUp)
{
	constexpr size_t count = 20;
	std::string dir = folder_of_bad_files("item-log-flood", "bad", count, zero_bytes);
	ASSERT_FALSE(dir.empty());

	TestHost host(real_in_process());
	OBSDataAutoRelease settings = settings_for({dir}, false, false, "always_play");
	OBSSourceAutoRelease source = host.create_source(settings, "flood");
	ASSERT_NE(obs_obj_get_data(source), nullptr);

	EXPECT_TRUE(wait_until([&] { return items_told(lines_of(host, "flood")) >= count; }, 60))
	    << items_told(lines_of(host, "flood")) << " of " << count << " told";
	auto lines = lines_of(host, "flood");
	ASSERT_GE(lines.size(), 2u);
	EXPECT_LT(lines.size(), count) << "one line per item: nothing was summed up";
	EXPECT_EQ(items_told(lines), count);
	EXPECT_NE(lines.front().text.find("skipped '" + dir + "/bad-01.mkv': "), std::string::npos)
	    << lines.front().text;
	EXPECT_NE(lines.back().text.find("the last: skipped '" + dir + "/bad-20.mkv': "), std::string::npos)
	    << lines.back().text;
	for (size_t i = 1; i < lines.size(); i++)
		EXPECT_GE(std::chrono::duration<double>(lines[i].at - lines[i - 1].at).count(), 0.95)
		    << lines[i - 1].text << "\n"
		    << lines[i].text;

	source = nullptr;
	obs_wait_for_destroy_queue();
}

/* Two sources fail at once, one with empty files, the other with truncated MP4s: libVLC's
 * complaints differ (and the MP4's name its file), so a complaint given to the wrong source's
 * line shows. */
TEST(ItemLogAttribution, EachLineNamesItsOwnSourceEntryAndComplaint)
{
	constexpr size_t count = 12;
	std::string empty_dir = folder_of_bad_files("item-log-left", "a", count, zero_bytes);
	std::string mp4_dir = folder_of_bad_files("item-log-right", "b", count,
						  [](const std::string &path) { return truncated_mp4(path + ".mp4"); });
	ASSERT_FALSE(empty_dir.empty() || mp4_dir.empty());

	TestHost host(real_in_process());
	OBSDataAutoRelease left_settings = settings_for({empty_dir}, false, false, "always_play");
	OBSDataAutoRelease right_settings = settings_for({mp4_dir}, false, false, "always_play");
	OBSSourceAutoRelease left = host.create_source(left_settings, "left");
	OBSSourceAutoRelease right = host.create_source(right_settings, "right");

	for (const char *name : {"left", "right"})
		EXPECT_TRUE(wait_until([&] { return items_told(lines_of(host, name)) >= count; }, 60))
		    << name << ": " << items_told(lines_of(host, name)) << " of " << count << " told";
	struct Side {
		const char *name;
		std::string dir, own, other;
	};
	const Side sides[] = {
	    {"left", empty_dir, "cache_read stream: cannot pre fill buffer", "avformat demux"},
	    {"right", mp4_dir, "avformat demux: Could not open " + mp4_dir + "/b-", "cannot pre fill buffer"},
	};
	for (const Side &side : sides) {
		auto lines = lines_of(host, side.name);
		ASSERT_FALSE(lines.empty()) << side.name;
		for (const auto &line : lines) {
			SCOPED_TRACE(line.text);
			EXPECT_NE(line.text.find("skipped '" + side.dir + "/"), std::string::npos);
			EXPECT_NE(line.text.find(side.own), std::string::npos);
			EXPECT_EQ(line.text.find(side.other), std::string::npos);
		}
		/* The summed-up line's last item is its own last file, with that file's complaint. */
		const std::string &last = lines.back().text;
		const std::string file = side.dir + (side.name == std::string("left") ? "/a-12.mkv" : "/b-12.mp4");
		EXPECT_NE(last.find("the last: skipped '" + file + "'"), std::string::npos) << last;
		if (side.name == std::string("right")) {
			EXPECT_NE(last.find("Could not open " + file), std::string::npos) << last;
		}
	}

	left = nullptr;
	right = nullptr;
	obs_wait_for_destroy_queue();
}

} // namespace
