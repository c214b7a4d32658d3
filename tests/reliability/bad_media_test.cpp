// SPDX-License-Identifier: GPL-2.0-or-later
/* Bad media between two good clips, with the real libVLC and the real host: the host never
 * crashes or hangs, the clip before and the clip after play (the host receives their pictures),
 * and the bad item is skipped or plays what can be decoded. The suite runs under
 * AddressSanitizer and UndefinedBehaviorSanitizer in CI like every other. */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "good_clips.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace fs = std::filesystem;

namespace {

// Builds a table of broken or unusual media items, and runs one parameterised test for each row.
// Each row's maker writes its item into a scratch directory or has ffmpeg generate it, and hands
// back a path, or an empty string when that failed. The small helpers pass that empty string
// along, so a failed step surfaces as one failed assertion in the test body. A path that was made
// goes to expect_good_clips_around, which plays it between the two good clips and does the
// checking.
std::string write_file(const std::string &path, const std::vector<char> &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(bytes.data(), (std::streamsize)bytes.size());
	return out ? path : std::string();
}

std::vector<char> read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* The first half of a clip ffmpeg made. */
std::string truncated(const std::string &made, const std::string &dir, const char *name)
{
	if (made.empty())
		return {};
	std::vector<char> bytes = read_file(made);
	// Integer division rounds down: a clip of 1001 bytes keeps its first 500.
	bytes.resize(bytes.size() / 2);
	return write_file(dir + "/" + name, bytes);
}

/* Two MPEG-2 segments of different size and chroma, one after the other in a transport
 * stream; remuxed, the Matroska header keeps the first one's size. */
std::string size_change_ts(const std::string &dir)
{
	std::string a = test_media("rel-seg-a.ts", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
						   "-c:v mpeg2video -pix_fmt yuv420p -f mpegts");
	std::string b = test_media("rel-seg-b.ts", "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
						   "-c:v mpeg2video -pix_fmt yuv422p -f mpegts");
	if (a.empty() || b.empty())
		return {};
	std::vector<char> bytes = read_file(a), tail = read_file(b);
	// A transport stream is a run of self-contained packets, so plain concatenation still gives a
	// readable stream: one second of 160x120 4:2:0, then one second of 320x240 4:2:2.
	bytes.insert(bytes.end(), tail.begin(), tail.end());
	return write_file(dir + "/size-change.ts", bytes);
}

// One row of the table. The name becomes part of the scratch directory and of the test's name, so
// it must be unique and hold only letters, digits and underscores, as GoogleTest requires.
struct BadCase {
	const char *name;
	std::function<std::string(const std::string &dir)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BadCase &c, std::ostream *os)
{
	*os << c.name;
}

const BadCase bad_cases[] = {
    {"zero_bytes", [](const std::string &dir) { return write_file(dir + "/empty.mkv", {}); }},
    {"random_bytes",
     [](const std::string &dir) {
	     // The fixed seed gives the same 65536 bytes on every run, so a failure can be repeated.
	     std::mt19937 random(1);
	     std::vector<char> bytes(64 * 1024);
	     for (char &b : bytes)
		     b = (char)random();
	     return write_file(dir + "/noise.mp4", bytes);
     }},
    {"truncated_mp4",
     [](const std::string &dir) {
	     return truncated(test_media("rel-full.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
							 "-c:v mpeg4 -f mp4"),
			      dir, "half.mp4");
     }},
    {"truncated_mkv",
     [](const std::string &dir) {
	     return truncated(test_media("rel-full.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
							 "-f lavfi -i sine=duration=2 -c:v mpeg4 -c:a aac -shortest"),
			      dir, "half.mkv");
     }},
    {"size_and_chroma_change_ts", size_change_ts},
    {"size_and_chroma_change_mkv",
     [](const std::string &dir) {
	     std::string ts = size_change_ts(dir);
	     std::string mkv = dir + "/size-change.mkv";
	     std::string command = "ffmpeg -nostdin -y -loglevel error -i '" + ts + "' -c copy '" + mkv + "'";
	     // The && is evaluated before the ?:, so ffmpeg is not run when the transport stream could
	     // not be made. With -c copy the packets are remuxed without re-encoding, which keeps the
	     // change of size and chroma in the stream.
	     return !ts.empty() && std::system(command.c_str()) == 0 ? mkv : std::string();
     }},
    {"broken_audio_stream",
     [](const std::string &) {
	     // The noise filter is applied to the audio packets only (-bsf:a); the video packets stay
	     // intact.
	     return test_media("rel-broken-audio.mkv",
			       "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
			       "-c:v mpeg4 -c:a aac -bsf:a noise=amount=3 -shortest");
     }},
    {"picture_1x1",
     [](const std::string &) {
	     return test_media("rel-1x1.png", "-f lavfi -i color=c=red:size=16x16 -vf scale=1:1 -frames:v 1");
     }},
    {"picture_7680x4320",
     [](const std::string &) {
	     // 33,177,600 pixels, about 133 MB once decoded at four bytes a pixel.
	     return test_media("rel-8k.png", "-f lavfi -i color=c=blue:size=7680x4320 -frames:v 1");
     }},
    {"audio_8ch_192khz",
     [](const std::string &) {
	     // One expression per channel, eight for the 7.1 layout, each with its own pitch. At 16
	     // bits that is 192000 * 8 * 2 = 3,072,000 bytes for the one second.
	     return test_media("rel-8ch-192k.wav",
			       "-f lavfi -i aevalsrc='sin(440*2*PI*t)|sin(550*2*PI*t)|sin(660*2*PI*t)|"
			       "sin(770*2*PI*t)|sin(880*2*PI*t)|sin(990*2*PI*t)|sin(1100*2*PI*t)|"
			       "sin(1210*2*PI*t)':s=192000:d=1:c=7.1 -c:a pcm_s16le");
     }},
    {"m3u_of_missing_files",
     [](const std::string &dir) {
	     std::string text = "#EXTM3U\n/nonexistent/a.mkv\nmissing.mp4\n" + dir + "/gone.mkv\n";
	     return write_file(dir + "/list.m3u", std::vector<char>(text.begin(), text.end()));
     }},
    {"m3u_naming_itself",
     [](const std::string &dir) {
	     std::string self = dir + "/self.m3u";
	     // The list names itself twice, by absolute path and by relative name, so both ways of
	     // resolving an entry lead back to it.
	     std::string text = "#EXTM3U\n/nonexistent/a.mkv\n" + self + "\nself.m3u\n";
	     return write_file(self, std::vector<char>(text.begin(), text.end()));
     }},
    {"m3u_naming_only_itself",
     [](const std::string &dir) {
	     std::string self = dir + "/only-self.m3u";
	     std::string text = self + "\n";
	     return write_file(self, std::vector<char>(text.begin(), text.end()));
     }},
    {"m3u_naming_itself_and_a_good_clip",
     [](const std::string &dir) {
	     std::string self = dir + "/self-and-clip.m3u";
	     // The inner clip is 80x60, unlike the 64x48 and 96x72 of the surrounding clips, so its
	     // pictures cannot be mistaken for either of theirs.
	     std::string text = self + "\n" + good_clip("rel-inner.mkv", 80, 60) + "\n";
	     return write_file(self, std::vector<char>(text.begin(), text.end()));
     }},
    {"m3u_pair_naming_each_other",
     [](const std::string &dir) {
	     std::string first = dir + "/ping.m3u", second = dir + "/pong.m3u";
	     std::string ping = "#EXTM3U\n" + second + "\n", pong = "#EXTM3U\npong-missing.mkv\n" + first + "\n";
	     // Both lists must exist for the cycle to close: ping leads to pong, which names a missing
	     // file and then ping again. Only ping is returned as the item to play.
	     if (write_file(second, std::vector<char>(pong.begin(), pong.end())).empty())
		     return std::string();
	     return write_file(first, std::vector<char>(ping.begin(), ping.end()));
     }},
};

class BadMedia : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadMedia, GoodClipsAroundItPlay)
{
	// The item is made here and not when the table is built, so ffmpeg runs only for the cases
	// that are selected.
	std::string bad = GetParam().make(scratch_dir(std::string("bad-") + GetParam().name));
	ASSERT_FALSE(bad.empty()) << "made the bad item";
	// The 60 seconds bound the wait for the last clip's pictures; the wait for the playlist's end
	// has its own limit.
	expect_good_clips_around(bad, 60);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadMedia, ::testing::ValuesIn(bad_cases),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
