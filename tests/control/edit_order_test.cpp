// SPDX-License-Identifier: GPL-2.0-or-later
/* Edits of the playlist while an item plays, with "keep_playing_on_edit" on, against the fake
 * libVLC: an edit queued beside a next, a previous, a stop and an item's end (what plays, what the
 * position reads, what follows), the playing media's references (never counted while the player
 * holds it, settled once it stopped), and the tracks changed on the playing item. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakevlc.h"
#include "fake_host.h"
#include "source/worker/context.h"

namespace {

const char *const a = "/media/a.mkv";
const char *const b = "/media/b.mkv";
const char *const c = "/media/c.mkv";

/* Plays a, b, c (always_play, loop off) with the setting on; the worker can be held so that edits
 * and reports queue up. */
class Edits : public ::testing::Test {
      protected:
	void SetUp() override
	{
		OBSDataAutoRelease settings = settings_of({a, b, c});
		ctx = create_playing(host, settings, &source);
		ASSERT_FALSE(HasFailure());
		mp = player_at_hand(ctx).player;
		reported_plays();
	}
	void TearDown() override
	{
		source = nullptr;
		wait_for_destroy();
		EXPECT_EQ(fakevlc_live("media"), 0) << "every media released once the session is freed";
	}

	static OBSDataAutoRelease settings_of(const std::vector<std::string> &items)
	{
		OBSDataAutoRelease settings = playlist_settings(items);
		obs_data_set_string(settings, "playback_behavior", "always_play");
		obs_data_set_bool(settings, "loop", false);
		obs_data_set_bool(settings, "keep_playing_on_edit", true);
		return settings;
	}
	/* One update, as the dialog sends it, once the source's slot queued it (the host applies it at
	 * its next tick; the worker may be held). */
	void edit(const std::vector<std::string> &items, void (*more)(obs_data_t *) = nullptr)
	{
		OBSDataAutoRelease settings = settings_of(items);
		if (more)
			more(settings);
		const uint64_t before = updates_posted();
		update_on_graphics_thread(source, settings);
		ASSERT_TRUE(wait_until([&] { return updates_posted() > before; }, 5));
	}
	/* The host's frames post wakes too: only the updates tell. */
	uint64_t updates_posted()
	{
		std::lock_guard<std::mutex> lock(ctx->queue_mutex);
		return ctx->updates_posted;
	}
	void idle() { ASSERT_TRUE(worker_wait_idle(ctx)); }
	template <typename F> void gated(F act)
	{
		WorkerGate gate;
		ASSERT_TRUE(gate.close_on(ctx));
		act();
		gate.open();
		idle();
	}
	/* libVLC reports that the item it was given opens and plays. */
	void reported_plays()
	{
		fakevlc_raise(mp, libvlc_MediaPlayerOpening);
		fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
		idle();
	}
	std::string playing() { return fakevlc_media_mrl(fakevlc_player_media(mp)); }
	long position() { return (long)playlist_item(source).index; }
	libvlc_media_t *media_of(const char *path)
	{
		for (size_t i = 0; i < ctx->w.entries.num; i++)
			if (std::string(ctx->w.entries.array[i].path) == path)
				return ctx->w.entries.array[i].media;
		return nullptr;
	}
	/* Calls of `function` on `handle` in the log since it was cleared. */
	static int calls_on(const char *function, const void *handle)
	{
		const std::string line = std::string(function) + " #" + std::to_string(fakevlc_id(handle));
		const std::string log = fakevlc_log();
		int n = 0;
		for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
			n += at + line.size() == log.size() || log[at + line.size()] == '\n';
		return n;
	}

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	playlist_source *ctx = nullptr;
	libvlc_media_player_t *mp = nullptr;
};

/* An edit and a request or report queued together, each a row. From a playing: what the player
 * holds and the position reads once the worker carried out both, the items given to the player
 * meanwhile, and what the player is given at that item's end. */
struct EditCase {
	const char *name;
	void (*queue)(Edits &, obs_source_t *, libvlc_media_player_t *);
	const char *plays;
	long position;
	size_t given;
	const char *follows; /* nullptr: the list ends there */
	bool stopped = false;
};

void PrintTo(const EditCase &c, std::ostream *os)
{
	*os << c.name;
}

class EditOrders : public Edits, public ::testing::WithParamInterface<EditCase> {
      public:
	void queue_edit(const std::vector<std::string> &items) { edit(items); }
};

const EditCase edit_cases[] = {
    /* The edit moves a; the next then steps in the new list. */
    {"edit_then_next",
     [](Edits &e, obs_source_t *s, libvlc_media_player_t *) {
	     static_cast<EditOrders &>(e).queue_edit({c, a, b});
	     obs_source_media_next(s);
     },
     b, 2, 1, nullptr},
    /* A next queued before the edit is not dropped for it: b plays, and plays on at its new place. */
    {"next_then_edit",
     [](Edits &e, obs_source_t *s, libvlc_media_player_t *) {
	     obs_source_media_next(s);
	     static_cast<EditOrders &>(e).queue_edit({c, b, a});
     },
     b, 1, 1, a},
    {"edit_then_previous",
     [](Edits &e, obs_source_t *s, libvlc_media_player_t *) {
	     static_cast<EditOrders &>(e).queue_edit({b, a, c});
	     obs_source_media_previous(s);
     },
     b, 0, 1, a},
    /* The end queued first moves to b, which the edit then removes: b plays out, then c. */
    {"end_then_edit_removing_it",
     [](Edits &e, obs_source_t *, libvlc_media_player_t *mp) {
	     fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	     static_cast<EditOrders &>(e).queue_edit({a, c});
     },
     b, -1, 1, c},
    /* The playing a removed: its end goes to the first entry after it still listed. */
    {"edit_removing_it_then_end",
     [](Edits &e, obs_source_t *, libvlc_media_player_t *mp) {
	     static_cast<EditOrders &>(e).queue_edit({b, c});
	     fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
     },
     b, 0, 1, c},
    /* ... and so does a next: b, which follows a in the old list, not c, first in the new one. */
    {"edit_removing_it_then_next",
     [](Edits &e, obs_source_t *s, libvlc_media_player_t *) {
	     static_cast<EditOrders &>(e).queue_edit({c, b});
	     obs_source_media_next(s);
     },
     b, 1, 1, nullptr},
    /* The next entry removed: a plays on, and c follows it. */
    {"edit_removing_the_next_then_end",
     [](Edits &e, obs_source_t *, libvlc_media_player_t *mp) {
	     static_cast<EditOrders &>(e).queue_edit({a, c});
	     fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
     },
     c, 1, 1, nullptr},
    /* A stopped list takes the edit and stays stopped. */
    {"stop_then_edit",
     [](Edits &e, obs_source_t *s, libvlc_media_player_t *) {
	     obs_source_media_stop(s);
	     static_cast<EditOrders &>(e).queue_edit({c, b, a});
     },
     a, -1, 0, nullptr, true},
    {"edit_then_stop",
     [](Edits &e, obs_source_t *s, libvlc_media_player_t *) {
	     static_cast<EditOrders &>(e).queue_edit({c, b, a});
	     obs_source_media_stop(s);
     },
     a, 2, 0, nullptr, true},
};

TEST_P(EditOrders, WhatPlaysWhatTheListReadsAndWhatFollows)
{
	const EditCase &row = GetParam();
	const size_t given = fakevlc_calls("libvlc_media_player_set_media");
	const size_t started = fakevlc_calls("libvlc_media_player_stop");
	gated([&] { row.queue(*this, source, mp); });
	EXPECT_EQ(playing(), row.plays);
	EXPECT_EQ(position(), row.position);
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media") - given, row.given) << "no reopening for the edit";
	if (row.stopped) {
		EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_STOPPED);
		EXPECT_GE(fakevlc_calls("libvlc_media_player_stop"), started + 1);
		return;
	}
	reported_plays();
	EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	idle();
	if (row.follows) {
		EXPECT_EQ(playing(), row.follows);
		EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media") - given, row.given + 1);
	} else {
		EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media") - given, row.given) << "the list ended";
		EXPECT_EQ(obs_source_media_get_state(source), OBS_MEDIA_STATE_ENDED);
	}
}

INSTANTIATE_TEST_SUITE_P(Queued, EditOrders, ::testing::ValuesIn(edit_cases),
			 [](const ::testing::TestParamInfo<EditCase> &i) { return std::string(i.param.name); });

/* While a plays its count is libVLC's input thread's too: edits that list it twice and then remove
 * it neither take nor release a reference to it; the walk's next stop of the player settles both,
 * after the stop, and the media goes once the player let go of it. */
TEST_F(Edits, ThePlayingMediaIsCountedOnlyOnceThePlayerStopped)
{
	libvlc_media_t *played = media_of(a);
	ASSERT_NE(played, nullptr);
	const int refs = fakevlc_media_refs(played);
	EXPECT_EQ(refs, 2) << "its entry's and the player's";
	fakevlc_clear_log();
	edit({a, b, a, c});
	idle();
	EXPECT_EQ(ctx->w.entries.array[0].media, played);
	EXPECT_EQ(ctx->w.entries.array[2].media, played);
	edit({b, c});
	idle();
	EXPECT_EQ(calls_on("libvlc_media_retain", played), 0);
	EXPECT_EQ(calls_on("libvlc_media_release", played), 0);
	EXPECT_EQ(fakevlc_media_refs(played), refs);
	EXPECT_EQ(playing(), a) << "it plays on";

	obs_source_media_next(source);
	idle();
	EXPECT_EQ(playing(), b);
	const std::string log = fakevlc_log();
	const size_t stop = log.rfind("libvlc_media_player_stop");
	const size_t release = log.find("libvlc_media_release #" + std::to_string(fakevlc_id(played)));
	ASSERT_NE(release, std::string::npos);
	EXPECT_LT(stop, release) << "settled after the player stopped";
	EXPECT_EQ(calls_on("libvlc_media_retain", played), 1);
	EXPECT_EQ(calls_on("libvlc_media_release", played), 2);
	EXPECT_EQ(fakevlc_media_refs(played), 0) << "a went with the player's reference";
	EXPECT_EQ(fakevlc_live("media"), 3) << "b's entry and player, c's entry";
}

/* An item inside a playlist file plays on while its file's entry is listed, and the walk goes on
 * among the file's items, then in the new list; the file's entry removed, the item plays out and
 * the entry that followed the file comes next. */
TEST_F(Edits, AnItemInsideAPlaylistFilePlaysOn)
{
	const char *const list = "/media/list.m3u";
	edit({list, a, b});
	idle();
	ASSERT_TRUE(play_playlist_item(source, 0));
	idle();
	reported_plays();
	fakevlc_media_add_subitem(media_of(list), "/media/x.mkv");
	fakevlc_media_add_subitem(media_of(list), "/media/y.mkv");
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	idle();
	ASSERT_EQ(playing(), "/media/x.mkv") << "into the file's items";
	reported_plays();
	const size_t given = fakevlc_calls("libvlc_media_player_set_media");

	edit({c, b, list, a});
	idle();
	EXPECT_EQ(playing(), "/media/x.mkv");
	EXPECT_EQ(position(), 2) << "the file's entry";
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), given);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	idle();
	EXPECT_EQ(playing(), "/media/y.mkv") << "the file's next item";
	EXPECT_EQ(position(), 2);
	reported_plays();

	edit({c, b, a});
	idle();
	EXPECT_EQ(playing(), "/media/y.mkv");
	EXPECT_EQ(position(), -1);
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), given + 1);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	idle();
	EXPECT_EQ(playing(), a) << "the entry after the file before the edit";
	EXPECT_EQ(position(), 2);
}

/* An edit that keeps the item playing is not a command that makes its later failure stale: the
 * failure still moves on, in the new list. */
TEST_F(Edits, AFailureAfterTheEditStillMovesOn)
{
	edit({c, a, b});
	idle();
	fakevlc_set_state(mp, libvlc_Error);
	fakevlc_raise(mp, libvlc_MediaPlayerEncounteredError);
	idle();
	EXPECT_EQ(playing(), b);
	EXPECT_EQ(position(), 2);
}

/* References an edit left for later are settled at the teardown too, before the entries go: a
 * source freed while the twice-listed item still plays releases every media exactly once (the
 * fixture's teardown counts them; the fake aborts on a release too many). */
TEST_F(Edits, TheTeardownSettlesWhatAnEditLeft)
{
	edit({a, a, b});
	idle();
	EXPECT_EQ(ctx->w.walk.owed.size(), 1u);
	EXPECT_EQ(position(), 0) << "the occurrence nearest its old place";
}

/* The audio track and subtitles of an edit go to the playing item through libVLC's selection,
 * without a new opening. */
TEST_F(Edits, TracksChangeOnThePlayingItem)
{
	fakevlc_set_audio_tracks(mp, 2, 1);
	fakevlc_set_spu_tracks(mp, 2, -1);
	const size_t given = fakevlc_calls("libvlc_media_player_set_media");
	edit({a, b, c}, [](obs_data_t *s) {
		obs_data_set_int(s, "track", 2);
		obs_data_set_bool(s, "subtitle_enable", true);
		obs_data_set_int(s, "subtitle", 2);
	});
	idle();
	int spu = 0;
	EXPECT_EQ(fakevlc_selected_tracks(mp, &spu), 2);
	EXPECT_EQ(spu, 2);
	edit({a, b, c}, [](obs_data_t *s) {
		obs_data_set_int(s, "track", 1);
		obs_data_set_bool(s, "subtitle_enable", false);
	});
	idle();
	EXPECT_EQ(fakevlc_selected_tracks(mp, &spu), 1);
	EXPECT_EQ(spu, -1) << "subtitles off";
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_set_media"), given);
	EXPECT_EQ(position(), 0);
}

} // namespace
