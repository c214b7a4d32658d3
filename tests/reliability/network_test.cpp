/* Network faults between two good clips, from the project's own test server on 127.0.0.1: the
 * URL item fails or ends within libVLC's own time-outs, the clip after it plays, and a source
 * destroyed while it waits on the server goes down. How long each takes is measured by
 * bench/reliability, not here. */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "http_server.h"
#include "good_clips.h"
#include "test_host.h"
#include "module/libvlc_binding.h"
#include "source/context.h"

namespace fs = std::filesystem;

namespace {

struct Fault {
	const char *name;
	HttpServer::Mode mode;
	size_t fault_bytes;
};

void PrintTo(const Fault &f, std::ostream *os)
{
	*os << f.name;
}

const Fault faults[] = {
    {"refused", HttpServer::Mode::refuse, 0},
    {"never_answers", HttpServer::Mode::never_answer, 0},
    {"stalls_after_1MiB", HttpServer::Mode::stall_after, 1 << 20},
    {"closes_mid_stream", HttpServer::Mode::close_after, 1 << 20},
    {"garbage", HttpServer::Mode::garbage, 0},
    {"redirect_loop", HttpServer::Mode::redirect_loop, 0},
};

struct Playlist {
	std::string before, after, served_dir;
};

Playlist make_playlist(const std::string &test)
{
	Playlist p;
	p.before = good_clip("rel-before.mkv", before_w, before_h);
	p.after = good_clip("rel-after.mkv", after_w, after_h);
	/* Over 1 MiB, so that a fault after the first MiB falls inside the stream. */
	std::string big = test_media("rel-net-3s.mkv", "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
						       "-c:v mpeg4 -b:v 6M");
	p.served_dir = scratch_dir(test);
	if (!big.empty())
		fs::copy_file(big, fs::path(p.served_dir) / "clip.mkv");
	return p;
}

class NetworkFault : public ::testing::TestWithParam<Fault> {};

TEST_P(NetworkFault, ItemAfterPlays)
{
	Playlist files = make_playlist(std::string("net-") + GetParam().name);
	ASSERT_FALSE(files.before.empty() || files.after.empty() || !fs::exists(files.served_dir + "/clip.mkv"));

	HostOptions options;
	options.module = HostOptions::Module::in_process;
	TestHost host(options);
	HttpServer server({files.served_dir, GetParam().mode, GetParam().fault_bytes, 110});
	ASSERT_TRUE(server.port() != 0 || GetParam().mode == HttpServer::Mode::refuse);

	OBSDataAutoRelease settings = playlist_settings({files.before, server.url("clip.mkv"), files.after});
	obs_data_set_bool(settings, "loop", false);
	obs_data_set_int(settings, "network_caching", 100);
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	FrameTap tap(source, false);
	obs_set_output_source(0, source);

	EXPECT_TRUE(wait_until([&] { return tap.saw_size(after_w, after_h); }, 90))
	    << "the clip after the URL; player state " << vlc.libvlc_media_player_get_state(ctx->media_player);
	EXPECT_TRUE(tap.saw_size(before_w, before_h));

	obs_set_output_source(0, nullptr);
	source = nullptr;
	obs_wait_for_destroy_queue();
}

/* Destroyed while the URL item waits on a server that never answers or stalls: the teardown
 * returns (within the test's own time-out) and gives every block back. */
TEST_P(NetworkFault, DestroyWhileWaitingReturns)
{
	Playlist files = make_playlist(std::string("net-destroy-") + GetParam().name);
	ASSERT_TRUE(fs::exists(files.served_dir + "/clip.mkv"));

	HostOptions options;
	options.module = HostOptions::Module::in_process;
	TestHost host(options);
	HttpServer server({files.served_dir, GetParam().mode, GetParam().fault_bytes, 110});

	OBSDataAutoRelease settings = playlist_settings({server.url("clip.mkv"), files.after});
	obs_data_set_string(settings, "playback_behavior", "always_play");
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	ASSERT_TRUE(wait_until([&] { return ctx->item_openings > 0; }, 20)) << "the URL item opens";
	if (GetParam().mode != HttpServer::Mode::refuse)
		EXPECT_TRUE(wait_until([&] { return !server.requests().empty(); }, 20)) << "libVLC asked the server";

	source = nullptr;
	obs_wait_for_destroy_queue();
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFault, ::testing::ValuesIn(faults),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
