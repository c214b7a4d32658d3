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

TEST(Lifecycle, CreateInstallsEverythingOnItsOwnPlayers)
{
	TestHost host(fake_in_process());
	OBSSourceAutoRelease source = host.create_source();
	ASSERT_NE(obs_obj_get_data(source), nullptr);

	EXPECT_EQ(hotkey_names(),
		  (std::vector<std::string>{"VLCSource.PlayPause", "VLCSource.Restart", "VLCSource.Stop",
					    "VLCSource.PlaylistNext", "VLCSource.PlaylistPrev", "VLCSource.Shuffle"}));
	EXPECT_TRUE(has_metadata_procedure(source));
	for (const char *f :
	     {"libvlc_media_list_player_new", "libvlc_media_player_new", "libvlc_media_list_player_set_media_player",
	      "libvlc_video_set_callbacks", "libvlc_video_set_format_callbacks", "libvlc_audio_set_callbacks",
	      "libvlc_audio_set_format_callbacks"})
		EXPECT_EQ(fakevlc_calls(f), 1u) << f;
	ASSERT_EQ(fakevlc_player_count(), 1u);
	EXPECT_EQ(fakevlc_player_of(fakevlc_list_player(0)), fakevlc_player(0));

	/* Every handler on the source's own players, each posting to the worker: the item change, the
	 * opening, playing, pause and end, an error, the play time and length, and the list player's
	 * own move and end. */
	const std::string mp = "#" + std::to_string(fakevlc_id(fakevlc_player(0)));
	const std::string mlp = "#" + std::to_string(fakevlc_id(fakevlc_list_player(0)));
	std::multiset<std::string> attached;
	for (const std::string &line : calls_of({"libvlc_event_attach"})) {
		std::istringstream fields(line);
		std::string function, manager, type;
		fields >> function >> manager >> type;
		attached.insert((manager == mp ? "player " : manager == mlp ? "list player " : manager + " ") + type);
	}
	auto on = [](const char *owner, int type) { return std::string(owner) + " " + std::to_string(type); };
	EXPECT_EQ(
	    attached,
	    (std::multiset<std::string>{
		on("player", libvlc_MediaPlayerEndReached), on("player", libvlc_MediaPlayerOpening),
		on("player", libvlc_MediaPlayerPlaying), on("player", libvlc_MediaPlayerPaused),
		/* The end gate's: the end, and the signs that the ended input is gone. */
		on("player", libvlc_MediaPlayerEndReached), on("player", libvlc_MediaPlayerStopped),
		on("player", libvlc_MediaPlayerMediaChanged), on("player", libvlc_MediaPlayerMediaChanged),
		on("player", libvlc_MediaPlayerEncounteredError), on("player", libvlc_MediaPlayerTimeChanged),
		on("player", libvlc_MediaPlayerLengthChanged), on("list player", libvlc_MediaListPlayerNextItemSet),
		on("list player", libvlc_MediaListPlayerPlayed)}));
}

TEST(Lifecycle, DestroyRightAfterCreateReleasesBothPlayers)
{
	TestHost host(fake_in_process());
	obs_source_release(host.create_source());
	obs_wait_for_destroy_queue();
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	EXPECT_EQ(fakevlc_live("media_list_player"), 0);
	EXPECT_EQ(fakevlc_live("media"), 0);
}

/* The teardown alone, after the host's first update (which stops the list player too): the list
 * player stops, then both players go, before anything their callbacks write into is freed. */
TEST(Lifecycle, DestroyStopsTheListPlayerThenReleasesBoth)
{
	TestHost host(fake_in_process());
	obs_source_t *source = host.create_source();
	ASSERT_NE(obs_obj_get_data(source), nullptr);
	wait_for_host_update();
	fakevlc_clear_log();
	obs_source_release(source);
	obs_wait_for_destroy_queue();
	auto order = calls_of(
	    {"libvlc_media_list_player_stop", "libvlc_media_list_player_release", "libvlc_media_player_release"});
	ASSERT_EQ(order.size(), 3u);
	EXPECT_EQ(order[0].rfind("libvlc_media_list_player_stop", 0), 0u);
	EXPECT_EQ(order[1].rfind("libvlc_media_list_player_release", 0), 0u);
	EXPECT_EQ(order[2].rfind("libvlc_media_player_release", 0), 0u);
}

/* libobs removes a source's hotkeys only after destroy returns; the module's must be gone before
 * its teardown begins, or a press in between runs on a record being freed. The teardown is held
 * here by the list player's own move at the end of an item, which it waits out. */
TEST(Lifecycle, HotkeysAreGoneBeforeTheTeardownBegins)
{
	TestHost host(fake_in_process());
	obs_source_t *source = host.create_source();
	ASSERT_NE(obs_obj_get_data(source), nullptr);
	wait_for_host_update();
	ASSERT_EQ(hotkey_names().size(), 6u);
	fakevlc_raise(fakevlc_player(0), libvlc_MediaPlayerEndReached);
	const size_t releases = fakevlc_calls("libvlc_media_list_player_release");
	obs_source_release(source);
	bool players_went_first = false;
	ASSERT_TRUE(wait_until(
	    [&] {
		    if (!hotkey_names().empty())
			    return false;
		    players_went_first = fakevlc_calls("libvlc_media_list_player_release") > releases;
		    return true;
	    },
	    5));
	EXPECT_FALSE(players_went_first) << "hotkeys still reached the source while it was torn down";
	obs_wait_for_destroy_queue();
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
	OBSSourceAutoRelease source = host.create_source();
	EXPECT_EQ(obs_obj_get_data(source), nullptr);
	EXPECT_TRUE(hotkey_names().empty());
	EXPECT_FALSE(has_metadata_procedure(source));
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	EXPECT_EQ(fakevlc_live("media_list_player"), 0);
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_player_set_media_list"), 0u) << "no update was asked for";
}

INSTANTIATE_TEST_SUITE_P(Steps, CreateFailure,
			 ::testing::Values(FailingStep{"instance", "libvlc_new"},
					   FailingStep{"list_player", "libvlc_media_list_player_new"},
					   FailingStep{"player", "libvlc_media_player_new"}),
			 [](const auto &info) { return std::string(info.param.name); });

TEST(Lifecycle, DestroyFreesEntriesInOrderAfterThePlayers)
{
	TestHost host(fake_in_process());
	OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
	obs_data_set_bool(settings, "shuffle", false);
	OBSSourceAutoRelease source = host.create_source(settings);
	ASSERT_NE(obs_obj_get_data(source), nullptr);
	ASSERT_TRUE(wait_until([] { return fakevlc_live("media") >= 3; }, 5)) << "the host applies the settings";
	fakevlc_clear_log();

	source = nullptr;
	obs_wait_for_destroy_queue();
	auto order =
	    calls_of({"libvlc_media_list_player_release", "libvlc_media_player_release", "libvlc_media_release"});
	ASSERT_EQ(order.size(), 5u);
	EXPECT_EQ(order[0].rfind("libvlc_media_list_player_release", 0), 0u);
	EXPECT_EQ(order[1].rfind("libvlc_media_player_release", 0), 0u);
	/* Media were made in playlist order, so their ids rise in entry order. */
	int previous_id = 0;
	for (int i = 2; i < 5; i++) {
		ASSERT_EQ(order[i].rfind("libvlc_media_release #", 0), 0u) << order[i];
		int id = std::stoi(order[i].substr(strlen("libvlc_media_release #")));
		EXPECT_GT(id, previous_id) << "entries are released in play order";
		previous_id = id;
	}
	EXPECT_EQ(fakevlc_live("media"), 0);
	EXPECT_EQ(fakevlc_live("media_list"), 0);
}

} // namespace
