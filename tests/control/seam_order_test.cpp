// SPDX-License-Identifier: GPL-2.0-or-later
/* Seamless changes against the fake libVLC, in process: the next item prepared on the second
 * player goes with every command that moves or stops the list (that player stopped, its media
 * released, nothing of it reaching the list), one that fails on its way is dropped and its turn
 * comes as it did without preparation, and the player left at a change is stopped at its end. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakevlc.h"
#include "fake_host.h"
#include "source/worker/worker.h"

namespace {

class Seam : public ::testing::Test {
      protected:
	void SetUp() override
	{
		OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv", "/media/b.mkv", "/media/c.mkv"});
		obs_data_set_string(settings, "playback_behavior", "always_play");
		obs_data_set_bool(settings, "loop", false);
		obs_data_set_bool(settings, "seamless_changes", true);
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
		ASSERT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") > 0; }, 5));
		wait_for_host_update();
		ASSERT_TRUE(worker_wait_idle(ctx));
		first = fakevlc_player(0);
		fakevlc_raise(first, libvlc_MediaPlayerOpening);
		fakevlc_raise(first, libvlc_MediaPlayerPlaying);
		ASSERT_TRUE(worker_wait_idle(ctx));
		ASSERT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
	}
	void TearDown() override
	{
		source = nullptr;
		wait_for_destroy();
	}
	/* The item at hand is 1.2 s from its end: the next entry is prepared on the second player,
	 * which libVLC then holds at its first picture. */
	void prepare(const char *next = "/media/b.mkv")
	{
		media_before = fakevlc_live("media");
		fakevlc_set_length(first, 3000);
		fakevlc_raise(first, libvlc_MediaPlayerLengthChanged);
		fakevlc_set_time(first, 1800);
		fakevlc_raise(first, libvlc_MediaPlayerTimeChanged);
		ASSERT_TRUE(worker_wait_idle(ctx));
		ASSERT_EQ(fakevlc_player_count(), 2u) << "no second player";
		second = fakevlc_player(1);
		ASSERT_NE(fakevlc_player_media(second), nullptr);
		EXPECT_STREQ(fakevlc_media_mrl(fakevlc_player_media(second)), next);
		EXPECT_NE(strstr(fakevlc_media_options(fakevlc_player_media(second)), ":start-paused"), nullptr);
		EXPECT_EQ(fakevlc_play_state(second), libvlc_Playing);
		EXPECT_EQ(fakevlc_live("media"), media_before + 1) << "the prepared item's own media";
		fakevlc_raise(second, libvlc_MediaPlayerOpening);
		fakevlc_raise(second, libvlc_MediaPlayerPaused);
		ASSERT_TRUE(worker_wait_idle(ctx));
	}
	/* The entry opens and plays on the first player. */
	void plays(long index)
	{
		play_playlist_item(source, index);
		ASSERT_TRUE(worker_wait_idle(ctx));
		fakevlc_raise(first, libvlc_MediaPlayerOpening);
		fakevlc_raise(first, libvlc_MediaPlayerPlaying);
		ASSERT_TRUE(worker_wait_idle(ctx));
	}
	/* Stopped, or never started since its media went. */
	static bool at_rest(libvlc_media_player_t *mp)
	{
		const int state = fakevlc_play_state(mp);
		return state == libvlc_Stopped || state == libvlc_NothingSpecial;
	}
	/* The prepared item is gone: its player stopped and empty, its media released. */
	void dropped()
	{
		EXPECT_TRUE(at_rest(second)) << fakevlc_play_state(second);
		EXPECT_EQ(fakevlc_player_media(second), nullptr);
		EXPECT_EQ(fakevlc_live("media"), media_before) << "the prepared item's media still held";
		/* What the stopped player still reports says nothing of the list. */
		const obs_media_state state = obs_source_media_get_state(source);
		const long long index = playlist_item(source).index;
		fakevlc_raise(second, libvlc_MediaPlayerPlaying);
		fakevlc_raise(second, libvlc_MediaPlayerEndReached);
		ASSERT_TRUE(worker_wait_idle(ctx));
		EXPECT_EQ(obs_source_media_get_state(source), state);
		EXPECT_EQ(playlist_item(source).index, index);
	}

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *first = nullptr, *second = nullptr;
	int media_before = 0;
};

struct DropCase {
	const char *name;
	void (*command)(obs_source_t *);
	/* The entry that plays when the next is prepared. */
	long from;
	/* The entry the first player holds afterwards (-1: none, stopped). */
	long entry_after;
};

void PrintTo(const DropCase &c, std::ostream *os)
{
	*os << c.name;
}

const DropCase drop_cases[] = {
    {"stop", [](obs_source_t *s) { obs_source_media_stop(s); }, 0, -1},
    {"restart", [](obs_source_t *s) { obs_source_media_restart(s); }, 0, 0},
    {"previous", [](obs_source_t *s) { obs_source_media_previous(s); }, 1, 0},
    {"play_playlist_item", [](obs_source_t *s) { play_playlist_item(s, 2); }, 0, 2},
    {"update",
     [](obs_source_t *s) {
	     OBSDataAutoRelease settings = playlist_settings({"/media/c.mkv", "/media/a.mkv"});
	     obs_data_set_string(settings, "playback_behavior", "always_play");
	     obs_data_set_bool(settings, "seamless_changes", true);
	     update_on_graphics_thread(s, settings);
     },
     0, 0},
};

class SeamDrop : public Seam, public ::testing::WithParamInterface<DropCase> {};

TEST_P(SeamDrop, ACommandDropsThePreparedItem)
{
	const DropCase &c = GetParam();
	if (c.from)
		plays(c.from);
	prepare(ctx->w.entries.array[c.from + 1].path);
	if (HasFatalFailure())
		return;
	c.command(source);
	wait_for_host_update();
	ASSERT_TRUE(worker_wait_idle(ctx));
	if (c.entry_after < 0) {
		EXPECT_TRUE(at_rest(first));
	} else {
		ASSERT_NE(fakevlc_player_media(first), nullptr) << "the list went on on the first player";
		EXPECT_STREQ(fakevlc_media_mrl(fakevlc_player_media(first)), ctx->w.entries.array[c.entry_after].path);
	}
	/* The media of the update's new list are counted from here. */
	if (std::string(c.name) == "update")
		media_before = fakevlc_live("media") + (fakevlc_player_media(second) ? 1 : 0);
	dropped();
}

INSTANTIATE_TEST_SUITE_P(Commands, SeamDrop, ::testing::ValuesIn(drop_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* The prepared item fails (an error, or an end: it named items) before it was taken: dropped,
 * and at the end of the item at hand the list opens it on the first player as without
 * preparation. */
TEST_F(Seam, APreparedItemThatFailsIsDroppedAndItsTurnComesAsBefore)
{
	for (const int report : {libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerEndReached}) {
		SCOPED_TRACE(report);
		plays(0);
		/* Prepared again after the move (the second round: on the player made in the first). */
		prepare();
		if (HasFatalFailure())
			return;
		fakevlc_raise(second, report);
		ASSERT_TRUE(worker_wait_idle(ctx));
		dropped();
		/* Not prepared again for this end. */
		fakevlc_set_time(first, 2500);
		fakevlc_raise(first, libvlc_MediaPlayerTimeChanged);
		ASSERT_TRUE(worker_wait_idle(ctx));
		EXPECT_EQ(fakevlc_player_media(second), nullptr);
		fakevlc_raise(first, libvlc_MediaPlayerEndReached);
		ASSERT_TRUE(worker_wait_idle(ctx));
		ASSERT_NE(fakevlc_player_media(first), nullptr);
		EXPECT_STREQ(fakevlc_media_mrl(fakevlc_player_media(first)), "/media/b.mkv");
		EXPECT_EQ(playlist_item(source).index, 1);
	}
}

/* The item at hand ends with the next one ready: the walk takes it on the second player, and the
 * first, which played its item out, is stopped and let go of its media; its later reports say
 * nothing of the list. */
TEST_F(Seam, ThePlayerLeftIsStoppedAtItsEnd)
{
	prepare();
	if (HasFatalFailure())
		return;
	fakevlc_raise(first, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(worker_wait_idle(ctx));
	EXPECT_EQ(playlist_item(source).index, 1);
	EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
	EXPECT_TRUE(at_rest(first)) << "the player left still runs";
	EXPECT_EQ(fakevlc_player_media(first), nullptr);
	EXPECT_STREQ(fakevlc_media_mrl(fakevlc_player_media(second)), "/media/b.mkv");
	EXPECT_EQ(fakevlc_play_state(second), libvlc_Playing) << "the prepared item was not started";
	fakevlc_raise(first, libvlc_MediaPlayerEndReached);
	fakevlc_raise(first, libvlc_MediaPlayerEncounteredError);
	ASSERT_TRUE(worker_wait_idle(ctx));
	EXPECT_EQ(playlist_item(source).index, 1);
	EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
}

} // namespace
