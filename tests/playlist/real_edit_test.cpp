// SPDX-License-Identifier: GPL-2.0-or-later
/* Edits of the playlist while a clip plays, with "keep_playing_on_edit" on, through the real host
 * and the real libVLC with 4 s clips made by ffmpeg: each edit comes once the clip that plays read
 * past 1 s. The clip plays on (the host hears no new media_started, its time goes on), the position
 * reads its place in the new list, and the entry that follows is the one the edit leaves after it.
 * Also: a stopped list stays stopped, a paused clip stays paused, a burst of 50 edits, the audio
 * track and subtitles changed on the playing clip as the host hears and shows it, and the
 * now-playing file and the save slot's point following the new list. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <util/platform.h>

#include "test_host.h"
#include "track_clip.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"
#include "source/worker/resume_point.h"
#include "source/worker/worker.h"

namespace fs = std::filesystem;

namespace {

/* The clips the rows name by letter; a folder entry is "dir", the tracks clip "tracks". An entry
 * written "!x" is listed hidden. */
std::string clip_path(const std::string &name)
{
	if (name == "tracks")
		return tracks_clip(4, true);
	return test_clip("edit-" + name + ".mkv", 32, 32, 4.0);
}

/* The folder entry's own files, copies of the clips: f1 and f2 at first, f0 added before the
 * edit reads it again. */
std::string folder()
{
	static const std::string dir = scratch_dir("edit-folder");
	return dir;
}

struct Edited {
	TestHost host{real_in_process(30)};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	std::atomic<int> started{0};

	~Edited()
	{
		if (source)
			signal_handler_disconnect(obs_source_get_signal_handler(source), "media_started", on_started,
						  this);
	}
	static void on_started(void *data, calldata_t *) { static_cast<Edited *>(data)->started++; }

	void start(obs_data_t *settings)
	{
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		signal_handler_connect(obs_source_get_signal_handler(source), "media_started", on_started, this);
	}
	/* One update as the dialog sends it, carried out by the source's worker: the host applies it
	 * at its next tick, which is over once a tick callback ran twice more. */
	void edit(obs_data_t *settings)
	{
		update_on_graphics_thread(source, settings);
		static std::atomic<int> ticks;
		auto count = [](void *, float) { ticks++; };
		obs_add_tick_callback(count, nullptr);
		const int start = ticks;
		EXPECT_TRUE(wait_until([&] { return ticks >= start + 2; }, 10));
		obs_remove_tick_callback(count, nullptr);
		ASSERT_TRUE(worker_wait_idle(ctx));
	}
	int64_t time() { return (int64_t)obs_source_media_get_time(source); }
	obs_media_state state() { return obs_source_media_get_state(source); }
	PlaylistItem item() { return playlist_item(source); }
};

/* The entries a row names, as the settings list them. */
std::vector<std::string> paths_of(const std::vector<std::string> &names)
{
	std::vector<std::string> paths;
	for (const std::string &name : names) {
		const bool hidden = name[0] == '!';
		const std::string plain = hidden ? name.substr(1) : name;
		paths.push_back(plain == "dir" ? folder() : clip_path(plain));
	}
	return paths;
}

OBSDataAutoRelease settings_of(const std::vector<std::string> &names, bool loop, bool shuffle)
{
	OBSDataAutoRelease settings = obs_data_create();
	OBSDataArrayAutoRelease array = obs_data_array_create();
	const std::vector<std::string> paths = paths_of(names);
	for (size_t i = 0; i < names.size(); i++) {
		OBSDataAutoRelease element = obs_data_create();
		obs_data_set_string(element, "value", paths[i].c_str());
		obs_data_set_bool(element, "hidden", names[i][0] == '!');
		obs_data_array_push_back(array, element);
	}
	obs_data_set_array(settings, "playlist", array);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	obs_data_set_bool(settings, "loop", loop);
	obs_data_set_bool(settings, "shuffle", shuffle);
	obs_data_set_bool(settings, "keep_playing_on_edit", true);
	return settings;
}

constexpr long from_the_list = -2;       /* the playing path's place in the new list, as published */
constexpr const char *ends = "";         /* nothing follows: the list ends */
constexpr const char *next_listed = "+"; /* the entry after the playing one in the published list */

struct EditRow {
	const char *name;
	std::vector<std::string> before;
	std::vector<std::string> after;
	/* What the position reads after the edit (-1: the clip is no longer listed). */
	long position;
	/* The clip that plays when the edited one ends: a letter, a file of the folder, or the above. */
	const char *follows;
	bool loop = false;
	bool shuffle_before = false, shuffle_after = false;
	/* The entry that plays when the edit comes (play_playlist_item), and what the test does
	 * before the edit (a file added to the folder). */
	long start_at = 0;
	void (*before_edit)() = nullptr;
};

void PrintTo(const EditRow &r, std::ostream *os)
{
	*os << r.name;
}

void add_to_folder()
{
	fs::copy_file(clip_path("d"), folder() + "/f0.mkv");
}

const EditRow edit_rows[] = {
    {"reorder", {"a", "b", "c"}, {"c", "a", "b"}, 1, "b"},
    {"add_before_and_after", {"a", "b"}, {"d", "a", "c", "b"}, 1, "c"},
    /* Its end goes to b, which followed it before the edit, not to c, first in the new list. */
    {"remove_the_playing_entry", {"a", "b", "c"}, {"c", "b"}, -1, "b"},
    {"hide_the_playing_entry", {"a", "b", "c"}, {"c", "!a", "b"}, -1, "b"},
    {"remove_the_playing_entry_and_all_after_it", {"a", "b", "c"}, {"d"}, -1, ends},
    {"remove_the_next_entry", {"a", "b", "c"}, {"a", "c"}, 0, "c"},
    /* The occurrence nearest its old place (0): 1, not 3. */
    {"list_it_twice", {"a", "b", "c"}, {"b", "a", "c", "a"}, 1, "c"},
    /* The folder read again keeps the file that plays; f0 came before it. */
    {"folder_read_again", {"dir", "c"}, {"dir", "c"}, 1, "f2", false, false, false, 0, add_to_folder},
    {"shuffle_on", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, 0, next_listed, false, false, true},
    {"shuffle_off", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, from_the_list, next_listed, false, true, false},
    {"loop_off_at_the_last_entry", {"a", "b"}, {"c", "a", "b"}, 2, ends, false, false, false, 1},
    {"loop_on_at_the_last_entry", {"a", "b"}, {"c", "a", "b"}, 2, "c", true, false, false, 1},
};

class EditsReal : public ::testing::TestWithParam<EditRow> {
      protected:
	void SetUp() override
	{
		for (const char *name : {"a", "b", "c", "d"})
			ASSERT_FALSE(clip_path(name).empty()) << "ffmpeg made " << name;
		for (const char *name : {"f0.mkv", "f1.mkv", "f2.mkv"})
			fs::remove(folder() + "/" + name);
		fs::copy_file(clip_path("a"), folder() + "/f1.mkv");
		fs::copy_file(clip_path("b"), folder() + "/f2.mkv");
	}
	/* The path of what a row's `follows` names. */
	static std::string path_named(const std::string &name)
	{
		return name[0] == 'f' ? folder() + "/" + name + ".mkv" : clip_path(name);
	}
};

/* The clip at `index` plays and its time read past 1 s. */
bool plays_past_a_second(Edited &e, long index)
{
	return wait_until(
	    [&] { return e.item().index == index && e.state() == OBS_MEDIA_STATE_PLAYING && e.time() > 1000; }, 20);
}

TEST_P(EditsReal, TheClipPlaysOnAndTheNewListFollows)
{
	const EditRow &row = GetParam();
	Edited e;
	OBSDataAutoRelease first = settings_of(row.before, row.loop, row.shuffle_before);
	e.start(first);
	ASSERT_TRUE(plays_past_a_second(e, 0));
	if (row.start_at != 0) {
		ASSERT_TRUE(play_playlist_item(e.source, row.start_at));
		ASSERT_TRUE(plays_past_a_second(e, row.start_at));
	}
	if (row.before_edit)
		row.before_edit();
	const PlaylistItem kept = e.item();
	const int started = e.started;
	const int64_t before = e.time();

	OBSDataAutoRelease second = settings_of(row.after, row.loop, row.shuffle_after);
	e.edit(second);
	const PlaylistItem now = e.item();
	std::vector<std::string> listed;
	{
		std::lock_guard<std::mutex> lock(e.ctx->published.mutex);
		listed = e.ctx->published.paths;
	}
	long position = row.position;
	if (position == from_the_list)
		position = (long)(std::find(listed.begin(), listed.end(), kept.path) - listed.begin());
	EXPECT_EQ(now.index, position);
	EXPECT_EQ(now.path, kept.path) << "the position names the clip that plays";
	EXPECT_EQ(now.count, (long long)listed.size());
	EXPECT_EQ(e.state(), OBS_MEDIA_STATE_PLAYING);
	/* Its time goes on from where it was: no new opening. */
	EXPECT_GE(e.time(), before);
	EXPECT_TRUE(wait_until([&] { return e.time() > before + 500 || e.started != started; }, 10));
	EXPECT_EQ(e.started, started) << "no media_started for the edit";
	EXPECT_EQ(e.item().path, kept.path);

	std::string follows = row.follows;
	if (follows == next_listed) {
		ASSERT_GE(position, 0);
		follows = (size_t)position + 1 < listed.size() ? listed[(size_t)position + 1] : ends;
	} else if (!follows.empty()) {
		follows = path_named(follows);
	}
	if (follows.empty()) {
		EXPECT_TRUE(wait_until([&] { return e.state() == OBS_MEDIA_STATE_ENDED; }, 20)) << "the list ended";
		EXPECT_EQ(e.started, started);
		return;
	}
	ASSERT_TRUE(wait_until([&] { return e.started > started && e.item().path != kept.path; }, 20))
	    << "the next clip started";
	EXPECT_EQ(e.item().path, follows);
	if (position >= 0) {
		const long after = (position + 1) % (long)listed.size();
		EXPECT_EQ(e.item().index, after) << "the entry after it in the new list";
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, EditsReal, ::testing::ValuesIn(edit_rows),
			 [](const ::testing::TestParamInfo<EditRow> &i) { return std::string(i.param.name); });

/* With the setting on, a stopped list takes the edit and stays stopped; a paused clip stays paused
 * at its time, and a play goes on from there. */
TEST(EditsRealAtRest, AStoppedListStaysStoppedAndAPausedClipStaysPaused)
{
	Edited e;
	OBSDataAutoRelease first = settings_of({"a", "b", "c"}, false, false);
	e.start(first);
	ASSERT_TRUE(plays_past_a_second(e, 0));
	const int started = e.started;

	obs_source_media_play_pause(e.source, true);
	ASSERT_TRUE(wait_until([&] { return e.state() == OBS_MEDIA_STATE_PAUSED; }, 10));
	ASSERT_TRUE(worker_wait_idle(e.ctx));
	const int64_t paused_at = e.time();
	OBSDataAutoRelease reordered = settings_of({"b", "a", "c"}, false, false);
	e.edit(reordered);
	EXPECT_EQ(e.state(), OBS_MEDIA_STATE_PAUSED);
	EXPECT_EQ(e.time(), paused_at) << "the time holds while paused";
	EXPECT_EQ(e.item().index, 1);
	obs_source_media_play_pause(e.source, false);
	EXPECT_TRUE(wait_until([&] { return e.time() > paused_at + 300; }, 10)) << "it goes on from its pause";
	EXPECT_EQ(e.started, started);
	EXPECT_EQ(e.item().index, 1);

	obs_source_media_stop(e.source);
	ASSERT_TRUE(worker_wait_idle(e.ctx));
	OBSDataAutoRelease again = settings_of({"c", "a"}, false, false);
	e.edit(again);
	EXPECT_EQ(e.state(), OBS_MEDIA_STATE_STOPPED);
	EXPECT_EQ(e.item().count, 2);
	EXPECT_EQ(vlc.libvlc_media_player_get_state(player_at_hand(e.ctx).player), libvlc_Stopped);
	EXPECT_EQ(e.started, started) << "nothing opened";
}

/* A script's burst: 50 updates queued on the host's thread within a second, each a new order or
 * one more entry. The clip plays on through all of them and the last one counts. */
TEST(EditsRealBurst, FiftyEditsInASecond)
{
	Edited e;
	OBSDataAutoRelease first = settings_of({"a", "b", "c", "d"}, false, false);
	e.start(first);
	ASSERT_TRUE(plays_past_a_second(e, 0));
	const int started = e.started;
	const int64_t before = e.time();

	const std::vector<std::vector<std::string>> orders = {
	    {"b", "a", "c", "d"}, {"c", "d", "a"}, {"a", "b", "c", "d", "b"}, {"d", "c", "b", "a"}};
	std::vector<OBSDataAutoRelease> edits;
	for (int i = 0; i < 49; i++)
		edits.push_back(settings_of(orders[(size_t)i % orders.size()], false, false));
	edits.push_back(settings_of({"c", "d", "a", "b"}, false, false));
	struct Update {
		obs_source_t *source;
		obs_data_t *settings;
	};
	std::vector<Update> updates;
	for (auto &s : edits)
		updates.push_back({e.source, s.Get()});
	const auto sent = std::chrono::steady_clock::now();
	for (size_t i = 0; i < updates.size(); i++)
		obs_queue_task(
		    OBS_TASK_GRAPHICS,
		    [](void *data) {
			    auto *u = static_cast<Update *>(data);
			    obs_source_update(u->source, u->settings);
		    },
		    &updates[i], i + 1 == updates.size());
	const double queued_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
	ASSERT_TRUE(wait_until([&] { return e.item().count == 4 && e.item().index == 2; }, 10))
	    << "the last edit applied: index " << e.item().index;
	ASSERT_TRUE(worker_wait_idle(e.ctx));
	printf("50 edits queued in %.3f s, applied %.3f s after the first\n", queued_s,
	       std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
	EXPECT_EQ(e.item().path, clip_path("a"));
	EXPECT_GE(e.time(), before);
	EXPECT_EQ(e.started, started) << "no reopening";
	ASSERT_TRUE(wait_until([&] { return e.started > started; }, 20));
	EXPECT_EQ(e.item().path, clip_path("b")) << "the last edit's next";
	EXPECT_EQ(e.item().index, 3);
}

/* The audio track and subtitles changed by an edit reach the playing clip: the host hears the
 * second tone and shows the green text (subtitles were off before: no red one), without a new
 * opening. */
TEST(EditsRealTracks, TrackAndSubtitlesChangeOnThePlayingClip)
{
	Edited e;
	OBSDataAutoRelease first = settings_of({"tracks", "a"}, false, false);
	e.start(first);
	FrameTap frames(e.source);
	obs_set_output_source(0, e.source);
	ASSERT_TRUE(plays_past_a_second(e, 0));
	const int started = e.started;

	OBSDataAutoRelease second = settings_of({"tracks", "a"}, false, false);
	obs_data_set_int(second, "track", 2);
	obs_data_set_bool(second, "subtitle_enable", true);
	obs_data_set_int(second, "subtitle", 2);
	e.edit(second);
	const int64_t edited_at = e.time();
	/* What the host still held of the first tone is mixed by then. */
	ASSERT_TRUE(wait_until([&] { return e.time() > edited_at + 500; }, 10));
	AudioTap audio(e.source);
	ASSERT_TRUE(wait_until([&] { return audio.frames() >= 48000; }, 10)) << "a second of sound";
	const double heard = pitch(audio.channel(0), 48000);
	const Text text = most_text(frames);
	printf("after the edit: heard %.0f Hz, red text %zu, green text %zu\n", heard, text.red, text.green);
	obs_set_output_source(0, nullptr);
	EXPECT_NEAR(heard, 1000, 50) << "the second audio track";
	EXPECT_GE(text.green, 20u) << "the second subtitle track shows";
	EXPECT_LT(text.red, 5u);
	EXPECT_EQ(e.started, started) << "no reopening";
	EXPECT_EQ(e.item().index, 0);
}

/* The now-playing file's {index}/{count} and the save slot's point follow the new list; a removed
 * clip that plays on keeps its {file} and has no {index}. */
TEST(EditsRealOutputs, NowPlayingAndTheSavedPointFollowTheNewList)
{
	Edited e;
	const std::string file = scratch_dir("edit-now-playing") + "/now.txt";
	/* Long enough that the point keeps a time (it goes back 3 s, and not into the last 5). */
	const std::string long_clip = test_clip("edit-long.mkv", 32, 32, 12.0);
	ASSERT_FALSE(long_clip.empty());
	auto settings = [&](const std::vector<std::string> &names) {
		OBSDataAutoRelease s = settings_of(names, false, false);
		OBSDataArrayAutoRelease list = obs_data_get_array(s, "playlist");
		for (size_t i = 0; i < names.size(); i++) {
			OBSDataAutoRelease element = obs_data_array_item(list, i);
			if (names[i] == "long")
				obs_data_set_string(element, "value", long_clip.c_str());
		}
		obs_data_set_string(s, "now_playing_file", file.c_str());
		obs_data_set_string(s, "now_playing_format", "[{index}/]{count} {file}");
		obs_data_set_bool(s, "resume", true);
		return s;
	};
	auto text = [&] {
		std::ifstream in(file);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	};
	struct Point {
		long long index = -1;
		std::string path;
		long long time_ms = -1;
	};
	auto saved_point = [&] {
		obs_source_save(e.source);
		OBSDataAutoRelease saved = obs_source_get_settings(e.source);
		OBSDataAutoRelease stored = obs_data_get_obj(saved, resume_settings_key);
		Point p;
		if (stored) {
			p.index = obs_data_get_int(stored, "index");
			p.path = obs_data_get_string(stored, "path");
			p.time_ms = obs_data_get_int(stored, "time_ms");
		}
		return p;
	};

	OBSDataAutoRelease first = settings({"long", "b", "c"});
	e.start(first);
	ASSERT_TRUE(plays_past_a_second(e, 0));
	EXPECT_TRUE(wait_until([&] { return text() == "1/3 edit-long"; }, 5)) << text();

	OBSDataAutoRelease second = settings({"d", "c", "long", "b"});
	e.edit(second);
	EXPECT_EQ(text(), "3/4 edit-long");
	ASSERT_TRUE(wait_until([&] { return e.time() > 4000; }, 10));
	const Point kept = saved_point();
	EXPECT_EQ(kept.index, 2);
	EXPECT_EQ(kept.path, long_clip);
	EXPECT_GT(kept.time_ms, 0);

	/* Removed, it still plays: the point is the entry that followed it, from its start. */
	OBSDataAutoRelease third = settings({"d", "c", "b"});
	e.edit(third);
	EXPECT_EQ(text(), "3 edit-long") << "no place in the list, and still its file";
	const Point removed = saved_point();
	EXPECT_EQ(removed.index, 2);
	EXPECT_EQ(removed.path, clip_path("b"));
	EXPECT_EQ(removed.time_ms, 0);
}

} // namespace
