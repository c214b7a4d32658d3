// SPDX-License-Identifier: GPL-2.0-or-later
/* Creating and destroying sources, in process with the fake libVLC. */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakevlc.h"
#include "fake_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"
#include "source/worker/worker.h"

namespace {

std::vector<std::string> hotkey_names()
{
	std::vector<std::string> names;
	obs_enum_hotkeys(
	    [](void *data, obs_hotkey_id, obs_hotkey_t *key) {
		    std::string name = obs_hotkey_get_name(key);
		    if (name.rfind("VLCSource.", 0) == 0)
			    static_cast<std::vector<std::string> *>(data)->push_back(name);
		    return true;
	    },
	    &names);
	return names;
}

bool has_metadata_procedure(obs_source_t *source)
{
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", "title");
	bool called = proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	calldata_free(&cd);
	return called;
}

/* Log lines that name one of the given functions, in order. */
std::vector<std::string> calls_of(const std::vector<std::string> &functions)
{
	std::vector<std::string> lines;
	std::istringstream log(fakevlc_log());
	for (std::string line; std::getline(log, line);) {
		std::string name = line.substr(0, line.find(' '));
		for (auto &f : functions)
			if (name == f)
				lines.push_back(line);
	}
	return lines;
}

/* A source playing `items` (always): its record, waited for until the worker is idle. */
playlist_source *playing_source(TestHost &host, OBSSourceAutoRelease &source, const std::vector<std::string> &items)
{
	OBSDataAutoRelease settings = playlist_settings(items);
	obs_data_set_bool(settings, "shuffle", false);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	EXPECT_NE(ctx, nullptr);
	if (!ctx)
		return nullptr;
	EXPECT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") > 0; }, 5))
	    << "the host applies the settings";
	EXPECT_TRUE(worker_wait_idle(ctx));
	return ctx;
}

TEST(Lifecycle, CreateInstallsEverythingOnItsOwnPlayer)
{
	TestHost host(fake_in_process());
	OBSSourceAutoRelease source = host.create_source();
	ASSERT_NE(obs_obj_get_data(source), nullptr);
	wait_for_host_update();

	EXPECT_EQ(hotkey_names(),
		  (std::vector<std::string>{"VLCSource.PlayPause", "VLCSource.Restart", "VLCSource.Stop",
					    "VLCSource.PlaylistNext", "VLCSource.PlaylistPrev", "VLCSource.Shuffle"}));
	EXPECT_TRUE(has_metadata_procedure(source));
	for (const char *f :
	     {"libvlc_media_player_new", "libvlc_video_set_callbacks", "libvlc_video_set_format_callbacks",
	      "libvlc_audio_set_callbacks", "libvlc_audio_set_format_callbacks"})
		EXPECT_EQ(fakevlc_calls(f), 1u) << f;
	ASSERT_EQ(fakevlc_player_count(), 1u);
	/* The source walks the playlist itself: no list player, and no list is made. */
	EXPECT_EQ(fakevlc_list_player_count(), 0u);
	std::istringstream log(fakevlc_log());
	for (std::string line; std::getline(log, line);)
		EXPECT_NE(line.rfind("libvlc_media_list", 0), 0u) << line;

	/* Every handler on the source's own player, each posting to the worker: the item change, the
	 * opening, buffering, playing, pause and end, an error, the play time and length. */
	const std::string mp = "#" + std::to_string(fakevlc_id(fakevlc_player(0)));
	std::multiset<std::string> attached;
	for (const std::string &line : calls_of({"libvlc_event_attach"})) {
		std::istringstream fields(line);
		std::string function, manager, type;
		fields >> function >> manager >> type;
		attached.insert((manager == mp ? "player " : manager + " ") + type);
	}
	auto on = [](const char *owner, int type) { return std::string(owner) + " " + std::to_string(type); };
	EXPECT_EQ(attached,
		  (std::multiset<std::string>{
		      on("player", libvlc_MediaPlayerMediaChanged), on("player", libvlc_MediaPlayerOpening),
		      on("player", libvlc_MediaPlayerBuffering), on("player", libvlc_MediaPlayerPlaying),
		      on("player", libvlc_MediaPlayerPaused), on("player", libvlc_MediaPlayerEndReached),
		      on("player", libvlc_MediaPlayerEncounteredError), on("player", libvlc_MediaPlayerTimeChanged),
		      on("player", libvlc_MediaPlayerLengthChanged)}));
}

TEST(Lifecycle, DestroyRightAfterCreateReleasesThePlayer)
{
	TestHost host(fake_in_process());
	obs_source_release(host.create_source());
	wait_for_destroy();
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	EXPECT_EQ(fakevlc_live("media"), 0);
	EXPECT_EQ(fakevlc_live("media_list"), 0);
}

/* The teardown alone, with the walk inside a playlist file: the player stops, the walk lets go
 * of its level's list (with the player stopped, as the list holds the item it plays), then the
 * player goes, before anything its callbacks write into is freed. */
TEST(Lifecycle, DestroyStopsThePlayerReleasesTheWalkThenThePlayer)
{
	TestHost host(fake_in_process());
	OBSSourceAutoRelease source;
	playlist_source *ctx = playing_source(host, source, {"/media/list.m3u", "/media/b.mkv"});
	ASSERT_NE(ctx, nullptr);
	libvlc_media_player_t *mp = fakevlc_player(0);
	libvlc_media_t *inner = fakevlc_media_add_subitem(ctx->w.entries.array[0].media, "/media/inner.mkv");
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(worker_wait_idle(ctx));
	ASSERT_EQ(fakevlc_player_media(mp), inner) << "the walk went into the playlist file";
	ASSERT_EQ(ctx->w.walk.nest.size(), 1u);

	fakevlc_clear_log();
	source = nullptr;
	wait_for_destroy();
	const auto order =
	    calls_of({"libvlc_media_player_stop", "libvlc_media_list_release", "libvlc_media_player_release"});
	ASSERT_EQ(order.size(), 3u);
	EXPECT_EQ(order[0].rfind("libvlc_media_player_stop", 0), 0u) << order[0];
	EXPECT_EQ(order[1].rfind("libvlc_media_list_release", 0), 0u) << order[1];
	EXPECT_EQ(order[2].rfind("libvlc_media_player_release", 0), 0u) << order[2];
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	EXPECT_EQ(fakevlc_live("media_list"), 0);
	EXPECT_EQ(fakevlc_live("media"), 0);
}

/* libobs removes a source's hotkeys only after destroy returns; the module's must be gone before
 * its teardown begins, or a press in between runs on a record being freed. The teardown is held
 * here by the walk's own move at the end of an item (its stop made to wait), which it waits out:
 * the hotkeys must go while it is held. */
TEST(Lifecycle, HotkeysAreGoneBeforeTheTeardownBegins)
{
	TestHost host(fake_in_process());
	OBSSourceAutoRelease held;
	playlist_source *ctx = playing_source(host, held, {"/media/a.mkv", "/media/b.mkv"});
	ASSERT_NE(ctx, nullptr);
	ASSERT_EQ(hotkey_names().size(), 6u);
	fakevlc_block("libvlc_media_player_stop");
	fakevlc_raise(fakevlc_player(0), libvlc_MediaPlayerEndReached);
	const bool move_held = wait_until([] { return fakevlc_blocked("libvlc_media_player_stop") == 1; }, 5);
	EXPECT_TRUE(move_held) << "the walk's move at the end";
	const size_t releases = fakevlc_calls("libvlc_media_player_release");
	held = nullptr;
	const bool hotkeys_gone = wait_until([] { return hotkey_names().empty(); }, 5);
	const size_t released = fakevlc_calls("libvlc_media_player_release") - releases;
	fakevlc_unblock("libvlc_media_player_stop");
	wait_for_destroy();
	EXPECT_TRUE(hotkeys_gone) << "hotkeys still reached the source while it was torn down";
	EXPECT_EQ(released, 0u) << "the teardown did not wait for the worker's move";
	EXPECT_EQ(fakevlc_live("media_player"), 0);
}

struct FailingStep {
	const char *name;
	const char *function;
};

void PrintTo(const FailingStep &s, std::ostream *os)
{
	*os << s.name;
}

class CreateFailure : public ::testing::TestWithParam<FailingStep> {};

/* A failed create leaves nothing behind: no libVLC object, no hotkey that could reach the freed
 * record, no procedure; the host allocator's count (checked at shutdown) comes back to zero. */
TEST_P(CreateFailure, LeavesNothingBehind)
{
	TestHost host(fake_in_process());
	fakevlc_fail(GetParam().function, 1);
	OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv"});
	OBSSourceAutoRelease source = host.create_source(settings);
	EXPECT_EQ(obs_obj_get_data(source), nullptr);
	EXPECT_TRUE(hotkey_names().empty());
	EXPECT_FALSE(has_metadata_procedure(source));
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	/* An update would have made the playlist's media. */
	EXPECT_EQ(fakevlc_calls("libvlc_media_new_path"), 0u) << "no update was asked for";
	EXPECT_EQ(fakevlc_live("media"), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, CreateFailure,
			 ::testing::Values(FailingStep{"instance", "libvlc_new"},
					   FailingStep{"player", "libvlc_media_player_new"}),
			 [](const auto &info) { return std::string(info.param.name); });

TEST(Lifecycle, DestroyFreesEntriesInOrderAfterThePlayer)
{
	TestHost host(fake_in_process());
	OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
	obs_data_set_bool(settings, "shuffle", false);
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	ASSERT_TRUE(wait_until([] { return fakevlc_live("media") >= 3; }, 5)) << "the host applies the settings";
	ASSERT_TRUE(worker_wait_idle(ctx));
	fakevlc_clear_log();

	source = nullptr;
	wait_for_destroy();
	auto order = calls_of({"libvlc_media_player_release", "libvlc_media_release"});
	ASSERT_EQ(order.size(), 4u);
	EXPECT_EQ(order[0].rfind("libvlc_media_player_release", 0), 0u);
	/* Media were made in playlist order, so their ids rise in entry order. */
	int previous_id = 0;
	for (int i = 1; i < 4; i++) {
		ASSERT_EQ(order[i].rfind("libvlc_media_release #", 0), 0u) << order[i];
		int id = std::stoi(order[i].substr(strlen("libvlc_media_release #")));
		EXPECT_GT(id, previous_id) << "entries are released in play order";
		previous_id = id;
	}
	EXPECT_EQ(fakevlc_live("media"), 0);
	EXPECT_EQ(fakevlc_live("media_list"), 0);
}

} // namespace
