// SPDX-License-Identifier: GPL-2.0-or-later
/* Going on where the source left off, with the real host and the real libVLC: a playing source's
 * settings are saved as the host saves a scene collection (its save slot, then its settings, as
 * JSON), the source is destroyed, and a new one made from those settings plays on from there. */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http_server.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/resume.h"
#include "source/worker/worker.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *unused_line = "the stored point to go on from is not used";

/* Clips long enough for a point that is neither at their start nor in their last seconds. */
std::string long_clip(const std::string &name, uint32_t width)
{
	return test_clip(name, width, 16, 12);
}

std::optional<std::string> metadata(obs_source_t *source, const char *tag)
{
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", tag);
	proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	const char *text = nullptr;
	std::optional<std::string> out;
	if (calldata_get_string(&cd, "tag_data", &text))
		out = text ? text : "";
	calldata_free(&cd);
	return out;
}

std::string read_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

/* The stored point as the save slot left it; index -2 when there is none. */
struct Stored {
	long long index = -2, item = -2, time_ms = -2;
	std::string path;
	std::vector<std::string> order;
	bool has_order = false;
};

Stored stored_point(obs_data_t *settings)
{
	Stored s;
	OBSDataAutoRelease point = obs_data_get_obj(settings, resume_settings_key);
	if (!point)
		return s;
	s.index = obs_data_get_int(point, "index");
	s.item = obs_data_get_int(point, "item");
	s.time_ms = obs_data_get_int(point, "time_ms");
	s.path = obs_data_get_string(point, "path");
	OBSDataArrayAutoRelease order = obs_data_get_array(point, "order");
	s.has_order = order != nullptr;
	for (size_t i = 0; i < obs_data_array_count(order); i++) {
		OBSDataAutoRelease element = obs_data_array_item(order, i);
		s.order.push_back(obs_data_get_string(element, "path"));
	}
	return s;
}

struct Resume : ::testing::Test {
	TestHost host{real_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	int sources_made = 0;

	static OBSDataAutoRelease settings_of(const std::vector<std::string> &items, bool shuffle = false)
	{
		OBSDataAutoRelease settings = playlist_settings(items);
		obs_data_set_bool(settings, "resume", true);
		obs_data_set_bool(settings, "shuffle", shuffle);
		obs_data_set_bool(settings, "loop", false);
		obs_data_set_string(settings, "playback_behavior", "always_play");
		return settings;
	}

	void make(obs_data_t *settings)
	{
		source = host.create_source(settings, ("resume " + std::to_string(sources_made++)).c_str());
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
	}
	/* As the host saves a scene collection and loads it at its next start: the save slot, the
	 * settings as JSON, the source gone, a new one made from the JSON. */
	OBSDataAutoRelease save()
	{
		obs_source_save(source);
		OBSDataAutoRelease settings = obs_source_get_settings(source);
		return OBSDataAutoRelease(obs_data_create_from_json(obs_data_get_json(settings)));
	}
	void destroy()
	{
		source = nullptr;
		ctx = nullptr;
		obs_wait_for_destroy_queue();
	}
	void save_and_make_again(OBSDataAutoRelease *saved = nullptr)
	{
		OBSDataAutoRelease settings = save();
		destroy();
		make(settings);
		if (saved)
			*saved = std::move(settings);
	}

	/* libVLC's own time of the item that plays, not the one the module published. */
	int64_t player_time() const { return vlc.libvlc_media_player_get_time(player_at_hand(ctx).player); }
	/* Entry `index` plays: the position, the state, and the title libVLC gives the item that
	 * plays (a file's name), since the position is published before the player moves. An entry
	 * that is a playlist file plays its items, which have titles of their own. */
	bool playing_at(long index) const
	{
		PlaylistItem now = playlist_item(source);
		if (now.index != index || obs_source_media_get_state(source) != OBS_MEDIA_STATE_PLAYING ||
		    vlc.libvlc_media_player_get_state(player_at_hand(ctx).player) != libvlc_Playing ||
		    player_time() <= 0)
			return false;
		const std::string name = now.path.substr(now.path.rfind('/') + 1);
		return name.size() > 4 && name.substr(name.size() - 4) == ".m3u" ? true
										 : metadata(source, "title") == name;
	}
	/* Plays entry `index` and seeks to `ms`; waits until libVLC plays there. */
	void play_at(long index, int64_t ms)
	{
		ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20)) << "the first entry plays";
		if (index != 0) {
			ASSERT_TRUE(play_playlist_item(source, index));
			ASSERT_TRUE(wait_until([&] { return playing_at(index); }, 20));
		}
		seek_to(ms);
	}
	void seek_to(int64_t ms)
	{
		obs_source_media_set_time(source, ms);
		ASSERT_TRUE(wait_until([&] { return player_time() >= ms; }, 20)) << "libVLC played past " << ms;
	}
	/* The new source's first play, at `index` within a few seconds after `from_ms`: the first
	 * time libVLC reports is already there, so no picture of the item's start was shown. */
	void expect_plays_from(long index, int64_t from_ms)
	{
		int64_t first = -1;
		ASSERT_TRUE(wait_until(
		    [&] {
			    const int64_t t = player_time();
			    if (first < 0 && t > 0)
				    first = t;
			    return playing_at(index);
		    },
		    20))
		    << "entry " << index << " plays; at " << playlist_item(source).index;
		EXPECT_GE(first, from_ms - 500) << "libVLC started the item from its start";
		EXPECT_LT(first, from_ms + 3000);
		EXPECT_GE(obs_source_media_get_time(source), from_ms - 500) << "the host's time reads the point";
	}
	size_t unused_lines() const { return host.log_matching(unused_line).size(); }
};

TEST_F(Resume, GoesOnWithTheSameEntryAFewSecondsBack)
{
	const std::string a = long_clip("resume-a.mkv", 16), b = long_clip("resume-b.mkv", 32),
			  c = long_clip("resume-c.mkv", 48);
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	const fs::path now_playing = fs::path(scratch_dir("resume-now-playing")) / "now.txt";
	OBSDataAutoRelease settings = settings_of({a, b, c});
	obs_data_set_string(settings, "now_playing_file", now_playing.string().c_str());
	obs_data_set_string(settings, "now_playing_format", "{index}/{count} {file}");
	make(settings);
	play_at(1, 7000);

	OBSDataAutoRelease saved;
	save_and_make_again(&saved);
	Stored point = stored_point(saved);
	EXPECT_EQ(point.index, 1);
	EXPECT_EQ(point.path, b);
	EXPECT_EQ(point.item, -1);
	/* Three seconds back, as users expect to hear the last moment again. */
	EXPECT_GE(point.time_ms, 7000 - 3000);
	EXPECT_LT(point.time_ms, 7000 - 3000 + 2000);
	EXPECT_FALSE(point.has_order) << "no order without shuffle";

	expect_plays_from(1, point.time_ms);
	/* As play_playlist_item and a seek leave it. */
	PlaylistItem now = playlist_item(source);
	EXPECT_EQ(now.count, 3);
	EXPECT_EQ(now.path, b);
	EXPECT_TRUE(wait_until([&] { return read_file(now_playing) == "2/3 resume-b"; }, 10)) << read_file(now_playing);
	EXPECT_GT(obs_source_media_get_duration(source), 10000);
	EXPECT_EQ(unused_lines(), 0u);

	/* The list goes on after it, as from any entry. */
	ASSERT_TRUE(wait_until([&] { return playing_at(2); }, 20));

	/* The source plays on: saved again, it is at its place now. */
	seek_to(6000);
	save_and_make_again(&saved);
	point = stored_point(saved);
	EXPECT_EQ(point.index, 2);
	EXPECT_EQ(point.path, c);
	expect_plays_from(2, point.time_ms);
}

TEST_F(Resume, ShuffledListKeepsItsOrder)
{
	const std::string made = long_clip("resume-shuffle.mkv", 16);
	ASSERT_FALSE(made.empty());
	const fs::path dir = scratch_dir("resume-shuffle");
	std::vector<std::string> items;
	for (const char *name : {"one.mkv", "two.mkv", "three.mkv", "four.mkv", "five.mkv", "six.mkv"}) {
		fs::copy_file(made, dir / name);
		items.push_back((dir / name).string());
	}
	OBSDataAutoRelease settings = settings_of(items, true);
	make(settings);
	play_at(4, 6000);
	std::vector<std::string> order;
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		order = ctx->published.paths;
	}
	ASSERT_EQ(order.size(), items.size());

	/* Each new source would draw an order of its own: the point's order replaces it. */
	OBSDataAutoRelease saved;
	save_and_make_again(&saved);
	Stored point = stored_point(saved);
	EXPECT_EQ(point.index, 4);
	EXPECT_EQ(point.path, order[4]);
	EXPECT_EQ(point.order, order);
	expect_plays_from(4, point.time_ms);
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		EXPECT_EQ(ctx->published.paths, order);
	}
	EXPECT_EQ(unused_lines(), 0u);
}

/* The playlist was edited between the save and the next start. */
TEST_F(Resume, EditedPlaylistFindsTheEntryOrStartsOver)
{
	const std::string a = long_clip("resume-a.mkv", 16), b = long_clip("resume-b.mkv", 32),
			  c = long_clip("resume-c.mkv", 48);
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	OBSDataAutoRelease settings = settings_of({a, b, c});
	make(settings);
	play_at(2, 6000);
	OBSDataAutoRelease saved = save();
	destroy();
	const Stored point = stored_point(saved);
	ASSERT_EQ(point.index, 2);

	struct Case {
		const char *name;
		std::vector<std::string> items;
		long index; /* where it plays on; -1: from the top */
	} cases[] = {
	    {"moved to the front", {c, a}, 0},
	    {"listed twice, the stored position first", {a, b, c, c}, 2},
	    {"removed", {a, b}, -1},
	};
	for (auto &e : cases) {
		SCOPED_TRACE(e.name);
		OBSDataAutoRelease edited = obs_data_create_from_json(obs_data_get_json(saved));
		OBSDataAutoRelease list = playlist_settings(e.items);
		OBSDataArrayAutoRelease array = obs_data_get_array(list, "playlist");
		obs_data_set_array(edited, "playlist", array);
		const size_t lines = unused_lines();
		make(edited);
		if (e.index >= 0) {
			expect_plays_from(e.index, point.time_ms);
			EXPECT_EQ(unused_lines(), lines);
		} else {
			ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
			EXPECT_LT(player_time(), 2500) << "from the start of the first entry";
			EXPECT_EQ(unused_lines(), lines + 1) << "one line says why";
		}
		destroy();
	}
}

TEST_F(Resume, InsideAPlaylistFile)
{
	const std::string a = long_clip("resume-a.mkv", 16), x = long_clip("resume-x.mkv", 32),
			  y = long_clip("resume-y.mkv", 48);
	ASSERT_FALSE(a.empty() || x.empty() || y.empty());
	const fs::path list = fs::path(scratch_dir("resume-m3u")) / "list.m3u";
	std::ofstream(list) << "#EXTM3U\n" << x << "\n" << y << "\n";
	OBSDataAutoRelease settings = settings_of({a, list.string()});
	make(settings);
	ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
	ASSERT_TRUE(play_playlist_item(source, 1));
	ASSERT_TRUE(wait_until([&] { return playing_at(1) && metadata(source, "title") == x; }, 20))
	    << metadata(source, "title").value_or("(none)") << " at " << playlist_item(source).index;
	obs_source_media_next(source);
	ASSERT_TRUE(wait_until([&] { return playing_at(1) && metadata(source, "title") == y; }, 20))
	    << "the file's second item";
	seek_to(6000);

	OBSDataAutoRelease saved;
	save_and_make_again(&saved);
	Stored point = stored_point(saved);
	EXPECT_EQ(point.index, 1);
	EXPECT_EQ(point.path, list.string());
	EXPECT_EQ(point.item, 1);
	/* The file itself plays first, then its second item from the point (named by its path). */
	ASSERT_TRUE(wait_until([&] { return metadata(source, "title") == y; }, 20));
	expect_plays_from(1, point.time_ms);
	EXPECT_EQ(playlist_item(source).path, list.string()) << "the position is the file's own entry";
	EXPECT_EQ(unused_lines(), 0u);

	/* The file lost items since: it plays from its first one, as an edited playlist starts over. */
	destroy();
	OBSDataAutoRelease point_data = obs_data_get_obj(saved, resume_settings_key);
	obs_data_set_int(point_data, "item", 5);
	make(saved);
	ASSERT_TRUE(wait_until([&] { return playing_at(1) && metadata(source, "title") == x; }, 20));
	EXPECT_LT(player_time(), 2500);
	EXPECT_EQ(unused_lines(), 1u) << "one line says why";
}

/* At an item's last seconds nothing is left to go on with: the next item instead, from its start. */
TEST_F(Resume, NeverIntoTheLastSecondsOfAnItem)
{
	const std::string a = long_clip("resume-a.mkv", 16), b = long_clip("resume-b.mkv", 32),
			  c = long_clip("resume-c.mkv", 48);
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	OBSDataAutoRelease settings = settings_of({a, b, c});
	make(settings);
	play_at(0, 12000 - 5000 + 1500); /* in the item's last five seconds */
	OBSDataAutoRelease saved;
	save_and_make_again(&saved);
	Stored point = stored_point(saved);
	EXPECT_EQ(point.index, 1);
	EXPECT_EQ(point.path, b);
	EXPECT_EQ(point.time_ms, 0);
	ASSERT_TRUE(wait_until([&] { return playing_at(1); }, 20));
	EXPECT_LT(player_time(), 2500);

	/* The last seconds of the last entry of a list that does not loop: nothing to go on with. */
	ASSERT_TRUE(play_playlist_item(source, 2));
	ASSERT_TRUE(wait_until([&] { return playing_at(2); }, 20));
	seek_to(12000 - 5000 + 1500);
	saved = save();
	EXPECT_EQ(stored_point(saved).index, -2) << "no point is kept";
}

TEST_F(Resume, LiveStreamStartsFresh)
{
	/* MP3 without its length header, served without a length: libVLC knows no length. */
	const std::string made = test_media("resume-live.mp3", "-f lavfi -i sine=f=440:duration=30 -c:a libmp3lame "
							       "-write_xing 0 -id3v2_version 0");
	const std::string a = long_clip("resume-a.mkv", 16);
	ASSERT_FALSE(made.empty() || a.empty());
	const fs::path dir = scratch_dir("resume-live");
	fs::copy_file(made, dir / "live.mp3");
	HttpServer server({dir.string(), HttpServer::Mode::live});
	ASSERT_TRUE(server.running());
	const std::string url = server.url("live.mp3");

	OBSDataAutoRelease settings = settings_of({a, url});
	make(settings);
	ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
	ASSERT_TRUE(play_playlist_item(source, 1));
	ASSERT_TRUE(wait_until([&] { return playing_at(1) && player_time() >= 4000; }, 30));
	ASSERT_LE(obs_source_media_get_duration(source), 0) << "a stream without a length";

	OBSDataAutoRelease saved;
	save_and_make_again(&saved);
	Stored point = stored_point(saved);
	EXPECT_EQ(point.index, 1);
	EXPECT_EQ(point.path, url);
	EXPECT_EQ(point.time_ms, 0) << "no time in a live stream";
	ASSERT_TRUE(wait_until([&] { return playing_at(1); }, 30));
	EXPECT_LT(player_time(), 3000) << "the stream plays fresh";
}

/* What the user did last counts: a restart, a stop, a change of the settings. */
TEST_F(Resume, TheUsersRestartStopOrChangeStartsFromTheTop)
{
	const std::string a = long_clip("resume-a.mkv", 16), b = long_clip("resume-b.mkv", 32),
			  c = long_clip("resume-c.mkv", 48);
	ASSERT_FALSE(a.empty() || b.empty() || c.empty());
	OBSDataAutoRelease settings = settings_of({a, b, c});
	make(settings);
	play_at(2, 6000);
	obs_source_media_restart(source);
	ASSERT_TRUE(wait_until([&] { return playing_at(0) && player_time() < 2500; }, 20));
	OBSDataAutoRelease saved;
	save_and_make_again(&saved);
	EXPECT_EQ(stored_point(saved).index, 0) << "after the restart, at the top";
	ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
	EXPECT_LT(player_time(), 2500);

	/* After a stop nothing is kept. */
	play_at(2, 6000);
	obs_source_media_stop(source);
	ASSERT_TRUE(wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_STOPPED; }, 10));
	save_and_make_again(&saved);
	EXPECT_EQ(stored_point(saved).index, -2);
	ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
	EXPECT_LT(player_time(), 2500);

	/* A source that waits to be shown keeps its point through a save; a change of its settings
	 * before that forgets it, and so does a restart. */
	play_at(2, 6000);
	OBSDataAutoRelease stored = save();
	const Stored point = stored_point(stored);
	ASSERT_EQ(point.index, 2);
	destroy();
	for (const char *change : {"none", "settings", "restart"}) {
		SCOPED_TRACE(change);
		/* A copy each time: a source shares the settings object it was made from. */
		OBSDataAutoRelease copy = obs_data_create_from_json(obs_data_get_json(stored));
		obs_data_set_string(copy, "playback_behavior", "stop_restart");
		make(copy);
		ASSERT_TRUE(wait_until([&] { return playlist_item(source).count == 3; }, 10)) << "the list is built";
		OBSDataAutoRelease again = save();
		const Stored kept = stored_point(again);
		EXPECT_EQ(kept.index, 2) << "saved again as it came";
		EXPECT_EQ(kept.time_ms, point.time_ms);
		if (std::string(change) == "settings") {
			/* An entry added: the count shows when the change was applied. */
			OBSDataAutoRelease list = playlist_settings({a, b, c, a});
			OBSDataArrayAutoRelease array = obs_data_get_array(list, "playlist");
			obs_data_set_array(again, "playlist", array);
			update_on_graphics_thread(source, again);
			ASSERT_TRUE(wait_until([&] { return playlist_item(source).count == 4; }, 10));
		} else if (std::string(change) == "restart") {
			obs_source_media_restart(source);
			ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
			EXPECT_LT(player_time(), 2500);
			destroy();
			continue;
		}
		obs_set_output_source(0, source);
		if (std::string(change) == "none")
			expect_plays_from(2, point.time_ms);
		else {
			ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
			EXPECT_LT(player_time(), 2500);
		}
		obs_set_output_source(0, nullptr);
		destroy();
	}

	/* The setting off: nothing is kept, and a point stored before is not used. */
	obs_data_set_string(stored, "playback_behavior", "always_play");
	obs_data_set_bool(stored, "resume", false);
	make(stored);
	ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
	EXPECT_LT(player_time(), 2500);
	EXPECT_EQ(stored_point(save()).index, -2);
}

/* Stored values the module did not write (an edited scene file, another version): each is left
 * aside with one log line, and playback starts from the top. */
TEST_F(Resume, BadStoredValuesStartFromTheTop)
{
	const std::string a = long_clip("resume-a.mkv", 16), b = long_clip("resume-b.mkv", 32);
	ASSERT_FALSE(a.empty() || b.empty());
	auto quoted = [](const std::string &text) {
		OBSDataAutoRelease d = obs_data_create();
		obs_data_set_string(d, "v", text.c_str());
		std::string json = obs_data_get_json(d);
		return json.substr(json.find(':') + 1, json.rfind('}') - json.find(':') - 1);
	};
	const std::string pa = quoted(a), pb = quoted(b);
	struct Case {
		const char *name;
		std::string point;
		bool shuffle = false;
	} cases[] = {
	    {"a negative time", R"({"index":1,"path":)" + pb + R"(,"item":-1,"time_ms":-5000})"},
	    {"a negative position", R"({"index":-1,"path":)" + pb + R"(,"time_ms":5000})"},
	    {"a position out of range, a path not listed", R"({"index":7,"path":"/nowhere.mkv","time_ms":5000})"},
	    {"a path not listed", R"({"index":1,"path":"/nowhere.mkv","time_ms":5000})"},
	    {"no path", R"({"index":1,"time_ms":5000})"},
	    {"a time that is a text", R"({"index":1,"path":)" + pb + R"(,"time_ms":"5000"})"},
	    {"a point that is a text", R"("1 5000")"},
	    {"a negative item", R"({"index":1,"path":)" + pb + R"(,"item":-3,"time_ms":5000})"},
	    {"a garbled order",
	     R"({"index":1,"path":)" + pb + R"(,"time_ms":5000,"order":[{"path":)" + pb + R"(},{"nopath":1}]})", true},
	    {"an order of other entries",
	     R"({"index":1,"path":)" + pb + R"(,"time_ms":5000,"order":[{"path":)" + pb + R"(},{"path":)" + pb + "}]}",
	     true},
	    {"an order that is not a list", R"({"index":1,"path":)" + pb + R"(,"time_ms":5000,"order":)" + pa + "}",
	     true},
	    {"no order for a shuffled list", R"({"index":1,"path":)" + pb + R"(,"time_ms":5000})", true},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		OBSDataAutoRelease settings = settings_of({a, b}, c.shuffle);
		const std::string json = "{\"v\":" + c.point + "}";
		OBSDataAutoRelease holder = obs_data_create_from_json(json.c_str());
		ASSERT_NE(holder.Get(), nullptr) << json;
		obs_data_item_t *item = obs_data_item_byname(holder, "v");
		ASSERT_NE(item, nullptr);
		OBSDataAutoRelease text = obs_data_create();
		if (obs_data_item_gettype(item) == OBS_DATA_OBJECT) {
			OBSDataAutoRelease point = obs_data_item_get_obj(item);
			obs_data_set_obj(settings, resume_settings_key, point);
		} else {
			obs_data_set_string(settings, resume_settings_key, obs_data_item_get_string(item));
		}
		obs_data_item_release(&item);
		const size_t lines = unused_lines();
		make(settings);
		ASSERT_TRUE(wait_until([&] { return playing_at(0); }, 20));
		EXPECT_LT(player_time(), 2500) << "from the start of the first entry";
		EXPECT_EQ(unused_lines(), lines + 1) << "one line says why";
		destroy();
	}
}

} // namespace
