// SPDX-License-Identifier: GPL-2.0-or-later
/* Network faults between two good clips, from the project's own test server on 127.0.0.1: the
 * URL item fails or ends within libVLC's own time-outs, the clip after it plays, and a source
 * destroyed while it waits on the server goes down; and the network caching setting reaches
 * libVLC for URL items over HTTP and live over UDP. How long each takes is measured by
 * bench/reliability, not here. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http_server.h"
#include "good_clips.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"
#include "source/worker/recovery.h"

namespace fs = std::filesystem;

namespace {

struct Fault {
	const char *name;
	HttpServer::Mode mode;
	size_t fault_bytes;
	/* The served file: clip.mkv, or clip.ts, which libVLC reads straight through (no seek to an
	 * index at its end), so that a stall comes while the item plays. */
	const char *file = "clip.mkv";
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
    /* About a second of the stream, then a silent connection for longer than the module waits. */
    {"stalls_while_playing", HttpServer::Mode::stall_at, 400 * 1024, "clip.ts"},
};

struct Playlist {
	std::string after, served_dir;
};

Playlist make_playlist(const std::string &test)
{
	Playlist p;
	p.after = good_clip("rel-after.mkv", after_w, after_h);
	/* Over 1 MiB, so that a fault after the first MiB falls inside the stream. */
	std::string big = test_media("rel-net-3s.mkv", "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
						       "-c:v mpeg4 -b:v 6M");
	/* 4 s at about 3 Mbit/s, sound and picture. */
	std::string ts =
	    test_media("rel-net-4s.ts", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
					"-f lavfi -i sine=duration=4 -c:v mpeg2video -b:v 3M -c:a mp2 -f mpegts");
	p.served_dir = scratch_dir(test);
	if (!big.empty())
		fs::copy_file(big, fs::path(p.served_dir) / "clip.mkv");
	if (!ts.empty())
		fs::copy_file(ts, fs::path(p.served_dir) / "clip.ts");
	return p;
}

class NetworkFault : public ::testing::TestWithParam<Fault> {};

TEST_P(NetworkFault, ItemAfterPlays)
{
	Playlist files = make_playlist(std::string("net-") + GetParam().name);
	ASSERT_TRUE(fs::exists(files.served_dir + "/" + GetParam().file));
	HttpServer server({files.served_dir, GetParam().mode, GetParam().fault_bytes, 110});
	ASSERT_TRUE(server.port() != 0 || GetParam().mode == HttpServer::Mode::refuse);
	expect_good_clips_around(server.url(GetParam().file), 90,
				 [](obs_data_t *settings) { obs_data_set_int(settings, "network_caching", 100); });
}

/* Destroyed while the URL item waits on a server that never answers or stalls: the teardown
 * returns (within the test's own time-out) and gives every block back. */
TEST_P(NetworkFault, DestroyWhileWaitingReturns)
{
	Playlist files = make_playlist(std::string("net-destroy-") + GetParam().name);
	ASSERT_TRUE(fs::exists(files.served_dir + "/" + GetParam().file));

	TestHost host(real_in_process());
	HttpServer server({files.served_dir, GetParam().mode, GetParam().fault_bytes, 110});

	OBSDataAutoRelease settings = playlist_settings({server.url(GetParam().file), files.after});
	obs_data_set_string(settings, "playback_behavior", "always_play");
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	ASSERT_TRUE(wait_until([&] { return player_at_hand(ctx).bridge.item > 0; }, 20)) << "the URL item opens";
	if (GetParam().mode != HttpServer::Mode::refuse) {
		EXPECT_TRUE(wait_until([&] { return !server.requests().empty(); }, 20)) << "libVLC asked the server";
	}
	if (GetParam().mode == HttpServer::Mode::stall_at) {
		/* Into the stall itself: the item played, and its play time stands still. */
		int64_t last = -1;
		auto since = std::chrono::steady_clock::now();
		EXPECT_TRUE(wait_until(
		    [&] {
			    int64_t time = vlc.libvlc_media_player_get_time(player_at_hand(ctx).player);
			    auto now = std::chrono::steady_clock::now();
			    if (time != last) {
				    last = time;
				    since = now;
			    }
			    return time > 0 && now - since > std::chrono::seconds(1) &&
				   vlc.libvlc_media_player_get_state(player_at_hand(ctx).player) == libvlc_Playing;
		    },
		    20))
		    << "the URL item plays, then stalls";
	}

	source = nullptr;
	obs_wait_for_destroy_queue();
}

/* A network item hidden under pause/unpause for longer than the stall limit: its play time stands
 * still, yet it is paused, not stalled. Shown again, it plays on, and the clip after it follows. */
TEST(NetworkStall, HiddenUnderPauseIsNoStall)
{
	Playlist files = make_playlist("net-paused");
	ASSERT_TRUE(fs::exists(files.served_dir + "/clip.ts"));
	TestHost host(real_in_process());
	HttpServer server({files.served_dir, HttpServer::Mode::normal, 0, 110});

	OBSDataAutoRelease settings = playlist_settings({server.url("clip.ts"), files.after});
	obs_data_set_bool(settings, "loop", false);
	obs_data_set_int(settings, "network_caching", 100);
	obs_data_set_string(settings, "playback_behavior", "pause_unpause");
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	std::optional<FrameTap> tapped(std::in_place, source, false);
	FrameTap &tap = *tapped;
	obs_set_output_source(0, source);
	auto time = [&] { return vlc.libvlc_media_player_get_time(player_at_hand(ctx).player); };
	ASSERT_TRUE(wait_until([&] { return time() > 500; }, 20)) << "the URL item plays";

	obs_set_output_source(0, nullptr);
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_PAUSED; }, 10));
	const uint64_t openings = player_at_hand(ctx).bridge.item;
	/* The hide is a command from the user: the watch counts from the first look after it, so the
	 * second look, a limit later, is the one that could leave the item. */
	const double past_limit = 2 * ((double)(watch_limit_us * 1000) / 1e9 + 0.1) + 1.5;
	EXPECT_FALSE(wait_until([&] { return player_at_hand(ctx).bridge.item != openings; }, past_limit))
	    << "the paused item was left";
	EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PAUSED);

	int64_t paused_at = time();
	obs_set_output_source(0, source);
	EXPECT_TRUE(wait_until([&] { return time() > paused_at + 300; }, 10)) << "it plays on where it was";
	EXPECT_EQ(player_at_hand(ctx).bridge.item, openings);
	EXPECT_TRUE(wait_until([&] { return tap.saw_size(after_w, after_h); }, 30)) << "the clip after it follows";

	obs_set_output_source(0, nullptr);
	/* The tap's filter comes off while its source is still there. */
	tapped.reset();
	source = nullptr;
	obs_wait_for_destroy_queue();
}

/* A live MPEG-TS stream to 127.0.0.1 over UDP, as a broadcaster sends one: 7 TS packets a
 * datagram, paced at the file's average rate, from a thread of its own until the file ends or
 * the stream is destroyed. libVLC listens on the port (udp://@127.0.0.1:port). */
class UdpStream {
      public:
	UdpStream(const std::string &path, double seconds) : path_(path), seconds_(seconds)
	{
		/* A port free a moment ago: the system hands out ephemeral ports in turn. */
		int probe = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (probe >= 0 && bind(probe, (sockaddr *)&address, sizeof(address)) == 0 &&
		    getsockname(probe, (sockaddr *)&address, &length) == 0)
			port_ = ntohs(address.sin_port);
		if (probe >= 0)
			close(probe);
	}
	~UdpStream()
	{
		stop_ = true;
		if (sender_.joinable())
			sender_.join();
	}
	std::string url() const { return "udp://@127.0.0.1:" + std::to_string(port_); }
	void start()
	{
		sender_ = std::thread([this] { send(); });
	}

      private:
	void send()
	{
		std::ifstream in(path_, std::ios::binary);
		std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		int fd = socket(AF_INET, SOCK_DGRAM, 0);
		if (fd < 0 || data.empty() || !port_)
			return;
		sockaddr_in to = {};
		to.sin_family = AF_INET;
		to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		to.sin_port = htons(port_);
		constexpr size_t datagram = 7 * 188;
		const auto begin = std::chrono::steady_clock::now();
		const double bytes_per_second = (double)data.size() / seconds_;
		for (size_t at = 0; at < data.size() && !stop_; at += datagram) {
			sendto(fd, data.data() + at, std::min(datagram, data.size() - at), 0, (sockaddr *)&to,
			       sizeof(to));
			std::this_thread::sleep_until(begin +
						      std::chrono::duration<double>((double)at / bytes_per_second));
		}
		close(fd);
	}
	std::string path_;
	double seconds_;
	uint16_t port_ = 0;
	std::atomic<bool> stop_{false};
	std::thread sender_;
};

/* The network caching setting reaches libVLC for a URL item, served over HTTP or sent live over
 * UDP: libVLC buffers that much of the stream before it starts to play it. Its message "Stream
 * buffering done (N ms in M ms)" gives N in the stream's own time, whatever the machine's speed.
 * 100 ms is below libVLC's own default (1000 ms), 2500 ms above it and the module's (400 ms). */
struct CachingCase {
	const char *name;
	bool udp;
	int caching;
};

void PrintTo(const CachingCase &c, std::ostream *os)
{
	*os << c.name;
}

class NetworkCaching : public ::testing::TestWithParam<CachingCase> {};

TEST_P(NetworkCaching, UrlItemBuffersWhatTheSettingSays)
{
	const int caching = GetParam().caching;
	Playlist files = make_playlist(std::string("net-caching-") + GetParam().name);
	ASSERT_TRUE(fs::exists(files.served_dir + "/clip.ts"));
	/* Long enough that the stream sent live outlasts the larger caching. */
	std::string live = test_media("rel-net-live-8s.ts", "-f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
							    "-c:v mpeg2video -b:v 1M -f mpegts");
	ASSERT_FALSE(live.empty());
	HostOptions options = real_in_process();
	options.keep_libvlc_log = true;
	TestHost host(options);
	HttpServer server({files.served_dir, HttpServer::Mode::normal, 0, 110});
	UdpStream stream(live, 8);

	OBSDataAutoRelease settings = playlist_settings({GetParam().udp ? stream.url() : server.url("clip.ts")});
	obs_data_set_int(settings, "network_caching", caching);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	OBSSourceAutoRelease source = host.create_source(settings);
	if (GetParam().udp) {
		/* What is sent before libVLC listens is lost, as on any live stream. */
		EXPECT_TRUE(
		    wait_until([&] { return !host.libvlc_log_matching("using access module \"udp\"").empty(); }, 20))
		    << "libVLC never listened";
		stream.start();
	}
	const char *done = "Stream buffering done (";
	ASSERT_TRUE(wait_until([&] { return !host.libvlc_log_matching(done).empty(); }, 30))
	    << "libVLC never finished buffering the URL item";
	const std::string line = host.libvlc_log_matching(done).front().text;
	const int buffered = std::atoi(line.c_str() + line.find(done) + strlen(done));
	EXPECT_GE(buffered, caching) << line;
	if (caching < 1000) {
		EXPECT_LT(buffered, 1000) << line << ": libVLC's own default, not the setting";
	}

	source = nullptr;
	obs_wait_for_destroy_queue();
}

INSTANTIATE_TEST_SUITE_P(Caching, NetworkCaching,
			 ::testing::Values(CachingCase{"http_100", false, 100}, CachingCase{"http_2500", false, 2500},
					   CachingCase{"udp_100", true, 100}, CachingCase{"udp_2500", true, 2500}),
			 [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFault, ::testing::ValuesIn(faults),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
