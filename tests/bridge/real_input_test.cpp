// SPDX-License-Identifier: GPL-2.0-or-later
/* The playlist's inputs as people give them, through the real libVLC and the real host: a URL
 * pasted with a space and a letter outside ASCII, and a folder with the hidden companion files
 * another system leaves beside each clip. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http_server.h"
#include "played.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace fs = std::filesystem;

namespace {

TEST(InputsReal, UrlWithASpaceAndAnAccentPlaysAsPasted)
{
	std::string made = test_clip("input-url.mp4", 32, 32, 0.6);
	ASSERT_FALSE(made.empty());
	fs::path dir = scratch_dir("input-url");
	const std::string name = "my clip \xc3\xa9t\xc3\xa9.mp4";
	fs::copy_file(made, dir / name);
	HttpServer server({dir.string()});
	ASSERT_TRUE(server.running());
	/* As a user types it, not as the server's own url() writes it. */
	const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/" + name;

	Played p;
	OBSDataAutoRelease settings = settings_for({url}, false, false, "always_play");
	obs_data_set_int(settings, "network_caching", 100);
	p.play(settings);
	FrameTap frames(p.source, false);
	ASSERT_TRUE(wait_until([&] { return p.state() == libvlc_Ended || p.state() == libvlc_Error; }, 30));
	EXPECT_EQ(p.state(), libvlc_Ended) << "played to its end, without an error";
	EXPECT_GE(frames.count(), 3u) << "pictures of the clip reached the host";
	bool asked = false;
	for (const std::string &line : server.requests())
		asked |= line.find("/my%20clip%20%C3%A9t%C3%A9.mp4 ") != std::string::npos;
	EXPECT_TRUE(asked) << "the server was asked for the clip, its name escaped";
	/* The playlist keeps the URL as it was given. */
	EXPECT_EQ(playlist_item(p.source).path, url);
}

TEST(InputsReal, FolderSkipsHiddenFilesBesideItsClips)
{
	std::string made = test_clip("input-folder.mp4", 32, 32, 0.6);
	ASSERT_FALSE(made.empty());
	fs::path dir = scratch_dir("input-hidden");
	fs::copy_file(made, dir / "a.mp4");
	/* What another system leaves beside a clip: its attributes, under the clip's name. */
	std::ofstream(dir / "._a.mp4", std::ios::binary)
	    << std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) << std::string(4088, '\0');
	fs::copy_file(made, dir / ".hidden.mp4");

	Played p;
	OBSDataAutoRelease settings = settings_for({dir.string()}, false, false, "always_play");
	p.play(settings);
	FrameTap frames(p.source, false);
	ASSERT_TRUE(wait_until([&] { return p.state() == libvlc_Ended && frames.count() >= 3; }, 30));
	EXPECT_EQ(p.entries(), 1u);
	EXPECT_EQ(playlist_item(p.source).path, (dir / "a.mp4").string());
	EXPECT_EQ(playlist_item(p.source).count, 1);
}

} // namespace
