// SPDX-License-Identifier: GPL-2.0-or-later
/* The playlist procedures as a script calls them, in the real host with the real libVLC: where
 * the source is in its playlist, and jumping to an entry. Clips differ in size, so that the
 * host's pictures tell which one plays. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace fs = std::filesystem;

namespace {

struct Clip {
	std::string path;
	uint32_t width, height;
};

Clip make_clip(const std::string &name, uint32_t width, uint32_t height, double seconds = 1)
{
	return {test_clip("proc-" + name, width, height, seconds), width, height};
}

struct RealHost {
	TestHost host{real_in_process()};
};

/* A source made with the given settings, not shown anywhere: under the default behaviour it
 * stays stopped until show() puts it on the output. */
struct Source {
	OBSSourceAutoRelease source;
	Source(TestHost &host, obs_data_t *settings) : source(host.create_source(settings)) {}
	~Source()
	{
		obs_set_output_source(0, nullptr);
		source = nullptr;
		obs_wait_for_destroy_queue();
	}
	void show() { obs_set_output_source(0, source); }
	void hide() { obs_set_output_source(0, nullptr); }
	obs_media_state state() { return obs_source_media_get_state(source); }
};

/* Waits for the source to reach entry `index` and checks the path it reports, and that the
 * host got pictures of the clip behind that path. */
void expect_reaches(obs_source_t *source, FrameTap &tap, long long index, long long count,
		    const std::map<std::string, Clip> &clips, const std::string &path)
{
	SCOPED_TRACE("entry " + std::to_string(index));
	PlaylistItem item;
	EXPECT_TRUE(wait_until(
	    [&] {
		    item = playlist_item(source);
		    return item.index == index;
	    },
	    20))
	    << "at " << item.index;
	EXPECT_EQ(item.count, count);
	EXPECT_EQ(item.path, path);
	auto clip = clips.find(item.path);
	ASSERT_NE(clip, clips.end()) << item.path;
	EXPECT_TRUE(wait_until([&] { return tap.saw_size(clip->second.width, clip->second.height); }, 20))
	    << "the host shows the clip at that position";
}

/* Plays a list that does not loop to its end, noting each position the procedure reports as it
 * changes, and checks them against the pictures: the sizes the host got, in the order it got
 * them, follow the clips at the positions reported, in that order. A host whose video thread is
 * slow (the sanitizer builds) may drop every picture of a short clip, so a clip may be missing
 * from the pictures, but never out of its place. */
std::vector<PlaylistItem> record_positions(Source &s, FrameTap &tap, const std::map<std::string, Clip> &clips,
					   size_t entries)
{
	std::vector<PlaylistItem> seen;
	EXPECT_TRUE(wait_until(
	    [&] {
		    PlaylistItem item = playlist_item(s.source);
		    if (item.index >= 0 && (seen.empty() || seen.back().index != item.index))
			    seen.push_back(item);
		    return seen.size() == entries && s.state() == OBS_MEDIA_STATE_ENDED;
	    },
	    60))
	    << "state " << s.state();
	std::vector<std::pair<uint32_t, uint32_t>> expected, shown;
	for (const PlaylistItem &item : seen) {
		auto clip = clips.find(item.path);
		EXPECT_NE(clip, clips.end()) << item.path;
		if (clip != clips.end())
			expected.emplace_back(clip->second.width, clip->second.height);
	}
	for (const FrameTap::Frame &frame : tap.frames())
		if (shown.empty() || shown.back() != std::make_pair(frame.width, frame.height))
			shown.emplace_back(frame.width, frame.height);
	size_t next = 0;
	for (const auto &size : shown) {
		while (next < expected.size() && expected[next] != size)
			next++;
		EXPECT_LT(next, expected.size()) << size.first << "x" << size.second << " out of its place";
	}
	EXPECT_GE(shown.size(), 2u) << "pictures of most clips reached the host";
	return seen;
}

TEST(PlaylistProcedures, NothingOpenedYet)
{
	RealHost real;
	Clip a = make_clip("a.mkv", 32, 16);
	ASSERT_FALSE(a.path.empty());
	OBSDataAutoRelease settings = playlist_settings({a.path, a.path});
	Source s(real.host, settings);
	/* The host applies the settings on its next tick. */
	ASSERT_TRUE(wait_until([&] { return playlist_item(s.source).count == 2; }, 10));
	PlaylistItem item = playlist_item(s.source);
	ASSERT_TRUE(item.called);
	EXPECT_EQ(item.index, -1);
	EXPECT_EQ(item.path, "");
}

/* Through a folder (natural order) and through a shuffled list: the position is the play order,
 * and the path is the entry as the playlist holds it. */
TEST(PlaylistProcedures, PositionsFollowThePlayOrder)
{
	RealHost real;
	fs::path dir = scratch_dir("proc-folder");
	std::map<std::string, Clip> clips;
	const std::pair<const char *, Clip> made[] = {
	    {"ep10.mkv", make_clip("c.mkv", 48, 16)},
	    {"ep1.mkv", make_clip("a.mkv", 16, 16)},
	    {"ep2.mkv", make_clip("b.mkv", 32, 16)},
	};
	for (const auto &[name, clip] : made) {
		ASSERT_FALSE(clip.path.empty());
		fs::copy_file(clip.path, dir / name);
		clips[dir.string() + "/" + name] = {dir.string() + "/" + name, clip.width, clip.height};
	}
	OBSDataAutoRelease settings = playlist_settings({dir.string()});
	obs_data_set_bool(settings, "loop", false);
	Source s(real.host, settings);
	FrameTap tap(s.source, false);
	s.show();
	std::vector<PlaylistItem> seen = record_positions(s, tap, clips, 3);
	const char *const order[] = {"ep1.mkv", "ep2.mkv", "ep10.mkv"};
	ASSERT_EQ(seen.size(), 3u);
	for (long long i = 0; i < 3; i++) {
		EXPECT_EQ(seen[i].index, i);
		EXPECT_EQ(seen[i].count, 3);
		EXPECT_EQ(seen[i].path, dir.string() + "/" + order[i]);
	}
}

TEST(PlaylistProcedures, PositionsInAShuffledList)
{
	RealHost real;
	std::map<std::string, Clip> clips;
	std::vector<std::string> paths;
	for (uint32_t i = 0; i < 4; i++) {
		Clip clip = make_clip("shuffle-" + std::to_string(i) + ".mkv", 16 + 16 * i, 16);
		ASSERT_FALSE(clip.path.empty());
		clips[clip.path] = clip;
		paths.push_back(clip.path);
	}
	OBSDataAutoRelease settings = playlist_settings(paths);
	obs_data_set_bool(settings, "loop", false);
	obs_data_set_bool(settings, "shuffle", true);
	Source s(real.host, settings);
	FrameTap tap(s.source, false);
	s.show();
	/* The play order is the shuffled entries' order: whatever it is, the positions count up, each
	 * shows the clip its path names, and the four paths are the four clips. */
	std::vector<PlaylistItem> seen = record_positions(s, tap, clips, 4);
	std::set<std::string> paths_seen;
	for (size_t i = 0; i < seen.size(); i++) {
		EXPECT_EQ(seen[i].index, (long long)i);
		EXPECT_EQ(seen[i].count, 4);
		paths_seen.insert(seen[i].path);
	}
	EXPECT_EQ(paths_seen.size(), 4u);
}

/* While the items a playlist file names play, the position is the file's own entry. */
TEST(PlaylistProcedures, InsideAPlaylistFileThePositionIsTheFile)
{
	RealHost real;
	Clip a = make_clip("m3u-a-long.mkv", 16, 16, 2.5), b = make_clip("m3u-b-long.mkv", 32, 16, 2.5),
	     c = make_clip("m3u-c.mkv", 48, 16);
	ASSERT_FALSE(a.path.empty() || b.path.empty() || c.path.empty());
	std::string m3u = scratch_dir("proc-m3u") + "/list.m3u";
	{
		std::ofstream out(m3u);
		out << "#EXTM3U\n" << a.path << "\n" << b.path << "\n";
	}
	OBSDataAutoRelease settings = playlist_settings({m3u, c.path});
	obs_data_set_bool(settings, "loop", false);
	Source s(real.host, settings);
	FrameTap tap(s.source, false);
	s.show();
	/* Each inner clip plays long enough for the test to look while it does, on a slow machine too. */
	for (const Clip &inner : {a, b}) {
		EXPECT_TRUE(wait_until([&] { return tap.saw_size(inner.width, inner.height); }, 20));
		PlaylistItem item = playlist_item(s.source);
		EXPECT_EQ(item.index, 0);
		EXPECT_EQ(item.path, m3u);
	}
	expect_reaches(s.source, tap, 1, 2, {{c.path, c}}, c.path);
}

/* A new playlist: nothing of it opened yet, until it plays. */
TEST(PlaylistProcedures, AfterAnUpdate)
{
	RealHost real;
	Clip a = make_clip("update-a.mkv", 16, 16, 3), b = make_clip("update-b.mkv", 32, 16),
	     c = make_clip("update-c.mkv", 48, 16);
	ASSERT_FALSE(a.path.empty() || b.path.empty() || c.path.empty());
	OBSDataAutoRelease settings = playlist_settings({a.path});
	Source s(real.host, settings);
	FrameTap tap(s.source, false);
	s.show();
	ASSERT_TRUE(wait_until([&] { return playlist_item(s.source).index == 0; }, 20));

	s.hide();
	OBSDataAutoRelease changed = playlist_settings({b.path, c.path});
	update_on_graphics_thread(s.source, changed);
	/* The host applies it on its next tick. */
	EXPECT_TRUE(wait_until([&] { return playlist_item(s.source).count == 2; }, 10));
	PlaylistItem item = playlist_item(s.source);
	EXPECT_EQ(item.index, -1);
	EXPECT_EQ(item.path, "");

	s.show();
	expect_reaches(s.source, tap, 0, 2, {{b.path, b}, {c.path, c}}, b.path);
}

/* A jump plays the entry at once, as next would: play-and-pause does not pause it, and the list
 * goes on from there. Out-of-range positions change nothing. */
TEST(PlaylistProcedures, PlayAnEntry)
{
	RealHost real;
	Clip a = make_clip("play-a.mkv", 16, 16, 4), b = make_clip("play-b.mkv", 32, 16, 4),
	     c = make_clip("play-c.mkv", 48, 16, 4);
	ASSERT_FALSE(a.path.empty() || b.path.empty() || c.path.empty());
	/* An entry listed twice shares its media with the first: the jump is by position. */
	OBSDataAutoRelease settings = playlist_settings({a.path, b.path, a.path, c.path});
	obs_data_set_bool(settings, "playandpause", true);
	obs_data_set_bool(settings, "loop", false);
	Source s(real.host, settings);
	FrameTap tap(s.source, false);
	s.show();
	std::map<std::string, Clip> clips = {{a.path, a}, {b.path, b}, {c.path, c}};
	expect_reaches(s.source, tap, 0, 4, clips, a.path);

	for (long long bad : {-1LL, 4LL, 1LL << 40}) {
		SCOPED_TRACE(bad);
		EXPECT_FALSE(play_playlist_item(s.source, bad));
		EXPECT_EQ(playlist_item(s.source).index, 0);
	}
	calldata_t cd;
	calldata_init(&cd);
	bool done = true;
	EXPECT_TRUE(proc_handler_call(obs_source_get_proc_handler(s.source), "play_playlist_item", &cd));
	EXPECT_TRUE(calldata_get_bool(&cd, "done", &done));
	EXPECT_FALSE(done) << "no index given";
	calldata_free(&cd);

	ASSERT_TRUE(play_playlist_item(s.source, 3));
	expect_reaches(s.source, tap, 3, 4, clips, c.path);
	EXPECT_TRUE(wait_until([&] { return s.state() == OBS_MEDIA_STATE_PLAYING; }, 10))
	    << "plays under play-and-pause; state " << s.state();
	int64_t at = vlc.libvlc_media_player_get_time(
	    player_at_hand(static_cast<playlist_source *>(obs_obj_get_data(s.source))).player);
	EXPECT_TRUE(wait_until(
	    [&] {
		    return vlc.libvlc_media_player_get_time(
			       player_at_hand(static_cast<playlist_source *>(obs_obj_get_data(s.source))).player) >
			   at + 200;
	    },
	    10))
	    << "its play time moves";

	/* Position 2 is a again: it plays, and the list goes on with c after it, not with b. */
	size_t from = tap.count();
	ASSERT_TRUE(play_playlist_item(s.source, 2));
	auto widths_since = [&](size_t first) {
		std::vector<uint32_t> widths;
		auto frames = tap.frames();
		for (size_t i = first; i < frames.size(); i++)
			if (widths.empty() || widths.back() != frames[i].width)
				widths.push_back(frames[i].width);
		return widths;
	};
	EXPECT_TRUE(wait_until(
	    [&] {
		    auto widths = widths_since(from);
		    return std::find(widths.begin(), widths.end(), a.width) != widths.end();
	    },
	    20))
	    << "a plays";
	/* Reported at a's first listing (the entries share its media), then c's position after it. */
	long long next = -1;
	EXPECT_TRUE(wait_until(
	    [&] {
		    next = playlist_item(s.source).index;
		    return next == 1 || next == 3;
	    },
	    20));
	EXPECT_EQ(next, 3) << "the list went on from position 2";
	for (uint32_t width : widths_since(from))
		EXPECT_NE(width, b.width) << "b played after the jump to position 2";
}

TEST(PlaylistProcedures, EmptyPlaylist)
{
	RealHost real;
	OBSDataAutoRelease settings = playlist_settings({});
	Source s(real.host, settings);
	s.show();
	EXPECT_FALSE(play_playlist_item(s.source, 0));
	PlaylistItem item = playlist_item(s.source);
	EXPECT_EQ(item.index, -1);
	EXPECT_EQ(item.count, 0);
	EXPECT_EQ(item.path, "");
}

/* Two script threads call both procedures while the playlist is rebuilt and while the source
 * goes: each answer is one the playlists could give, and nothing crashes (the sanitizer builds
 * check the rest). The threads hold the source only through a weak reference, as a script does
 * between calls, so the last release may be theirs. */
TEST(PlaylistProcedures, CallsFromTwoThreadsDuringUpdatesAndDestroy)
{
	RealHost real;
	Clip a = make_clip("race-a.mkv", 16, 16, 0.5), b = make_clip("race-b.mkv", 32, 16, 0.5);
	ASSERT_FALSE(a.path.empty() || b.path.empty());
	const std::vector<std::vector<std::string>> lists = {{a.path, b.path}, {b.path}, {a.path, b.path, a.path}, {}};
	OBSDataAutoRelease settings = playlist_settings(lists[0]);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	obs_data_set_bool(settings, "loop", true);
	OBSSourceAutoRelease source = real.host.create_source(settings);
	OBSWeakSourceAutoRelease weak = obs_source_get_weak_source(source);

	std::atomic<size_t> calls{0}, wrong{0};
	auto caller = [&](int seed) {
		for (int i = 0; obs_source_t *strong = obs_weak_source_get_source(weak); i++) {
			PlaylistItem item = playlist_item(strong);
			bool sane = item.called && item.count >= 0 && item.count <= 3 && item.index >= -1 &&
				    item.index < item.count && (item.index == -1) == item.path.empty() &&
				    (item.path.empty() || item.path == a.path || item.path == b.path);
			if (!sane)
				wrong++;
			bool done = play_playlist_item(strong, (i + seed) % 4 - 1);
			if (done && (i + seed) % 4 == 0)
				wrong++; /* index -1 */
			calls += 2;
			obs_source_release(strong);
		}
	};
	std::thread one(caller, 0), two(caller, 1);
	for (int round = 0; round < 12; round++) {
		OBSDataAutoRelease next = playlist_settings(lists[(size_t)round % lists.size()]);
		update_on_graphics_thread(source, next);
		size_t before = calls;
		wait_until([&] { return calls > before + 20; }, 5);
	}
	source = nullptr;
	one.join();
	two.join();
	obs_wait_for_destroy_queue();
	EXPECT_GT(calls.load(), 12u * 20) << "the threads called throughout";
	EXPECT_EQ(wrong.load(), 0u);
}

} // namespace
