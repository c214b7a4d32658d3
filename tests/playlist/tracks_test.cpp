// SPDX-License-Identifier: GPL-2.0-or-later
/* The audio track an item plays, against the fake libVLC: the module names the track in the
 * media's options, and libVLC 3 plays no sound at all when the item lacks it. Once the item
 * plays, the module selects the item's first audio track where libVLC selected none, and leaves
 * a selected one alone. (tests/bridge/real_tracks_test.cpp plays a real file of two tracks.) */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "fakevlc.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/playback.h"
#include "source/worker/worker.h"

namespace {

TEST(Tracks, AnItemWithoutTheTrackAskedForPlaysItsFirst)
{
	struct {
		const char *what;
		int tracks, selected; /* as libVLC made them for the item */
		int want;             /* selected once it plays */
		size_t sets;          /* libvlc_audio_set_track calls */
	} cases[] = {
	    {"two tracks, none selected", 2, -1, 1, 1},
	    {"two tracks, the second selected", 2, 2, 2, 0},
	    {"one track, selected", 1, 1, 1, 0},
	    {"no sound at all", 0, -1, -1, 0},
	};
	TestHost host{fake_in_process()};
	OBSDataAutoRelease settings = settings_for({"/media/a.mkv"}, true, false, "always_play");
	obs_data_set_int(settings, "track", 5);
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_NE(ctx, nullptr);
	wait_for_host_update();
	ASSERT_TRUE(worker_wait_idle(ctx));
	libvlc_media_player_t *mp = fakevlc_player(0);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fakevlc_set_audio_tracks(mp, c.tracks, c.selected);
		const size_t sets = fakevlc_calls("libvlc_audio_set_track"),
			     releases = fakevlc_calls("libvlc_track_description_list_release");
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
		ASSERT_TRUE(worker_wait_idle(ctx));
		EXPECT_EQ(fakevlc_calls("libvlc_audio_set_track") - sets, c.sets);
		EXPECT_EQ(vlc.libvlc_audio_get_track(mp), c.want);
		/* The list of tracks libVLC handed out went back (there is none without tracks). */
		EXPECT_EQ(fakevlc_calls("libvlc_track_description_list_release") - releases,
			  c.tracks > 0 && c.selected < 0 ? 1u : 0u);
		/* A pause and a play again keep the track. */
		fakevlc_raise(mp, libvlc_MediaPlayerPaused);
		fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
		ASSERT_TRUE(worker_wait_idle(ctx));
		EXPECT_EQ(fakevlc_calls("libvlc_audio_set_track") - sets, c.sets);
		EXPECT_EQ(vlc.libvlc_audio_get_track(mp), c.want);
	}
}

} // namespace
