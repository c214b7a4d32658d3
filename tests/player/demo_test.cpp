// SPDX-License-Identifier: GPL-2.0-or-later
/* The README's first command, end to end: scripts/demo.sh plays its sample playlist through the
 * real host, and the summary shows every item in order, in the expected host formats, with no
 * picture missing for longer than a frame period once an item runs. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_host.h"
#include "run_helper.h"

namespace fs = std::filesystem;

namespace {

struct expected_item {
	const char *path_end;
	const char *format;
	double fps;
};

TEST(PlayerDemo, PlaysEveryItemInOrderInTheExpectedFormatsWithoutGaps)
{
	std::string output = scratch_dir("demo");
	std::string log = output + ".log";
	std::string command = "bash '" CORVALE_SOURCE_DIR "/scripts/demo.sh' --build-dir '" CORVALE_BUILD_DIR
			      "' --output '" +
			      output + "' </dev/null >'" + log + "' 2>&1";
	int status = std::system(command.c_str());
	std::string text;
	if (FILE *f = fopen(log.c_str(), "r")) {
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
			text.append(buffer, n);
		fclose(f);
	}
	ASSERT_EQ(status, 0) << text;
	EXPECT_NE(text.find("Contact sheet of what the host received: " + output + "/contact-sheet.png"),
		  std::string::npos)
	    << text;
	ASSERT_TRUE(fs::exists(output + "/contact-sheet.png"));

	OBSDataAutoRelease summary = read_summary(output);
	ASSERT_NE(summary.Get(), nullptr);
	EXPECT_STREQ(obs_data_get_string(summary, "ended_by"), "playlist_end");
	EXPECT_EQ(obs_data_get_int(summary, "exit_status"), 0);

	const expected_item expected[] = {
	    {"/demo-media/01-bars-320x240-yuv420p.mkv", "I420 320x240", 25},
	    {"/demo-media/02-smpte-640x360-yuv422p.mkv", "I422 640x360", 30}, /* planar 4:2:2 arrives as it is */
	    {"/demo-media/folder/03-mandelbrot-480x270-yuv444p.mkv", "I444 480x270", 24},
	    {"/04-rgb-256x144-over-http.mkv", "BGRA 256x144", 30},
	};
	OBSDataArrayAutoRelease items = obs_data_get_array(summary, "items_played");
	ASSERT_EQ(obs_data_array_count(items), 4u) << obs_data_get_json(summary);
	for (size_t i = 0; i < 4; i++) {
		OBSDataAutoRelease item = obs_data_array_item(items, i);
		std::string path = obs_data_get_string(item, "path");
		const expected_item &e = expected[i];
		SCOPED_TRACE(path);
		EXPECT_EQ(obs_data_get_int(item, "index"), (long long)i + 1);
		ASSERT_GE(path.size(), strlen(e.path_end));
		EXPECT_EQ(path.substr(path.size() - strlen(e.path_end)), e.path_end);
		if (i == 3) {
			EXPECT_EQ(path.rfind("http://127.0.0.1:", 0), 0u) << "served by the demo itself";
		}

		/* Its own format and size for all its pictures but, at most, the previous item's last
		 * one, which the module may hand over just after this item started. */
		OBSDataArrayAutoRelease formats = obs_data_get_array(item, "formats");
		ASSERT_GE(obs_data_array_count(formats), 1u);
		std::string main_format;
		long long main_frames = 0, other_frames = 0;
		for (size_t k = 0; k < obs_data_array_count(formats); k++) {
			OBSDataAutoRelease format = obs_data_array_item(formats, k);
			std::string name = std::string(obs_data_get_string(format, "format")) + " " +
					   std::to_string(obs_data_get_int(format, "width")) + "x" +
					   std::to_string(obs_data_get_int(format, "height"));
			long long frames = obs_data_get_int(format, "frames");
			if (frames > main_frames) {
				other_frames += main_frames;
				main_format = name;
				main_frames = frames;
			} else {
				other_frames += frames;
			}
		}
		EXPECT_EQ(main_format, e.format);
		EXPECT_LE(other_frames, i == 0 ? 0 : 1);

		/* three seconds each: nearly every picture reached the host, and sound too */
		EXPECT_GE(obs_data_get_int(item, "frames"), (long long)(3 * e.fps * 0.9));
		EXPECT_GT(obs_data_get_int(item, "audio_blocks"), 0);
		EXPECT_NEAR(obs_data_get_double(item, "frame_period_ms"), 1000.0 / e.fps, 1000.0 / e.fps * 0.1);
		EXPECT_EQ(obs_data_get_double(item, "max_steady_gap_ms"), 0.0)
		    << "a picture missing for longer than a frame period at steady state";
		EXPECT_GE(obs_data_get_double(item, "ended"), obs_data_get_double(item, "started") + 2.5);
	}

	OBSDataArrayAutoRelease log_lines = obs_data_get_array(summary, "module_log");
	ASSERT_GE(obs_data_array_count(log_lines), 1u);
	OBSDataAutoRelease first = obs_data_array_item(log_lines, 0);
	EXPECT_STREQ(obs_data_get_string(first, "text"), "VLC found, VLC video source enabled");
	EXPECT_GE(obs_data_get_int(summary, "thumbnails"), 8);
	/* the mixed audio covers the run */
	EXPECT_GE((double)obs_data_get_int(summary, "mixed_audio_frames"),
		  (obs_data_get_double(summary, "duration") - 1.0) * 48000);
}

} // namespace
