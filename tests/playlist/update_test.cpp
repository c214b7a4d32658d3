// SPDX-License-Identifier: GPL-2.0-or-later
/* Playlist building through playlist_source_update, in process with the fake libVLC: the exact
 * libVLC calls, the reuse of media and their references, options, shuffle, loop, start and the
 * walk starting anew. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <util/platform.h>

#include "index_list_order.h"
#include "fakevlc.h"
#include "fake_host.h"
#include "source/worker/worker.h"
#include "libvlc/libvlc_binding.h"
#include "source/settings.h"
#include "source/settings.h"

namespace fs = std::filesystem;

namespace {

/* Calls of `function` since the log was last cleared (fakevlc_calls counts since the reset). */
size_t logged_calls(const std::string &function)
{
	size_t n = 0;
	std::istringstream log(fakevlc_log());
	// The name is the text before the first space, or the whole line without one. It must match in
	// full, so a function whose name merely begins with the one asked for is not counted.
	for (std::string line; std::getline(log, line);)
		if (line.substr(0, line.find(' ')) == function)
			n++;
	return n;
}

/* One source whose first (host-applied) update has run; the test then calls the update itself
 * on its own thread, as the host's video thread would. Its destruction checks that every media
 * and list reference came back. */
struct Source {
	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;

	Source()
	{
		source = host.create_source();
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		EXPECT_NE(ctx, nullptr);
		wait_for_host_update();
		mp = ctx ? player_at_hand(ctx).player : nullptr;
		fakevlc_clear_log();
	}
	~Source()
	{
		obs_set_output_source(0, nullptr);
		source = nullptr;
		wait_for_destroy();
		EXPECT_EQ(fakevlc_live("media"), 0) << "media references left after destroy";
		EXPECT_EQ(fakevlc_live("media_list"), 0);
	}

	/* Settings as the host hands them over: with the source's defaults. */
	void update(obs_data_t *settings)
	{
		playlist_source_defaults(settings);
		playlist_source_update(ctx, settings);
		worker_wait_idle(ctx);
	}
	void update(const std::vector<std::string> &items, const std::map<std::string, std::string> &json = {})
	{
		OBSDataAutoRelease settings = playlist_settings(items);
		for (auto &[key, value] : json) {
			std::string text = "{\"v\":" + value + "}";
			OBSDataAutoRelease parsed = obs_data_create_from_json(text.c_str());
			obs_data_item_t *item = obs_data_item_byname(parsed, "v");
			switch (obs_data_item_gettype(item)) {
			case OBS_DATA_BOOLEAN:
				obs_data_set_bool(settings, key.c_str(), obs_data_item_get_bool(item));
				break;
			case OBS_DATA_NUMBER:
				obs_data_set_int(settings, key.c_str(), obs_data_item_get_int(item));
				break;
			default:
				obs_data_set_string(settings, key.c_str(), obs_data_item_get_string(item));
			}
			obs_data_item_release(&item);
		}
		update(settings);
	}

	std::vector<std::string> paths() const
	{
		std::vector<std::string> out;
		for (size_t i = 0; i < ctx->w.entries.num; i++)
			out.push_back(ctx->w.entries.array[i].path);
		return out;
	}
	libvlc_media_t *media(size_t i) const { return ctx->w.entries.array[i].media; }

	/* The end of the item that plays, as libVLC reports it; the worker's move waited for. */
	void end_item()
	{
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		worker_wait_idle(ctx);
	}

	/* Each media holds one reference per entry and the player's, if it was given it, nothing
	 * more. The media lists alive are the `own_lists` that media hold of their items (made when
	 * the walk counted them as an item opened or looked into an item that ended); the walk holds
	 * none outside a playlist file. */
	void expect_balanced_refs(int own_lists = 0) const
	{
		std::map<libvlc_media_t *, int> expected;
		for (size_t i = 0; i < ctx->w.entries.num; i++)
			expected[media(i)]++;
		if (libvlc_media_t *playing = fakevlc_player_media(mp))
			expected[playing]++;
		int total = 0;
		for (auto &[m, refs] : expected) {
			EXPECT_EQ(fakevlc_media_refs(m), refs) << fakevlc_media_mrl(m);
			total += refs;
		}
		EXPECT_EQ(fakevlc_live("media"), total) << "no media outside the playlist and the player";
		EXPECT_EQ(fakevlc_live("media_list"), own_lists);
	}
};

TEST(PlaylistUpdate, CallsInTheirOrderForAPlainPlaylist)
{
	Source s;
	s.update({"/media/a.mkv", "http://127.0.0.1/b.mkv"});
	std::vector<std::string> expected = {
	    "libvlc_media_new_path",     "libvlc_media_add_option",  "libvlc_media_add_option",
	    "libvlc_media_new_location", "libvlc_media_add_option",  "libvlc_media_add_option",
	    "libvlc_media_add_option",   "libvlc_media_player_stop",
	};
	std::vector<std::string> calls;
	std::istringstream log(fakevlc_log());
	for (std::string line; std::getline(log, line);) {
		std::string name = line.substr(0, line.find(' '));
		if (name != "libvlc_media_retain" && name != "libvlc_media_release")
			calls.push_back(name);
	}
	EXPECT_EQ(calls, expected);
	EXPECT_EQ(s.paths(), (std::vector<std::string>{"/media/a.mkv", "http://127.0.0.1/b.mkv"}));
	/* Not active, not always-play: no start; the player is given nothing. */
	EXPECT_EQ(logged_calls("libvlc_media_player_play"), 0u);
	s.expect_balanced_refs();
}

TEST(PlaylistUpdate, OptionsPerItemKind)
{
	struct Case {
		const char *item;
		std::map<std::string, std::string> settings;
		const char *creator;
		const char *options;
		const char *mrl = nullptr; /* what libVLC is given, when not the item as written */
	} cases[] = {
	    {"/media/a.mkv", {}, "libvlc_media_new_path", ":audio-track=0\n:no-spu\n"},
	    {"/media/a.mkv",
	     {{"track", "3"}, {"subtitle_enable", "false"}, {"subtitle", "4"}},
	     "libvlc_media_new_path",
	     ":audio-track=2\n:no-spu\n"},
	    {"/media/a.mkv",
	     {{"subtitle_enable", "true"}, {"subtitle", "3"}},
	     "libvlc_media_new_path",
	     ":audio-track=0\n:spu\n:sub-track=2\n"},
	    {"http://127.0.0.1/a.mkv",
	     {{"network_caching", "1500"}},
	     "libvlc_media_new_location",
	     ":network-caching=1500\n:audio-track=0\n:no-spu\n"},
	    /* Every URL is a network item, whatever its scheme: live streams need the caching most. */
	    {"rtsp://127.0.0.1:8554/live",
	     {{"network_caching", "250"}},
	     "libvlc_media_new_location",
	     ":network-caching=250\n:audio-track=0\n:no-spu\n"},
	    {"udp://@127.0.0.1:1234",
	     {{"network_caching", "3000"}},
	     "libvlc_media_new_location",
	     ":network-caching=3000\n:audio-track=0\n:no-spu\n"},
	    {"rtmp://127.0.0.1/live/a",
	     {},
	     "libvlc_media_new_location",
	     ":network-caching=400\n:audio-track=0\n:no-spu\n"},
	    {"file:///media/a.mkv",
	     {{"subtitle_enable", "true"}},
	     "libvlc_media_new_location",
	     ":network-caching=400\n:audio-track=0\n:spu\n:sub-track=0\n"},
	    /* Option-like names are only ever a path: the options stay the integer ones. */
	    {"/media/clip :sout=#file{dst=x}.mp4",
	     {{"subtitle_enable", "true"}},
	     "libvlc_media_new_path",
	     ":audio-track=0\n:spu\n:sub-track=0\n"},
	    {"--sout=#file{dst=x}", {}, "libvlc_media_new_path", ":audio-track=0\n:no-spu\n"},
	    {"http://127.0.0.1/a.mkv :sout=#file{dst=x} %n%s",
	     {},
	     "libvlc_media_new_location",
	     ":network-caching=400\n:audio-track=0\n:no-spu\n",
	     "http://127.0.0.1/a.mkv%20:sout=#file%7Bdst=x%7D%20%25n%25s"},
	    /* Out-of-range integers are used as 32-bit values, with wrapping arithmetic. */
	    {"http://127.0.0.1/x",
	     {{"network_caching", "1000000000000"},
	      {"track", "2147483648"},
	      {"subtitle", "-9223372036854775808"},
	      {"subtitle_enable", "true"}},
	     "libvlc_media_new_location",
	     ":network-caching=-727379968\n:audio-track=2147483647\n:spu\n:sub-track=-1\n"},
	};
	Source s;
	for (auto &c : cases) {
		SCOPED_TRACE(c.item);
		/* A fresh media each time: the previous playlist is dropped first. */
		s.update(std::vector<std::string>{});
		fakevlc_clear_log();
		s.update({c.item}, c.settings);
		ASSERT_EQ(s.paths(), std::vector<std::string>{c.item});
		EXPECT_EQ(logged_calls(c.creator), 1u);
		EXPECT_STREQ(fakevlc_media_mrl(s.media(0)), c.mrl ? c.mrl : c.item);
		EXPECT_STREQ(fakevlc_media_options(s.media(0)), c.options);
	}
}

TEST(PlaylistUpdate, ReusesMediaAcrossUpdatesAndWithinOne)
{
	Source s;
	s.update({"/m/a.mkv", "/m/b.mkv", "/m/a.mkv"});
	ASSERT_EQ(s.paths().size(), 3u);
	EXPECT_EQ(s.media(0), s.media(2)) << "same path, one media";
	EXPECT_NE(s.media(0), s.media(1));
	EXPECT_EQ(logged_calls("libvlc_media_new_path"), 2u);
	s.expect_balanced_refs();
	libvlc_media_t *a = s.media(0), *b = s.media(1);

	/* Unchanged playlist: every media is reused and gets its options again. */
	fakevlc_clear_log();
	s.update({"/m/a.mkv", "/m/b.mkv", "/m/a.mkv"});
	EXPECT_EQ(logged_calls("libvlc_media_new_path"), 0u);
	EXPECT_EQ(s.media(0), a);
	EXPECT_EQ(s.media(1), b);
	EXPECT_EQ(s.media(2), a);
	EXPECT_STREQ(fakevlc_media_options(a), ":audio-track=0\n:no-spu\n:audio-track=0\n:no-spu\n"
					       ":audio-track=0\n:no-spu\n:audio-track=0\n:no-spu\n");
	s.expect_balanced_refs();

	/* The previous array is searched before the new one, and what is gone is released. */
	s.update({"/m/c.mkv", "/m/b.mkv", "/m/c.mkv"});
	EXPECT_EQ(s.media(1), b);
	EXPECT_EQ(s.media(0), s.media(2));
	s.expect_balanced_refs();
	EXPECT_EQ(fakevlc_live("media"), 2 + 1) << "a is gone: c (two entries) and b remain";

	/* On POSIX "\" is a file name character: the two spellings name two files. */
	s.update({"D:/a.mp4", "D:\\a.mp4"});
#ifdef _WIN32
	EXPECT_EQ(s.media(0), s.media(1));
#else
	EXPECT_NE(s.media(0), s.media(1));
	EXPECT_EQ(s.paths(), (std::vector<std::string>{"D:/a.mp4", "D:\\a.mp4"}));
#endif
	s.expect_balanced_refs();

	s.update(std::vector<std::string>{});
	EXPECT_TRUE(s.paths().empty());
	EXPECT_EQ(fakevlc_live("media"), 0);
}

/* A media kept across updates keeps the options of the earlier ones, and libVLC applies the last
 * of each: switching subtitles off after they were on (or on again) has to say so anew. */
TEST(PlaylistUpdate, SubtitleSwitchHoldsOnAReusedMedia)
{
	auto last_switch = [](const std::string &options) {
		const size_t on = options.rfind(":spu\n"), off = options.rfind(":no-spu\n");
		if (on == std::string::npos && off == std::string::npos)
			return std::string("none");
		return on != std::string::npos && (off == std::string::npos || on > off) ? std::string("on")
											 : std::string("off");
	};
	struct {
		const char *enable, *subtitle, *want;
		const char *sub_track; /* the last sub-track option, when on */
	} steps[] = {
	    {"true", "2", "on", ":sub-track=1\n"},
	    {"false", "2", "off", nullptr},
	    {"true", "3", "on", ":sub-track=2\n"},
	    {"false", "1", "off", nullptr},
	};
	Source s;
	libvlc_media_t *first = nullptr;
	for (const auto &step : steps) {
		SCOPED_TRACE(std::string("subtitle_enable ") + step.enable + ", subtitle " + step.subtitle);
		s.update({"/m/a.mkv"}, {{"subtitle_enable", step.enable}, {"subtitle", step.subtitle}});
		if (!first)
			first = s.media(0);
		ASSERT_EQ(s.media(0), first) << "the media is reused";
		const std::string options = fakevlc_media_options(s.media(0));
		EXPECT_EQ(last_switch(options), step.want) << options;
		if (step.sub_track)
			EXPECT_EQ(options.substr(options.rfind(":sub-track=")), step.sub_track) << options;
	}
}

TEST(PlaylistUpdate, RefusedItemsAreLeftOutSilently)
{
	Source s;
	fakevlc_refuse_mrl("/m/bad.mkv");
	fakevlc_refuse_mrl("http://127.0.0.1/bad");
	size_t log_lines = s.host.log().size();
	s.update({"/m/a.mkv", "/m/bad.mkv", "http://127.0.0.1/bad", "/m/b.mkv"});
	EXPECT_EQ(s.paths(), (std::vector<std::string>{"/m/a.mkv", "/m/b.mkv"}));
	EXPECT_EQ(s.host.log_matching("bad").size(), 0u);
	EXPECT_EQ(s.host.log().size(), log_lines) << "nothing is logged";
	s.expect_balanced_refs();

	/* All refused: an empty list, no start even when always playing. */
	fakevlc_clear_log();
	s.update({"/m/bad.mkv"}, {{"playback_behavior", "\"always_play\""}});
	EXPECT_TRUE(s.paths().empty());
	EXPECT_EQ(logged_calls("libvlc_media_player_play"), 0u);
	EXPECT_EQ(logged_calls("libvlc_media_player_set_media"), 0u);
}

/* Settings that users edit by hand or scripts write: none crashes, leaks or adds an option. */
TEST(PlaylistUpdate, BadInputNeverCrashesOrAddsOptions)
{
	struct Case {
		const char *name;
		const char *json;
		std::vector<std::string> paths;
	} cases[] = {
	    {"playlist is a text", R"({"playlist":"/m/a.mkv"})", {}},
	    {"playlist is a number", R"({"playlist":5})", {}},
	    {"playlist is an object", R"({"playlist":{"value":"/m/a.mkv"}})", {}},
	    {"playlist is absent", R"({})", {}},
	    {"items without a usable value",
	     R"({"playlist":[{}, {"value":""}, {"value":5}, {"value":null}, {"other":"/m/x.mkv"}, {"value":"/m/ok.mkv"}]})",
	     {"/m/ok.mkv"}},
	    {"items that are not objects",
	     R"({"playlist":["/m/a.mkv", 3, null, [], {"value":"/m/b.mkv"}]})",
	     {"/m/b.mkv"}},
	    {"'://' in odd places",
	     R"({"playlist":[{"value":"://"}, {"value":"a://"}, {"value":"://b"}, {"value":"/m/with://inside.mkv"}]})",
	     {"://", "a://", "://b", "/m/with://inside.mkv"}},
	    {"paths that do not exist",
	     R"({"playlist":[{"value":"/nonexistent/x.mkv"}, {"value":"/nonexistent/"}]})",
	     {"/nonexistent/x.mkv", "/nonexistent/"}},
	    {"odd names",
	     "{\"playlist\":[{\"value\":\"/m/na me.mkv\"}, {\"value\":\"/m/\\u00fcn\\u00ef c\\u00f8d\\u00e9 "
	     "\\u6f22.mkv\"},"
	     "{\"value\":\"/m/quo\\\"te's.mkv\"}, {\"value\":\"/m/new\\nline.mkv\"}, {\"value\":\"-leading.mkv\"},"
	     "{\"value\":\"%s%n%d.mkv\"}]}",
	     {"/m/na me.mkv",
	      "/m/\xc3\xbcn\xc3\xaf c\xc3\xb8"
	      "d\xc3\xa9 \xe6\xbc\xa2.mkv",
	      "/m/quo\"te's.mkv", "/m/new\nline.mkv", "-leading.mkv", "%s%n%d.mkv"}},
	    {"huge integers and an unknown behaviour",
	     R"({"playlist":[{"value":"http://127.0.0.1/x"}], "network_caching":9223372036854775807,
		    "track":-9223372036854775807, "subtitle":4294967297, "subtitle_enable":true,
		    "playback_behavior":"fast_forward"})",
	     {"http://127.0.0.1/x"}},
	    {"settings of the wrong types",
	     R"({"playlist":[{"value":"/m/a.mkv"}], "loop":"yes", "shuffle":"no", "track":"2",
		    "playback_behavior":7, "network_caching":[1]})",
	     {"/m/a.mkv"}},
	    /* Only a boolean true hides an entry. */
	    {"hidden flags of other types",
	     R"({"playlist":[{"value":"/m/a.mkv","hidden":"true"}, {"value":"/m/b.mkv","hidden":1},
		    {"value":"/m/c.mkv","hidden":null}, {"value":"/m/d.mkv","hidden":{"v":true}},
		    {"value":"/m/e.mkv","hidden":[true]}, {"value":"/m/f.mkv","hidden":true}]})",
	     {"/m/a.mkv", "/m/b.mkv", "/m/c.mkv", "/m/d.mkv", "/m/e.mkv"}},
	    {"a hidden item without a usable value",
	     R"({"playlist":[{"hidden":true}, {"value":5,"hidden":true}, {"value":"/m/a.mkv"}]})",
	     {"/m/a.mkv"}},
	};
	Source s;
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		OBSDataAutoRelease settings = obs_data_create_from_json(c.json);
		ASSERT_NE(settings.Get(), nullptr) << c.json;
		s.update(settings);
		EXPECT_EQ(s.paths(), c.paths);
		for (size_t i = 0; i < s.ctx->w.entries.num; i++) {
			std::istringstream options(fakevlc_media_options(s.media(i)));
			for (std::string option; std::getline(options, option);) {
				bool known = option == ":spu" || option == ":no-spu";
				for (const char *prefix : {":network-caching=", ":audio-track=", ":sub-track="})
					if (option.rfind(prefix, 0) == 0 &&
					    option.find_first_not_of("-0123456789", strlen(prefix)) ==
						std::string::npos)
						known = true;
				EXPECT_TRUE(known) << option;
			}
		}
		s.expect_balanced_refs();
		EXPECT_NE(s.ctx->w.behavior, BEHAVIOR_ALWAYS_PLAY);
	}
}

TEST(PlaylistUpdate, BehaviourLoopAndFlagsFromTheSettings)
{
	struct Case {
		const char *behavior;
		playback_behavior expected;
	} behaviors[] = {
	    {"stop_restart", BEHAVIOR_STOP_RESTART},
	    {"pause_unpause", BEHAVIOR_PAUSE_UNPAUSE},
	    {"PAUSE_Unpause", BEHAVIOR_PAUSE_UNPAUSE},
	    {"always_play", BEHAVIOR_ALWAYS_PLAY},
	    {"Always_Play", BEHAVIOR_ALWAYS_PLAY},
	    {"always_play ", BEHAVIOR_STOP_RESTART},
	    {"", BEHAVIOR_STOP_RESTART},
	    {"pause", BEHAVIOR_STOP_RESTART},
	};
	Source s;
	for (auto &c : behaviors) {
		s.ctx->w.behavior =
		    BEHAVIOR_PAUSE_UNPAUSE == c.expected ? BEHAVIOR_ALWAYS_PLAY : BEHAVIOR_PAUSE_UNPAUSE;
		s.update({"/m/a.mkv"}, {{"playback_behavior", std::string("\"") + c.behavior + "\""}});
		EXPECT_EQ(s.ctx->w.behavior, c.expected) << '"' << c.behavior << '"';
	}
	for (bool loop : {false, true}) {
		s.ctx->w.phase = list_phase::changing_held;
		s.update({"/m/a.mkv"}, {{"loop", loop ? "true" : "false"}, {"playandpause", loop ? "false" : "true"}});
		EXPECT_EQ(s.ctx->w.loop, loop);
		EXPECT_EQ(s.ctx->w.play_and_pause, !loop);
		EXPECT_NE(s.ctx->w.phase, list_phase::changing_held) << "every update leaves a held opening";
	}
	/* The walk follows the loop setting: the end of a one-entry list starts it over or ends it. */
	for (bool loop : {false, true}) {
		SCOPED_TRACE(loop ? "loop" : "no loop");
		s.update({"/m/a.mkv"}, {{"loop", loop ? "true" : "false"}, {"playback_behavior", "\"always_play\""}});
		ASSERT_EQ(fakevlc_player_media(s.mp), s.media(0));
		fakevlc_clear_log();
		s.end_item();
		EXPECT_EQ(logged_calls("libvlc_media_player_set_media"), loop ? 1u : 0u);
		EXPECT_EQ(fakevlc_play_state(s.mp), libvlc_Playing) << "played out: the player is left as it ended";
		EXPECT_EQ(obs_source_media_get_state(s.source) == OBS_MEDIA_STATE_ENDED, !loop);
	}
}

TEST(PlaylistUpdate, StartsOrBlanksByBehaviourAndActivity)
{
	struct Case {
		const char *behavior;
		bool active;
		bool empty;
		bool plays;
	} cases[] = {
	    {"stop_restart", false, false, false},  {"stop_restart", true, false, true},
	    {"pause_unpause", false, false, false}, {"pause_unpause", true, false, true},
	    {"always_play", false, false, true},    {"always_play", true, false, true},
	    {"always_play", false, true, false},    {"always_play", true, true, false},
	    {"stop_restart", true, true, false},
	};
	Source s;
	for (auto &c : cases) {
		SCOPED_TRACE(std::string(c.behavior) + (c.active ? " active" : " inactive") +
			     (c.empty ? " empty" : ""));
		obs_set_output_source(0, c.active ? s.source.Get() : nullptr);
		ASSERT_TRUE(wait_until([&] { return obs_source_active(s.source) == c.active; }, 5));
		show_test_picture(s.source);
		ASSERT_TRUE(wait_until([&] { return obs_source_get_width(s.source) == 8; }, 5));

		fakevlc_clear_log();
		s.update(c.empty ? std::vector<std::string>{} : std::vector<std::string>{"/m/a.mkv"},
			 {{"playback_behavior", std::string("\"") + c.behavior + "\""}});
		EXPECT_EQ(logged_calls("libvlc_media_player_stop"), 1u);
		EXPECT_EQ(logged_calls("libvlc_media_player_set_media"), c.plays ? 1u : 0u);
		EXPECT_EQ(logged_calls("libvlc_media_player_play"), c.plays ? 1u : 0u);
		if (c.plays) {
			EXPECT_EQ(fakevlc_player_media(s.mp), s.media(0)) << "the first entry plays";
		}
		EXPECT_EQ(s.ctx->w.walk.entry, c.plays ? 0 : -1);
		/* Blanking clears the picture; playing leaves it to the player. */
		EXPECT_EQ(obs_source_get_width(s.source), c.plays ? 8u : 0u);
	}
}

/* Wherever the walk was, inside a playlist file too, an update stops the player, lets go of the
 * walk's levels and starts at the first entry of the new list. */
TEST(PlaylistUpdate, AnUpdateStartsTheWalkAnew)
{
	const std::map<std::string, std::string> always{{"playback_behavior", "\"always_play\""}};
	for (bool keep_file : {true, false}) {
		SCOPED_TRACE(keep_file ? "the playlist file stays" : "the playlist file goes");
		Source s;
		s.update({"/m/a.mkv", "/m/list.m3u", "/m/c.mkv"}, always);
		s.end_item();
		ASSERT_EQ(s.ctx->w.walk.entry, 1);
		libvlc_media_t *inner = fakevlc_media_add_subitem(s.media(1), "/m/inner1.mkv");
		fakevlc_media_add_subitem(s.media(1), "/m/inner2.mkv");
		s.end_item();
		ASSERT_EQ(s.ctx->w.walk.nest.size(), 1u);
		ASSERT_EQ(fakevlc_player_media(s.mp), inner);

		fakevlc_clear_log();
		s.update(keep_file ? std::vector<std::string>{"/m/a.mkv", "/m/list.m3u", "/m/c.mkv"}
				   : std::vector<std::string>{"/m/a.mkv", "/m/c.mkv"},
			 always);
		EXPECT_TRUE(s.ctx->w.walk.nest.empty());
		EXPECT_EQ(s.ctx->w.walk.entry, 0);
		EXPECT_EQ(fakevlc_player_media(s.mp), s.media(0));
		std::vector<std::string> calls;
		std::istringstream log(fakevlc_log());
		for (std::string line; std::getline(log, line);) {
			std::string name = line.substr(0, line.find(' '));
			if (name.rfind("libvlc_media_player_", 0) == 0 || name.rfind("libvlc_media_list_", 0) == 0)
				calls.push_back(name);
		}
		/* The level's list goes with the player stopped, before the new item starts; the items
		 * the new item named at earlier openings are counted before it opens. */
		EXPECT_EQ(calls, (std::vector<std::string>{
				     "libvlc_media_player_stop", "libvlc_media_list_release", "libvlc_media_list_lock",
				     "libvlc_media_list_count", "libvlc_media_list_unlock", "libvlc_media_list_release",
				     "libvlc_media_player_set_media", "libvlc_media_player_play"}));
		if (keep_file) {
			EXPECT_EQ(fakevlc_media_refs(inner), 1) << "only the file's own list of items holds it";
			EXPECT_EQ(fakevlc_live("media_list"), 3)
			    << "the walk holds no list: a's, the file's and the inner item's own";
		} else {
			/* a's own (empty) list of items, looked at when a ended. */
			s.expect_balanced_refs(1);
		}
	}
}

TEST(PlaylistUpdate, ShuffleFollowsRandAndSingleEntriesDrawNothing)
{
	Source s;
	for (size_t n : {2u, 3u, 6u, 50u}) {
		std::vector<std::string> items;
		for (size_t i = 0; i < n; i++)
			items.push_back("/m/" + std::to_string(i) + ".mkv");
		srand(1000 + (unsigned)n);
		// Runs the reference rule on the same seed first. The rand value read after it marks where
		// the sequence must stand once the update has shuffled.
		std::vector<size_t> order = index_list_order(n);
		int next = rand();

		srand(1000 + (unsigned)n);
		s.update(items, {{"shuffle", "true"}});
		EXPECT_EQ(rand(), next) << "one draw per entry";
		std::vector<std::string> expected;
		// Each number in the order is the index of the item that goes to that place: 2, 0, 1 would
		// give "/m/2.mkv", "/m/0.mkv", "/m/1.mkv".
		for (size_t i : order)
			expected.push_back(items[i]);
		EXPECT_EQ(s.paths(), expected) << "n=" << n;
		s.expect_balanced_refs();
	}
	// With fewer than two entries there is nothing to reorder, and the sequence must stay where
	// the seed put it.
	for (auto items : {std::vector<std::string>{"/m/only.mkv"}, std::vector<std::string>{}}) {
		srand(77);
		int first = rand();
		srand(77);
		s.update(items, {{"shuffle", "true"}});
		EXPECT_EQ(rand(), first) << items.size() << " entries: rand is not called";
	}
	/* Shuffle off keeps the playlist's order. */
	s.update({"/m/b.mkv", "/m/a.mkv", "/m/c.mkv"}, {{"shuffle", "false"}});
	EXPECT_EQ(s.paths(), (std::vector<std::string>{"/m/b.mkv", "/m/a.mkv", "/m/c.mkv"}));
}

// Writes a single zero byte, replacing any earlier content; the temporary stream closes the file
// at the end of the statement. The folder must already exist, and a failure is not reported here.
void touch(const fs::path &path)
{
	std::ofstream(path).put('\0');
}

/* An entry the host's list hides plays as if it were not listed: no media, no position, no start;
 * showing it again is an update like any other, which reuses the media of the entries that stay. */
TEST(PlaylistUpdate, HiddenEntriesAreLeftOutAsIfNotListed)
{
	fs::path dir = scratch_dir("playlist-hidden-folder");
	touch(dir / "in folder.mkv");
	const std::string folder = dir.string();
	struct Item {
		std::string value;
		const char *hidden; /* JSON of the "hidden" member; nullptr: none */
	};
	struct Case {
		const char *name;
		std::vector<Item> items;
		std::vector<std::string> paths;
	} cases[] = {
	    {"the middle one hidden",
	     {{"/m/a.mkv", "false"}, {"/m/b.mkv", "true"}, {"/m/c.mkv", nullptr}},
	     {"/m/a.mkv", "/m/c.mkv"}},
	    {"the first one hidden", {{"/m/a.mkv", "true"}, {"/m/b.mkv", "false"}}, {"/m/b.mkv"}},
	    {"all hidden", {{"/m/a.mkv", "true"}, {"/m/b.mkv", "true"}}, {}},
	    {"a hidden folder adds none of its files",
	     {{folder, "true"}, {"/m/a.mkv", nullptr}, {folder, "false"}},
	     {"/m/a.mkv", folder + "/in folder.mkv"}},
	    {"a hidden playlist file", {{"/m/list.m3u", "true"}, {"/m/a.mkv", nullptr}}, {"/m/a.mkv"}},
	    {"a hidden URL", {{"http://127.0.0.1/a.mkv", "true"}, {"/m/a.mkv", nullptr}}, {"/m/a.mkv"}},
	    {"listed twice, hidden once", {{"/m/a.mkv", "true"}, {"/m/a.mkv", "false"}}, {"/m/a.mkv"}},
	    {"a text or a number counts as not hidden",
	     {{"/m/a.mkv", "\"true\""}, {"/m/b.mkv", "1"}, {"/m/c.mkv", "\"yes\""}},
	     {"/m/a.mkv", "/m/b.mkv", "/m/c.mkv"}},
	};
	auto settings_of = [](const std::vector<Item> &items) {
		std::string json = "{\"playback_behavior\":\"always_play\",\"playlist\":[";
		for (size_t i = 0; i < items.size(); i++) {
			OBSDataAutoRelease value = obs_data_create();
			obs_data_set_string(value, "value", items[i].value.c_str());
			std::string item = obs_data_get_json(value);
			if (items[i].hidden)
				item = item.substr(0, item.rfind('}')) + ",\"hidden\":" + items[i].hidden +
				       ",\"selected\":true}";
			json += (i ? "," : "") + item;
		}
		return OBSDataAutoRelease(obs_data_create_from_json((json + "]}").c_str()));
	};
	Source s;
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		s.update(std::vector<std::string>{});
		fakevlc_clear_log();
		OBSDataAutoRelease settings = settings_of(c.items);
		ASSERT_NE(settings.Get(), nullptr);
		s.update(settings);
		EXPECT_EQ(s.paths(), c.paths);
		EXPECT_EQ(logged_calls("libvlc_media_new_path") + logged_calls("libvlc_media_new_location"),
			  std::set<std::string>(c.paths.begin(), c.paths.end()).size())
		    << "no media for a hidden entry";
		PlaylistItem position = playlist_item(s.source);
		EXPECT_EQ(position.count, (long long)c.paths.size());
		{
			std::lock_guard<std::mutex> lock(s.ctx->published.mutex);
			EXPECT_EQ(s.ctx->published.paths, c.paths);
		}
		/* The first entry that plays starts, as the first one listed would. */
		if (!c.paths.empty()) {
			EXPECT_EQ(fakevlc_player_media(s.mp), s.media(0));
		}
		EXPECT_EQ(logged_calls("libvlc_media_player_play"), c.paths.empty() ? 0u : 1u);
		/* The item the player holds has its own list of items, counted before it opened. */
		s.expect_balanced_refs(fakevlc_player_media(s.mp) ? 1 : 0);
	}

	/* Hiding and showing again: the entries that stay keep their media, a shown one gets a new one. */
	OBSDataAutoRelease three = settings_of({{"/m/a.mkv", nullptr}, {"/m/b.mkv", nullptr}, {"/m/c.mkv", nullptr}});
	s.update(three);
	libvlc_media_t *a = s.media(0), *c = s.media(2);
	fakevlc_clear_log();
	OBSDataAutoRelease b_hidden = settings_of({{"/m/a.mkv", nullptr}, {"/m/b.mkv", "true"}, {"/m/c.mkv", nullptr}});
	s.update(b_hidden);
	ASSERT_EQ(s.paths(), (std::vector<std::string>{"/m/a.mkv", "/m/c.mkv"}));
	EXPECT_EQ(s.media(0), a);
	EXPECT_EQ(s.media(1), c);
	EXPECT_EQ(logged_calls("libvlc_media_new_path"), 0u);
	EXPECT_EQ(logged_calls("libvlc_media_player_stop"), 1u) << "rebuilt as by any update";
	s.expect_balanced_refs(1);
	s.update(three);
	ASSERT_EQ(s.paths().size(), 3u);
	EXPECT_EQ(s.media(0), a);
	EXPECT_EQ(s.media(2), c);
	EXPECT_EQ(logged_calls("libvlc_media_new_path"), 1u) << "b is made anew";
	s.expect_balanced_refs(1);
}

TEST(PlaylistUpdate, FoldersGiveTheirMediaFilesInNameOrder)
{
	fs::path dir = scratch_dir("playlist-folder");
	// Ten of these 14 files have an accepted extension. "readme.txt", "notes", "x.3g" and
	// ".hidden" must be left out, while the mixed-case "B.MKV" and "clip.Mp4" must be found.
	for (const char *name : {"readme.txt", "notes", "x.3g", "ep10.mkv", "B.MKV", "clip.Mp4", "x.3gp2", "list.m3u",
				 "a.xspf", "pack.zip", "vlc.conf", "ep2.mkv", "with space.mp4", ".hidden"})
		touch(dir / name);
	// A folder with a media extension is neither listed as a file nor searched, so "inner.mkv"
	// must not appear either.
	fs::create_directory(dir / "sub.mkv");
	touch(dir / "sub.mkv" / "inner.mkv");
	std::string d = dir.string();
	std::vector<std::string> names = {"a.xspf",   "B.MKV",    "clip.Mp4", "ep2.mkv",        "ep10.mkv",
					  "list.m3u", "pack.zip", "vlc.conf", "with space.mp4", "x.3gp2"};

	Source s;
	// Each item expands in its own place: the folder's ten files, the single file, the same ten
	// again under the other spelling, then one file named directly.
	s.update({d, "/m/single.mkv", d + "/", d + "/ep2.mkv"});
	std::vector<std::string> expected;
	for (auto &n : names)
		expected.push_back(d + "/" + n);
	expected.push_back("/m/single.mkv");
	/* The item text is kept as typed: a trailing separator doubles. */
	for (auto &n : names)
		expected.push_back(d + "//" + n);
	expected.push_back(d + "/ep2.mkv");
	EXPECT_EQ(s.paths(), expected);

	/* The file listed on its own shares the media found in the folder. */
	EXPECT_EQ(s.media(3), s.media(s.paths().size() - 1));
	// Media are matched by path text, so the "/" and "//" spellings each create their own ten,
	// although they name the same files. With "/m/single.mkv" that makes 21, and the directly
	// named "ep2.mkv" adds none.
	EXPECT_EQ(logged_calls("libvlc_media_new_path"), 2 * names.size() + 1);
	s.expect_balanced_refs();

	/* A file given as a folder is not one: it is an item of its own. */
	s.update({d + "/readme.txt"});
	EXPECT_EQ(s.paths(), std::vector<std::string>{d + "/readme.txt"});
}

} // namespace
