// SPDX-License-Identifier: GPL-2.0-or-later
/* Reading and shuffling afresh at a restart, the shuffle hotkey's procedure, against the fake
 * libVLC in process; and the now-playing file written by a source the real host plays. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fakevlc.h"
#include "source/worker/context.h"
#include "source/playlist/playlist_shuffle.h"
#include "source/worker/worker.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> published_paths(playlist_source *ctx)
{
	worker_wait_idle(ctx);
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	return ctx->published.paths;
}

/* A source on a folder of `n` files, applied and waited for. */
struct FolderSource {
	TestHost host{fake_in_process()};
	fs::path dir;
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;

	FolderSource(const std::string &name, int n, bool refresh, bool shuffle, bool loop = false)
	{
		dir = scratch_dir(name);
		for (int i = 0; i < n; i++)
			std::ofstream(dir / ("clip" + std::to_string(i) + ".mkv")) << "x";
		OBSDataAutoRelease settings = playlist_settings({dir.string()});
		obs_data_set_bool(settings, "refresh_on_restart", refresh);
		obs_data_set_bool(settings, "shuffle", shuffle);
		obs_data_set_bool(settings, "loop", loop);
		obs_data_set_string(settings, "playback_behavior", "always_play");
		source = host.create_source(settings);
		ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		EXPECT_TRUE(wait_until([this] { return published_paths(ctx).size() == (size_t)count(); }, 5));
		mp = fakevlc_player(0);
	}
	int count() const { return (int)std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
	/* The end of the item that plays: the walk's own move, waited for. */
	void end_item()
	{
		fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
		worker_wait_idle(ctx);
	}
	/* The walk's own moves on to entry `index`, at or after the one at hand. */
	void reach(long index)
	{
		worker_wait_idle(ctx);
		ASSERT_LE(ctx->w.walk.entry, index);
		while (ctx->w.walk.entry < index)
			end_item();
		ASSERT_EQ(fakevlc_player_media(mp), ctx->w.entries.array[index].media);
	}
	/* What the player was given last. */
	std::string playing() const
	{
		libvlc_media_t *media = fakevlc_player_media(mp);
		return media ? fakevlc_media_mrl(media) : "";
	}
};

TEST(FreshRestart, AFileAddedToAFolderPlaysAfterTheNextRestart)
{
	for (bool refresh : {false, true}) {
		SCOPED_TRACE(refresh ? "re-read" : "kept");
		FolderSource s(refresh ? "fresh-added-on" : "fresh-added-off", 2, refresh, false);
		std::ofstream(s.dir / "clip9.mkv") << "x";
		obs_source_media_restart(s.source);
		const auto paths = published_paths(s.ctx);
		EXPECT_EQ(paths.size(), refresh ? 3u : 2u);
		EXPECT_EQ(std::count(paths.begin(), paths.end(), (s.dir / "clip9.mkv").string()), refresh ? 1 : 0);
	}
}

/* With shuffle, each restart draws a new order whose first entry is never the one that played
 * last; the draws come from a random source the test sets, so no case is a matter of chance. */
TEST(FreshRestart, EachRestartDrawsANewOrderNotStartingWithTheLastItem)
{
	FolderSource s("fresh-shuffle", 6, true, true);
	s.ctx->w.random = playlist_random_source(7);
	std::vector<std::vector<std::string>> orders{published_paths(s.ctx)};
	for (int restart = 0; restart < 8; restart++) {
		SCOPED_TRACE("restart " + std::to_string(restart));
		const long last = restart % 6;
		s.reach(last);
		const std::string played = orders.back()[last];
		obs_source_media_restart(s.source);
		orders.push_back(published_paths(s.ctx));
		ASSERT_EQ(orders.back().size(), 6u);
		EXPECT_NE(orders.back().front(), played) << "the new pass starts with the item that played last";
		EXPECT_EQ(s.playing(), orders.back().front()) << "the restart plays the new order's first";
		EXPECT_NE(orders.back(), orders[orders.size() - 2]) << "the same order again";
		std::vector<std::string> sorted = orders.back(), before = orders[orders.size() - 2];
		std::sort(sorted.begin(), sorted.end());
		std::sort(before.begin(), before.end());
		EXPECT_EQ(sorted, before) << "the same entries";
	}
}

/* A looping shuffled list starting over by itself is a restart too. */
TEST(FreshRestart, ALoopingShuffledListDrawsANewOrderAtEachPass)
{
	FolderSource s("fresh-loop", 5, true, true, true);
	s.ctx->w.random = playlist_random_source(11);
	for (int pass = 0; pass < 4; pass++) {
		SCOPED_TRACE("pass " + std::to_string(pass));
		const auto order = published_paths(s.ctx);
		s.reach((long)order.size() - 1);
		/* The walk wraps to the first entry by itself. */
		s.end_item();
		const auto next = published_paths(s.ctx);
		EXPECT_NE(next, order);
		EXPECT_NE(next.front(), order.back());
		EXPECT_EQ(s.playing(), next.front()) << "the new pass starts at the new order's first";
		EXPECT_EQ(fakevlc_play_state(s.mp), libvlc_Playing);
		EXPECT_EQ(s.ctx->w.walk.entry, 0);
	}
}

TEST(FreshRestart, TheShuffleProcedureDrawsANewOrderAndPlaysItsFirstItem)
{
	FolderSource s("fresh-procedure", 4, false, false);
	s.ctx->w.random = playlist_random_source(3);
	const auto before = published_paths(s.ctx);
	s.reach(0);
	const size_t plays = fakevlc_calls("libvlc_media_player_play");
	calldata_t cd = {};
	proc_handler_call(obs_source_get_proc_handler(s.source), "shuffle_playlist", &cd);
	EXPECT_TRUE(calldata_bool(&cd, "done"));
	calldata_free(&cd);
	const auto after = published_paths(s.ctx);
	EXPECT_NE(after, before);
	EXPECT_NE(after.front(), before.front()) << "the item playing comes first again";
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_play"), plays + 1);
	EXPECT_EQ(s.playing(), after.front());
}

} // namespace
