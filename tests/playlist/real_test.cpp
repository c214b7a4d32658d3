// SPDX-License-Identifier: GPL-2.0-or-later
/* What a user sees, with the real libVLC and clips made by ffmpeg: a folder plays in name order,
 * a clip served over HTTP from 127.0.0.1 plays as a URL item, and an update that keeps an entry
 * keeps its media and still applies the new settings to it. */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http_server.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/playlist/playlist.h"
#include "source/worker/worker.h"
#include "source/settings.h"

namespace fs = std::filesystem;

namespace {

/* Position in the source's entries of the item playing, as a script reads it. The test never
 * takes the player's media itself: its count is libVLC's threads' to change. */
long current_entry(obs_source_t *source)
{
	return (long)playlist_item(source).index;
}

struct RealSource {
	TestHost host{real_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;

	/* The settings are made after the host, so that they are gone before it checks its blocks. */
	void start(obs_data_t *settings)
	{
		obs_data_set_string(settings, "playback_behavior", "always_play");
		obs_data_set_bool(settings, "loop", false);
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	}
	libvlc_state_t state() const { return vlc.libvlc_media_player_get_state(player_at_hand(ctx).player); }
};

TEST(PlaylistReal, FolderPlaysItsClipsInNameOrder)
{
	std::vector<std::pair<std::string, std::string>> clips = {
	    {"ep10.mkv", test_clip("playlist-ep-c.mkv", 48, 16, 0.6)},
	    {"ep1.mkv", test_clip("playlist-ep-a.mkv", 16, 16, 0.6)},
	    {"ep2 two \xc3\xa9.mkv", test_clip("playlist-ep-b.mkv", 32, 16, 0.6)},
	};
	fs::path dir = scratch_dir("playlist-real-folder");
	for (auto &[name, made] : clips) {
		ASSERT_FALSE(made.empty()) << "ffmpeg made " << name;
		fs::copy_file(made, dir / name);
	}
	fs::create_directory(dir / "sub");
	fs::copy_file(clips[0].second, dir / "sub" / "ep0.mkv");

	RealSource s;
	OBSDataAutoRelease settings = playlist_settings({dir.string()});
	s.start(settings);
	ASSERT_NE(s.ctx, nullptr);

	/* The order the player reaches the items in, one record per change of item. */
	std::vector<long> played;
	bool ended = wait_until(
	    [&] {
		    long now = current_entry(s.source);
		    if (now >= 0 && (played.empty() || played.back() != now))
			    played.push_back(now);
		    return played.size() == 3 && s.state() == libvlc_Ended;
	    },
	    30);
	EXPECT_TRUE(ended) << "state " << s.state();
	ASSERT_EQ(played, (std::vector<long>{0, 1, 2}));

	std::vector<std::string> paths;
	{
		std::lock_guard<std::mutex> lock(s.ctx->published.mutex);
		paths = s.ctx->published.paths;
	}
	std::string d = dir.string();
	EXPECT_EQ(paths, (std::vector<std::string>{d + "/ep1.mkv", d + "/ep2 two \xc3\xa9.mkv", d + "/ep10.mkv"}));
}

TEST(PlaylistReal, ClipServedOverHttpPlaysAsAUrlItem)
{
	/* An ordinary MP4 with its index at the end: libVLC has to seek, through Range requests. */
	std::string made = test_clip("playlist-http.mp4", 32, 32, 0.6, "-movflags -faststart");
	ASSERT_FALSE(made.empty());
	fs::path dir = scratch_dir("playlist-real-http");
	fs::copy_file(made, dir / "clip one.mp4");

	RealSource s;
	HttpServer server({dir.string()});
	ASSERT_TRUE(server.running());
	std::string url = server.url("clip one.mp4");

	OBSDataAutoRelease settings = playlist_settings({url});
	obs_data_set_int(settings, "network_caching", 100);
	s.start(settings);
	ASSERT_NE(s.ctx, nullptr);

	bool reached_time = false;
	bool ended = wait_until(
	    [&] {
		    if (vlc.libvlc_media_player_get_time(player_at_hand(s.ctx).player) > 0)
			    reached_time = true;
		    return s.state() == libvlc_Ended || s.state() == libvlc_Error;
	    },
	    30);
	EXPECT_TRUE(ended);
	EXPECT_EQ(s.state(), libvlc_Ended) << "played to its end, without an error";
	EXPECT_TRUE(reached_time) << "the play position moved";
	EXPECT_GE(server.requests().size(), 1u);
	EXPECT_GE(server.range_requests(), 1u);
	std::lock_guard<std::mutex> lock(s.ctx->published.mutex);
	EXPECT_EQ(s.ctx->published.paths, std::vector<std::string>{url});
}

/* Amplitude of `hz` in samples at the host's 48 kHz (Goertzel). */
double tone_amplitude(const std::vector<float> &s, double hz)
{
	if (s.empty())
		return 0;
	const double coeff = 2 * std::cos(2 * M_PI * hz / 48000.0);
	double s1 = 0, s2 = 0;
	for (float x : s) {
		const double s0 = x + coeff * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / (double)s.size();
}

/* A file with two audio tracks, the user picks the second in an update of the same playlist:
 * the update keeps the entry's libVLC media (options pile up on it, the last one counts) and
 * the host hears the second track's tone instead of the first's. */
TEST(PlaylistReal, UpdateKeepingAnEntryKeepsItsMediaAndAppliesTheNewTrack)
{
	std::string path = test_media("playlist-two-tracks.mkv",
				      "-f lavfi -i sine=f=440:sample_rate=48000:duration=4 -f lavfi -i "
				      "sine=f=1200:sample_rate=48000:duration=4 -map 0 -map 1 -c:a pcm_s16le");
	ASSERT_FALSE(path.empty());
	RealSource s;
	OBSDataAutoRelease settings = playlist_settings({path});
	obs_data_set_int(settings, "track", 1);
	s.start(settings);
	ASSERT_NE(s.ctx, nullptr);
	AudioTap tap(s.source);
	/* 100 ms at 48 kHz: whole periods of both tones. */
	auto hears = [&](double hz, double other) {
		const std::vector<float> recent = tap.channel_tail(0, 4800);
		return recent.size() == 4800 && tone_amplitude(recent, hz) > 0.03 &&
		       tone_amplitude(recent, other) < 0.01;
	};
	ASSERT_TRUE(wait_until([&] { return hears(440, 1200); }, 20)) << "the first track was never heard";
	/* The media that plays, as the worker published it. */
	auto playing = [&] {
		std::lock_guard<std::mutex> lock(s.ctx->published.mutex);
		return s.ctx->published.media;
	};
	const void *before = playing();
	ASSERT_NE(before, nullptr);

	obs_data_set_int(settings, "track", 2);
	update_on_graphics_thread(s.source, settings);
	EXPECT_TRUE(wait_until([&] { return hears(1200, 440); }, 20)) << "the second track was never heard";
	EXPECT_EQ(playing(), before) << "the kept entry got a new media";
}

/* Entries the host's list hides play not at all: the others play in their order, numbered among
 * themselves, as a script and the now-playing file see them. */
TEST(PlaylistReal, HiddenEntriesAreSkipped)
{
	const std::string a = test_clip("playlist-hidden-a.mkv", 16, 16, 0.6),
			  b = test_clip("playlist-hidden-b.mkv", 32, 16, 0.6),
			  c = test_clip("playlist-hidden-c.mkv", 48, 16, 0.6);
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	fs::path folder = scratch_dir("playlist-real-hidden-folder");
	fs::copy_file(b, folder / "in folder.mkv");
	const fs::path now_playing = fs::path(scratch_dir("playlist-real-hidden")) / "now.txt";

	struct Item {
		std::string value;
		const char *hidden; /* JSON of the "hidden" member; nullptr: none */
	};
	struct Case {
		const char *name;
		std::vector<Item> items;
		/* What plays, in order, and how a script and the now-playing file number it. */
		std::vector<std::string> played;
		std::vector<std::string> texts;
	} cases[] = {
	    {"the middle one hidden",
	     {{a, "false"}, {b, "true"}, {c, nullptr}},
	     {a, c},
	     {"1/2 playlist-hidden-a", "2/2 playlist-hidden-c"}},
	    {"all hidden", {{a, "true"}, {c, "true"}}, {}, {}},
	    {"a hidden folder", {{folder.string(), "true"}, {c, "false"}}, {c}, {"1/1 playlist-hidden-c"}},
	    {"hidden as a text or a number counts as not hidden",
	     {{a, "\"true\""}, {c, "1"}},
	     {a, c},
	     {"1/2 playlist-hidden-a", "2/2 playlist-hidden-c"}},
	};
	auto read_file = [](const fs::path &path) {
		std::ifstream in(path, std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	};

	TestHost host(real_in_process());
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(now_playing);
		std::string json = "{\"playlist\":[";
		for (size_t i = 0; i < c.items.size(); i++) {
			OBSDataAutoRelease value = obs_data_create();
			obs_data_set_string(value, "value", c.items[i].value.c_str());
			std::string item = obs_data_get_json(value);
			if (c.items[i].hidden)
				item = item.substr(0, item.rfind('}')) + ",\"hidden\":" + c.items[i].hidden +
				       ",\"selected\":false}";
			json += (i ? "," : "") + item;
		}
		OBSDataAutoRelease settings = obs_data_create_from_json((json + "]}").c_str());
		ASSERT_NE(settings.Get(), nullptr) << json;
		obs_data_set_string(settings, "playback_behavior", "always_play");
		obs_data_set_bool(settings, "loop", false);
		obs_data_set_string(settings, "now_playing_file", now_playing.string().c_str());
		obs_data_set_string(settings, "now_playing_format", "{index}/{count} {file}");
		OBSSourceAutoRelease source = host.create_source(settings);
		auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
		FrameTap tap(source, false);

		if (c.played.empty()) {
			/* As an empty list: nothing opens; the file dialog still opens at the last entry. */
			ASSERT_TRUE(wait_until(
			    [&] {
				    std::lock_guard<std::mutex> lock(ctx->published.mutex);
				    return ctx->published.last_path == c.items.back().value;
			    },
			    10))
			    << "the update ran";
			EXPECT_TRUE(worker_wait_idle(ctx));
			PlaylistItem position = playlist_item(source);
			EXPECT_EQ(position.count, 0);
			EXPECT_EQ(position.index, -1);
			EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_NONE);
			EXPECT_EQ(tap.count(), 0u);
			EXPECT_FALSE(play_playlist_item(source, 0));
			continue;
		}

		std::vector<std::string> played, texts;
		bool ended = wait_until(
		    [&] {
			    PlaylistItem now = playlist_item(source);
			    if (now.index >= 0 && (played.empty() || played.back() != now.path)) {
				    played.push_back(now.path);
				    EXPECT_EQ(now.count, (long long)c.played.size());
				    EXPECT_EQ(now.index + 1, (long long)played.size()) << now.path;
			    }
			    std::string text = read_file(now_playing);
			    if (!text.empty() && (texts.empty() || texts.back() != text))
				    texts.push_back(text);
			    return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED;
		    },
		    30);
		EXPECT_TRUE(ended);
		EXPECT_EQ(played, c.played);
		EXPECT_EQ(texts, c.texts);
		EXPECT_GT(tap.count(), 0u);
		EXPECT_FALSE(tap.saw_size(32, 16)) << "the hidden clip never reached the host";
	}
}

} // namespace
