// SPDX-License-Identifier: GPL-2.0-or-later
/* The fake's own contract, where a fault in it would mislead every module test. */

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakevlc.h"
#include "libvlc/libvlc_functions.h"

namespace {

// Drives the fake libVLC through the libvlc_* calls a module would make, then reads the outcome
// back through the fakevlc_* controls. The fake keeps one global set of handles, counts and logs,
// so this fixture resets it before and after each test. Ids therefore start at #1 in each test,
// and expected log lines and messages can name them. Most tests build a small graph of objects,
// check who holds references, release their own and end with live_total() at 0. The last test does
// not use the fixture, as it loads the fake's library variants with dlopen instead.
class FakeVlc : public testing::Test {
      protected:
	void SetUp() override { fakevlc_reset(); }
	void TearDown() override { fakevlc_reset(); }
};

// Sums the six kinds fakevlc_live knows. The list is written out here, so a kind added to the fake
// has to be added as well, or a leak of it would still read as 0.
int live_total()
{
	int sum = 0;
	for (const char *kind : {"instance", "media", "media_list", "media_player", "media_list_player", "string"})
		sum += fakevlc_live(kind);
	return sum;
}

TEST_F(FakeVlc, ListPlayerGraphIsReleasedThroughItsOwners)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(vlc);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	libvlc_media_list_t *list = libvlc_media_list_new(vlc);
	libvlc_media_t *a = libvlc_media_new_path(vlc, "/a.mkv");
	libvlc_media_t *b = libvlc_media_new_location(vlc, "http://h/b");

	libvlc_media_list_lock(list);
	libvlc_media_list_add_media(list, a);
	libvlc_media_list_add_media(list, b);
	libvlc_media_list_unlock(list);
	libvlc_media_list_player_set_media_player(mlp, mp);
	libvlc_media_list_player_set_media_list(mlp, list);
	// One reference is the caller's from creation, the other was taken by the list when the item
	// was added.
	EXPECT_EQ(fakevlc_media_refs(a), 2);
	// fakevlc_live counts references, not objects: there is one list, held once by the caller and
	// once by the list player. The media player's 2 comes about in the same way.
	EXPECT_EQ(fakevlc_live("media_list"), 2);
	EXPECT_EQ(fakevlc_live("media_player"), 2);
	EXPECT_EQ(fakevlc_list_of(mlp), list);
	EXPECT_EQ(fakevlc_player_of(mlp), mp);
	ASSERT_EQ(fakevlc_list_count(list), 2u);
	EXPECT_EQ(fakevlc_list_item(list, 1), b);
	EXPECT_STREQ(fakevlc_media_mrl(b), "http://h/b");

	/* The caller's own references go first; the list player still holds the rest. */
	libvlc_media_release(a);
	libvlc_media_release(b);
	libvlc_media_list_release(list);
	libvlc_media_player_release(mp);
	// Two media with one reference each, both the list's, which in turn lives on through the list
	// player.
	EXPECT_EQ(fakevlc_live("media"), 2);
	EXPECT_EQ(fakevlc_live("media_list"), 1);
	EXPECT_EQ(fakevlc_live("media_player"), 1);

	// This release cascades: the list player lets go of the list and the player, and the list,
	// losing its last reference, lets go of both items.
	libvlc_media_list_player_release(mlp);
	EXPECT_EQ(fakevlc_live("media"), 0);
	EXPECT_EQ(fakevlc_live("media_list"), 0);
	EXPECT_EQ(fakevlc_live("media_player"), 0);
	// The pointer is only a key here. The fake keeps the record of a released handle, so asking
	// for its count yields 0 instead of reading freed memory.
	EXPECT_EQ(fakevlc_media_refs(a), 0);
	/* Everything made from the instance kept it; now only the caller's reference is left. */
	EXPECT_EQ(fakevlc_live("instance"), 1);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

TEST_F(FakeVlc, PlayerMediaAndMetaReferences)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_t *md = libvlc_media_new_path(vlc, "/a.mkv");
	// The player takes a reference of its own, so the caller still owes a release for md.
	libvlc_media_player_t *mp = libvlc_media_player_new_from_media(md);
	EXPECT_EQ(fakevlc_media_refs(md), 2);

	// The getter retains what it returns: the count goes from 2 to 3, and the result needs its own
	// release although it is the same pointer as md.
	libvlc_media_t *got = libvlc_media_player_get_media(mp);
	EXPECT_EQ(got, md);
	EXPECT_EQ(fakevlc_media_refs(md), 3);
	libvlc_media_release(got);

	fakevlc_media_set_meta(md, libvlc_meta_Title, "A title");
	// Each text handed out counts as one "string" until libvlc_free takes it back.
	char *title = libvlc_media_get_meta(md, libvlc_meta_Title);
	ASSERT_NE(title, nullptr);
	EXPECT_STREQ(title, "A title");
	// A field that was not set gives NULL and hands out nothing, which is why the string count
	// below is still 1.
	EXPECT_EQ(libvlc_media_get_meta(md, libvlc_meta_Artist), nullptr);
	EXPECT_EQ(fakevlc_live("string"), 1);
	libvlc_free(title);
	EXPECT_EQ(fakevlc_live("string"), 0);

	// Clearing the item drops the player's reference, 2 to 1, leaving only the caller's.
	fakevlc_set_media(mp, nullptr);
	EXPECT_EQ(libvlc_media_player_get_media(mp), nullptr);
	EXPECT_EQ(fakevlc_media_refs(md), 1);
	libvlc_media_player_release(mp);
	libvlc_media_release(md);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

TEST_F(FakeVlc, ResetCountsWhatIsStillHeldAsLeaks)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_t *md = libvlc_media_new_path(vlc, "/a.mkv");
	// The second reference without a second object shows that leaks are counted by reference.
	libvlc_media_retain(md);
	fakevlc_media_set_meta(md, libvlc_meta_Title, "t");
	char *title = libvlc_media_get_meta(md, libvlc_meta_Title);
	fakevlc_reset();
	EXPECT_EQ(fakevlc_leaks("media"), 2);
	// One is the caller's, the other is held by the media made from the instance.
	EXPECT_EQ(fakevlc_leaks("instance"), 2);
	EXPECT_EQ(fakevlc_leaks("string"), 1);
	// 2 media, 2 instance and 1 string references.
	EXPECT_EQ(fakevlc_leaks(nullptr), 5);
	// Leaks and live references are separate tallies: the reset moves what was held into the first
	// and leaves the second empty.
	EXPECT_EQ(live_total(), 0);
	EXPECT_EQ(fakevlc_calls("libvlc_media_new_path"), 0u);
	// The reset drops its record of the text but does not free the memory, so the test does that
	// directly to keep memory checkers quiet.
	free(title);

	// Each reset replaces the leak counts of the one before. With nothing made in between, the 5
	// from above must be gone.
	fakevlc_reset();
	EXPECT_EQ(fakevlc_leaks(nullptr), 0);
}

TEST_F(FakeVlc, LogShowsCallsWithHandleIds)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	// The blank in the name is deliberate: the log writes texts as given, without quoting, so a
	// line cannot be split at blanks reliably.
	libvlc_media_t *md = libvlc_media_new_location(vlc, "file:///a b.mkv");
	libvlc_media_add_option(md, ":no-video");
	libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(vlc);
	libvlc_media_list_player_set_playback_mode(mlp, libvlc_playback_mode_loop);
	libvlc_event_attach(
	    libvlc_media_list_player_event_manager(mlp), libvlc_MediaListPlayerPlayed,
	    [](const libvlc_event_t *, void *) {}, nullptr);
	// Ids follow creation order: the instance is #1, the media #2, the list player #3. Calls to
	// the fakevlc_* controls do not appear in the log compared below.
	EXPECT_EQ(fakevlc_id(md), 2);
	EXPECT_EQ(fakevlc_id(mlp), 3);
	// The event manager shows up as #3, its owner's id. 1024 is the value of
	// libvlc_MediaListPlayerPlayed, and the 1 after set_playback_mode is
	// libvlc_playback_mode_loop. The handler logs as ptr because its address changes between
	// builds.
	EXPECT_STREQ(fakevlc_log(), "libvlc_new 0\n"
				    "libvlc_media_new_location #1 file:///a b.mkv\n"
				    "libvlc_media_add_option #2 :no-video\n"
				    "libvlc_media_list_player_new #1\n"
				    "libvlc_media_list_player_set_playback_mode #3 1\n"
				    "libvlc_media_list_player_event_manager #3\n"
				    "libvlc_event_attach #3 1024 ptr null\n");
	EXPECT_STREQ(fakevlc_media_options(md), ":no-video\n");
	EXPECT_EQ(fakevlc_playback_mode(mlp), libvlc_playback_mode_loop);
	EXPECT_EQ(fakevlc_calls("libvlc_media_new_location"), 1u);
	// Clearing the log touches the text only; the call counts go on until a reset.
	fakevlc_clear_log();
	EXPECT_STREQ(fakevlc_log(), "");
	EXPECT_EQ(fakevlc_calls("libvlc_media_new_location"), 1u);
	libvlc_media_list_player_release(mlp);
	libvlc_media_release(md);
	libvlc_release(vlc);
}

TEST_F(FakeVlc, RequestedFailuresAndRefusedMrls)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	// Requests are used up call by call: two creations return NULL and the third works without any
	// further setup.
	fakevlc_fail("libvlc_media_player_new", 2);
	fakevlc_fail("libvlc_media_list_player_next", 1);
	fakevlc_refuse_mrl("/gone.mkv");
	EXPECT_EQ(libvlc_media_player_new(vlc), nullptr);
	EXPECT_EQ(libvlc_media_player_new(vlc), nullptr);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	EXPECT_NE(mp, nullptr);
	EXPECT_EQ(libvlc_media_new_path(vlc, "/gone.mkv"), nullptr);
	// Lifts the refusal, so the same path succeeds on the next line.
	fakevlc_refuse_mrl("");
	libvlc_media_t *md = libvlc_media_new_path(vlc, "/gone.mkv");
	EXPECT_NE(md, nullptr);

	libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(vlc);
	libvlc_media_list_t *list = libvlc_media_list_new(vlc);
	libvlc_media_list_lock(list);
	libvlc_media_list_add_media(list, md);
	// The same media may be in the list twice. The two entries give next a second position to move
	// to, from index 0 to 1.
	libvlc_media_list_add_media(list, md);
	libvlc_media_list_unlock(list);
	libvlc_media_list_player_set_media_list(mlp, list);
	libvlc_media_list_player_play(mlp);
	// A requested failure has no side effect on the position: the index stays at 0, and only the
	// following call moves it.
	EXPECT_EQ(libvlc_media_list_player_next(mlp), -1);
	EXPECT_EQ(fakevlc_list_index(mlp), 0);
	EXPECT_EQ(libvlc_media_list_player_next(mlp), 0);
	EXPECT_EQ(fakevlc_list_index(mlp), 1);
	// Failed calls are counted too: two that returned NULL and one that worked.
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_new"), 3u);

	libvlc_media_list_release(list);
	libvlc_media_list_player_release(mlp);
	libvlc_media_player_release(mp);
	libvlc_media_release(md);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

/* Records what the module's callbacks would see. */
struct seen {
	// What a format or setup callback puts in place of the opaque pointer it was given, so that
	// later callbacks should arrive with this one.
	void *opaque = nullptr;
	std::vector<std::string> calls;
	// Room for a picture 2 pixels wide and 3 lines high at 4 bytes a pixel, 24 bytes, plus one
	// guard byte that must stay untouched.
	unsigned char buffer[2 * 3 * 4 + 1];
	size_t reentrant_calls = 0;
	// Needed only by the lock callback, which calls back into the fake with it.
	libvlc_media_player_t *mp = nullptr;
};

seen *as_seen(void *p)
{
	return static_cast<seen *>(p);
}

TEST_F(FakeVlc, VideoCallbacksGetTheFormatAndOpaqueTheyLeft)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	seen first, replaced;
	// Only this record gets a player: the lock callback runs after the format callback has swapped
	// the opaque pointer, so it sees this one and not `first`.
	replaced.mp = mp;
	first.opaque = &replaced;
	// The buffer has no initial value, so the guard byte must be cleared for the check at the end
	// to mean anything.
	memset(replaced.buffer, 0, sizeof(replaced.buffer));

	libvlc_video_set_callbacks(
	    mp,
	    [](void *opaque, void **planes) -> void * {
		    seen *s = as_seen(opaque);
		    s->calls.push_back("lock");
		    /* A callback calling into the fake must not deadlock. */
		    s->reentrant_calls = fakevlc_calls("libvlc_video_set_callbacks");
		    libvlc_media_player_get_time(s->mp);
		    planes[0] = s->buffer;
		    // Returns a picture pointer that differs from the plane address, so unlock and display
		    // can tell whether they got lock's result or just planes[0].
		    return s->buffer + 1;
	    },
	    [](void *opaque, void *picture, void *const *planes) {
		    seen *s = as_seen(opaque);
		    // A wrong argument is recorded with a question mark instead of being asserted here,
		    // and then fails the comparison of the whole call list.
		    s->calls.push_back(picture == s->buffer + 1 && planes[0] == s->buffer ? "unlock" : "unlock?");
	    },
	    [](void *opaque, void *picture) {
		    seen *s = as_seen(opaque);
		    s->calls.push_back(picture == s->buffer + 1 ? "display" : "display?");
	    },
	    &first);
	libvlc_video_set_format_callbacks(
	    mp,
	    [](void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
	       unsigned *lines) -> unsigned {
		    seen *s = as_seen(*opaque);
		    // Must run before the lines below overwrite the arguments. Recording pitches[7] proves
		    // that the last of the eight entries is preset too, seen as 4294967295.
		    s->calls.push_back(std::string("format ") + chroma + " " + std::to_string(*width) + "x" +
				       std::to_string(*height) + " " + std::to_string(pitches[7]));
		    // Copies the four characters without a terminator; the caller's fifth byte keeps the
		    // string ended.
		    memcpy(chroma, "RV32", 4);
		    *width = 2;
		    *height = 3;
		    // The pitch is in bytes: 2 pixels at 4 bytes make 8, and with 3 lines the fake has 24
		    // bytes to fill.
		    pitches[0] = *width * 4;
		    lines[0] = *height;
		    *opaque = s->opaque;
		    return 1;
	    },
	    nullptr);

	char chroma[5] = "I420";
	unsigned width = 640, height = 360, pitches[8], lines[8];
	EXPECT_EQ(fakevlc_video_format(mp, chroma, &width, &height, pitches, lines), 1u);
	EXPECT_STREQ(chroma, "RV32");
	EXPECT_EQ(width, 2u);
	EXPECT_EQ(pitches[0], 8u);
	// The callback described only one plane, so the other entries keep their preset and must not
	// be taken for planes.
	EXPECT_EQ(pitches[1], 0xFFFFFFFFu);
	ASSERT_EQ(first.calls, std::vector<std::string>{"format I420 640x360 4294967295"});

	// Returns 1 as lock filled just planes[0]. The three callbacks run in the order lock, unlock,
	// display, with the pixels written before unlock.
	EXPECT_EQ(fakevlc_video_picture(mp, 0xAB), 1);
	EXPECT_EQ(replaced.calls, (std::vector<std::string>{"lock", "unlock", "display"}));
	EXPECT_EQ(replaced.reentrant_calls, 1u);
	for (size_t i = 0; i < sizeof(replaced.buffer) - 1; i++)
		ASSERT_EQ(replaced.buffer[i], 0xAB) << i;
	/* Exactly pitch x lines bytes are written, not one more. */
	EXPECT_EQ(replaced.buffer[sizeof(replaced.buffer) - 1], 0);

	libvlc_media_player_release(mp);
	libvlc_release(vlc);
}

TEST_F(FakeVlc, AudioCallbacksGetTheFormatAndSamples)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	seen first, replaced;
	first.opaque = &replaced;
	// Only the play callback is installed. The pause, resume and flush drivers abort on a player
	// without theirs, so this test must not use them.
	libvlc_audio_set_callbacks(
	    mp,
	    [](void *data, const void *samples, unsigned count, int64_t pts) {
		    // Reads the samples as text, which works only because the test passes a terminated
		    // string; real samples have no terminator.
		    as_seen(data)->calls.push_back(std::string("play ") + static_cast<const char *>(samples) + " " +
						   std::to_string(count) + " " + std::to_string(pts));
	    },
	    nullptr, nullptr, nullptr, nullptr, &first);
	libvlc_audio_set_format_callbacks(
	    mp,
	    [](void **data, char *format, unsigned *rate, unsigned *channels) -> int {
		    seen *s = as_seen(*data);
		    s->calls.push_back(std::string("setup ") + format + " " + std::to_string(*rate) + " " +
				       std::to_string(*channels));
		    memcpy(format, "S16N", 4);
		    *channels = 2;
		    *data = s->opaque;
		    // For audio setup 0 is success, the opposite of the video format callback, where 0
		    // means failure.
		    return 0;
	    },
	    nullptr);

	char format[5] = "FL32";
	unsigned rate = 48000, channels = 6;
	EXPECT_EQ(fakevlc_audio_setup(mp, format, &rate, &channels), 0);
	EXPECT_STREQ(format, "S16N");
	EXPECT_EQ(channels, 2u);
	// The setup call landed in `first` and this one must land in `replaced`, which shows that the
	// pointer left by setup is the one passed on.
	fakevlc_audio_play(mp, "pcm", 3, 1234);
	EXPECT_EQ(first.calls, std::vector<std::string>{"setup FL32 48000 6"});
	EXPECT_EQ(replaced.calls, std::vector<std::string>{"play pcm 3 1234"});

	libvlc_media_player_release(mp);
	libvlc_release(vlc);
}

TEST_F(FakeVlc, RaiseCallsOnlyTheHandlersOfThatEvent)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	libvlc_event_manager_t *events = libvlc_media_player_event_manager(mp);
	struct record {
		std::vector<std::string> calls;
		libvlc_media_player_t *mp;
	} end{{}, mp}, opening{{}, mp};
	// Has no captures, so it converts to the plain function pointer libVLC takes; its record comes
	// through the data argument.
	auto handler = [](const libvlc_event_t *event, void *data) {
		auto *r = static_cast<record *>(data);
		/* Reads the player's state from inside the handler, as the module does. */
		r->calls.push_back(std::to_string(event->type) + (event->p_obj == r->mp ? " mp " : " ? ") +
				   std::to_string(libvlc_media_player_get_state(r->mp)));
	};
	ASSERT_EQ(libvlc_event_attach(events, libvlc_MediaPlayerEndReached, handler, &end), 0);
	ASSERT_EQ(libvlc_event_attach(events, libvlc_MediaPlayerOpening, handler, &opening), 0);
	// Has to come before the raise: the handler reads the state while it runs, and raising an
	// event does not set it.
	fakevlc_set_state(mp, libvlc_Ended);
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	// No handler is attached for this event, so raising it does nothing. The list of `end` must
	// still hold exactly one entry.
	fakevlc_raise(mp, libvlc_MediaPlayerPlaying);
	EXPECT_EQ(end.calls, std::vector<std::string>{std::to_string(libvlc_MediaPlayerEndReached) + " mp " +
						      std::to_string(libvlc_Ended)});
	EXPECT_TRUE(opening.calls.empty());

	libvlc_media_player_release(mp);
	libvlc_release(vlc);
}

/* The player alone, as the module walks the playlist: set_media holds the media and tells of it
 * on the calling thread; a playlist file's items are the subitem list's own references. */
TEST_F(FakeVlc, PlayerHoldsItsMediaAndSubitemsHoldTheirs)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	struct seen {
		std::thread::id thread;
		libvlc_media_t *media = nullptr;
		int count = 0;
	} changes;
	auto on_change = [](const libvlc_event_t *event, void *data) {
		auto *s = static_cast<seen *>(data);
		s->thread = std::this_thread::get_id();
		// Keeps the bare pointer without retaining it; it is only compared later.
		s->media = event->u.media_player_media_changed.new_media;
		s->count++;
	};
	ASSERT_EQ(libvlc_event_attach(libvlc_media_player_event_manager(mp), libvlc_MediaPlayerMediaChanged, on_change,
				      &changes),
		  0);
	// Without a media, play fails and leaves the state as it was.
	EXPECT_EQ(libvlc_media_player_play(mp), -1) << "nothing to play";
	EXPECT_EQ(fakevlc_play_state(mp), libvlc_NothingSpecial);

	libvlc_media_t *file = libvlc_media_new_path(vlc, "/list.m3u");
	// The returned pointer is borrowed: the subitem list holds the only reference, so the test
	// must not release it.
	libvlc_media_t *first = fakevlc_media_add_subitem(file, "/a.mkv");
	fakevlc_media_add_subitem(file, "/b.mkv");
	EXPECT_EQ(fakevlc_media_refs(first), 1) << "the list's own";
	libvlc_media_player_set_media(mp, file);
	// Can be checked right away, as the event is raised inside set_media and not from another
	// thread.
	EXPECT_EQ(changes.count, 1);
	EXPECT_EQ(changes.media, file);
	EXPECT_EQ(changes.thread, std::this_thread::get_id());
	EXPECT_EQ(fakevlc_player_media(mp), file);
	EXPECT_EQ(fakevlc_media_refs(file), 2);
	EXPECT_EQ(fakevlc_play_state(mp), libvlc_Stopped);

	// The steps run in order on one player, each starting from the state the last one left.
	// Pausing twice stays Paused, since set_pause sets a state and does not toggle it.
	const struct {
		std::function<void()> call;
		int state;
	} steps[] = {
	    {[&] { EXPECT_EQ(libvlc_media_player_play(mp), 0); }, libvlc_Playing},
	    {[&] { libvlc_media_player_set_pause(mp, 1); }, libvlc_Paused},
	    {[&] { libvlc_media_player_set_pause(mp, 1); }, libvlc_Paused},
	    {[&] { libvlc_media_player_set_pause(mp, 0); }, libvlc_Playing},
	    {[&] { libvlc_media_player_stop(mp); }, libvlc_Stopped},
	};
	for (size_t i = 0; i < std::size(steps); i++) {
		steps[i].call();
		EXPECT_EQ(fakevlc_play_state(mp), steps[i].state) << "step " << i;
	}

	libvlc_media_list_t *items = libvlc_media_subitems(file);
	ASSERT_NE(items, nullptr);
	EXPECT_EQ(libvlc_media_list_count(items), 2);
	// The item comes back retained, so its count is 2: the list's and ours. The same holds for the
	// list from libvlc_media_subitems, released further down.
	libvlc_media_t *second = libvlc_media_list_item_at_index(items, 1);
	EXPECT_STREQ(fakevlc_media_mrl(second), "/b.mkv");
	EXPECT_EQ(fakevlc_media_refs(second), 2);
	// An index equal to the count is out of range and gives NULL.
	EXPECT_EQ(libvlc_media_list_item_at_index(items, 2), nullptr);
	// The player drops the file here and takes the second item. The count of `second` goes to 3,
	// then to 2 with our release, and to 1 when the file's last reference goes and takes the
	// subitem list along.
	libvlc_media_player_set_media(mp, second);
	libvlc_media_release(second);
	libvlc_media_list_release(items);
	libvlc_media_release(file);
	EXPECT_EQ(fakevlc_media_refs(second), 1) << "the player's";
	EXPECT_EQ(changes.count, 2);

	libvlc_media_player_release(mp);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

TEST_F(FakeVlc, ListPlayerControlsOnlyMoveItsState)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(vlc);
	libvlc_media_list_t *list = libvlc_media_list_new(vlc);
	libvlc_media_t *md = libvlc_media_new_path(vlc, "/a.mkv");
	libvlc_media_list_lock(list);
	libvlc_media_list_add_media(list, md);
	libvlc_media_list_add_media(list, md);
	libvlc_media_list_unlock(list);
	libvlc_media_list_player_set_media_list(mlp, list);

	struct step {
		std::function<int()> call;
		int result, state;
		long index;
	};
	// Each row gives the call, its result, then the state and index after it; rows build on each
	// other. Void calls are given 0 by the comma operator. A failed move at either end changes
	// neither state nor index. In loop mode, next wraps from index 1 to 0 and starts playing again
	// from Stopped.
	const step steps[] = {
	    {[&] { return libvlc_media_list_player_previous(mlp); }, -1, libvlc_NothingSpecial, -1},
	    {[&] { return libvlc_media_list_player_play(mlp), 0; }, 0, libvlc_Playing, 0},
	    {[&] { return libvlc_media_list_player_pause(mlp), 0; }, 0, libvlc_Paused, 0},
	    {[&] { return libvlc_media_list_player_set_pause(mlp, 0), 0; }, 0, libvlc_Playing, 0},
	    {[&] { return libvlc_media_list_player_previous(mlp); }, -1, libvlc_Playing, 0},
	    {[&] { return libvlc_media_list_player_next(mlp); }, 0, libvlc_Playing, 1},
	    {[&] { return libvlc_media_list_player_next(mlp); }, -1, libvlc_Playing, 1},
	    {[&] { return libvlc_media_list_player_stop(mlp), 0; }, 0, libvlc_Stopped, 1},
	    {[&] { return libvlc_media_list_player_set_playback_mode(mlp, libvlc_playback_mode_loop), 0; }, 0,
	     libvlc_Stopped, 1},
	    {[&] { return libvlc_media_list_player_next(mlp); }, 0, libvlc_Playing, 0},
	};
	for (size_t i = 0; i < std::size(steps); i++) {
		// The call must run before the two checks below, which read what it left behind.
		EXPECT_EQ(steps[i].call(), steps[i].result) << "step " << i;
		EXPECT_EQ(fakevlc_list_state(mlp), steps[i].state) << "step " << i;
		EXPECT_EQ(fakevlc_list_index(mlp), steps[i].index) << "step " << i;
	}

	libvlc_media_release(md);
	libvlc_media_list_release(list);
	libvlc_media_list_player_release(mlp);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

/* libVLC announces every item change on the thread whose call made it; the module tells the
 * user's moves from the list player's own by that. Controls that open nothing announce nothing,
 * and the fake's player does not take the items its list player moves to. */
TEST_F(FakeVlc, ItemChangesAreAnnouncedOnTheCallingThread)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(vlc);
	libvlc_media_player_t *mp = libvlc_media_player_new(vlc);
	// The events are raised on the player's event manager, so the list player needs one set before
	// anything is played.
	libvlc_media_list_player_set_media_player(mlp, mp);
	libvlc_media_list_t *list = libvlc_media_list_new(vlc);
	libvlc_media_t *a = libvlc_media_new_path(vlc, "/a.mkv");
	libvlc_media_t *b = libvlc_media_new_path(vlc, "/b.mkv");
	libvlc_media_list_lock(list);
	libvlc_media_list_add_media(list, a);
	libvlc_media_list_add_media(list, b);
	libvlc_media_list_unlock(list);
	libvlc_media_list_player_set_media_list(mlp, list);

	struct Seen {
		std::vector<libvlc_media_t *> items;
		std::vector<std::thread::id> threads;
	} seen;
	libvlc_event_attach(
	    libvlc_media_player_event_manager(mp), libvlc_MediaPlayerMediaChanged,
	    [](const libvlc_event_t *event, void *data) {
		    auto *s = static_cast<Seen *>(data);
		    s->items.push_back(event->u.media_player_media_changed.new_media);
		    s->threads.push_back(std::this_thread::get_id());
	    },
	    &seen);

	libvlc_media_list_player_play(mlp);
	libvlc_media_list_player_pause(mlp);
	// Resumes from the pause on the same item, so neither this nor the pause adds an entry to
	// `seen`.
	libvlc_media_list_player_play(mlp);
	libvlc_media_list_player_next(mlp);
	EXPECT_EQ(libvlc_media_list_player_next(mlp), -1);
	libvlc_media_list_player_previous(mlp);
	libvlc_media_list_player_play_item(mlp, b);
	// The join below comes before `seen` is read, so its unguarded vectors are not touched by two
	// threads at once.
	std::thread other([&] { fakevlc_set_media(mp, a); });
	other.join();
	// Play opens a, next b, previous a, play_item b, and the other thread sets a. The pause, the
	// resume and the next that fails at the end are absent.
	EXPECT_EQ(seen.items, (std::vector<libvlc_media_t *>{a, b, a, b, a}));
	// Stops short of the last change, which came from the other thread. Written as i + 1 so that
	// an empty vector does not wrap the unsigned size around.
	for (size_t i = 0; i + 1 < seen.threads.size(); i++)
		EXPECT_EQ(seen.threads[i], std::this_thread::get_id()) << "change " << i;
	// Ends the test if nothing was seen, as back() on an empty vector is undefined.
	ASSERT_FALSE(seen.threads.empty());
	EXPECT_NE(seen.threads.back(), std::this_thread::get_id());
	EXPECT_EQ(fakevlc_media_refs(b), 2) << "ours and the list's";

	// Raises one more change, with a NULL item, into `seen`, so it has to stay below the
	// comparisons.
	fakevlc_set_media(mp, nullptr);
	libvlc_media_release(a);
	libvlc_media_release(b);
	libvlc_media_list_release(list);
	libvlc_media_list_player_release(mlp);
	libvlc_media_player_release(mp);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

/* Module code calls in from the host's threads and libVLC's at once; counts must not tear and
 * the list lock must exclude. */
TEST_F(FakeVlc, ConcurrentCallersKeepCountsExact)
{
	libvlc_instance_t *vlc = libvlc_new(0, nullptr);
	libvlc_media_list_t *list = libvlc_media_list_new(vlc);
	constexpr int threads = 4, rounds = 200;
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++)
		workers.emplace_back([&] {
			for (int i = 0; i < rounds; i++) {
				libvlc_media_t *md = libvlc_media_new_path(vlc, "/a");
				// Adding aborts unless the lock is held, and the lock is also what keeps the four
				// threads from changing the list at once.
				libvlc_media_list_lock(list);
				libvlc_media_list_add_media(list, md);
				libvlc_media_list_unlock(list);
				// Drops the worker's reference and leaves the list's, so each round adds exactly
				// one media reference.
				libvlc_media_release(md);
			}
		});
	for (std::thread &w : workers)
		w.join();
	// 4 threads with 200 rounds each make 800. A lost update would leave the list, the references
	// or the call count below that.
	EXPECT_EQ(fakevlc_list_count(list), size_t(threads * rounds));
	EXPECT_EQ(fakevlc_live("media"), threads * rounds);
	EXPECT_EQ(fakevlc_calls("libvlc_media_list_add_media"), size_t(threads * rounds));
	libvlc_media_list_release(list);
	libvlc_release(vlc);
	EXPECT_EQ(live_total(), 0);
}

using FakeVlcDeathTest = FakeVlc;

// Each case runs in a child process of its own, so what it leaves unreleased or aborts does not
// reach this process. The child starts from the freshly reset fake, and the ids in the messages
// count from #1 in every case.
TEST_F(FakeVlcDeathTest, MisusedHandlesAbortWithAMessage)
{
	struct misuse {
		const char *name;
		std::function<void()> run;
		// A regular expression searched for in the child's stderr, hence the escaped parentheses.
		const char *message;
	};
	const misuse cases[] = {
	    {"media released twice",
	     [] {
		     libvlc_instance_t *vlc = libvlc_new(0, nullptr);
		     libvlc_media_t *md = libvlc_media_new_path(vlc, "/a");
		     libvlc_media_release(md);
		     libvlc_media_release(md);
	     },
	     "libvlc_media_release: #2 \\(media\\) released again after its last release"},
	    {"player released twice",
	     [] {
		     libvlc_media_player_t *mp = libvlc_media_player_new(libvlc_new(0, nullptr));
		     libvlc_media_player_release(mp);
		     libvlc_media_player_release(mp);
	     },
	     "#2 \\(media_player\\) released again"},
	    {"list player released twice",
	     [] {
		     libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(libvlc_new(0, nullptr));
		     libvlc_media_list_player_release(mlp);
		     libvlc_media_list_player_release(mlp);
	     },
	     "#2 \\(media_list_player\\) released again"},
	    {"list released by its owner and again by the caller",
	     [] {
		     libvlc_instance_t *vlc = libvlc_new(0, nullptr);
		     libvlc_media_list_player_t *mlp = libvlc_media_list_player_new(vlc);
		     libvlc_media_list_t *list = libvlc_media_list_new(vlc);
		     libvlc_media_list_player_set_media_list(mlp, list);
		     // Drops the caller's reference; the list player's release then drops the last one, so
		     // the third release hits a dead list. Its id is 3, after the instance and the list
		     // player.
		     libvlc_media_list_release(list);
		     libvlc_media_list_player_release(mlp);
		     libvlc_media_list_release(list);
	     },
	     "#3 \\(media_list\\) released again"},
	    {"instance released twice",
	     [] {
		     libvlc_instance_t *vlc = libvlc_new(0, nullptr);
		     libvlc_release(vlc);
		     libvlc_release(vlc);
	     },
	     "#1 \\(instance\\) released again"},
	    {"unknown pointer released",
	     [] {
		     // Gives a valid address that the fake did not hand out, so the lookup itself must
		     // reject it.
		     static int not_a_handle;
		     libvlc_media_player_release(reinterpret_cast<libvlc_media_player_t *>(&not_a_handle));
	     },
	     "is not a media_player handle the fake made"},
	    {"media used after release",
	     [] {
		     libvlc_media_t *md = libvlc_media_new_path(libvlc_new(0, nullptr), "/a");
		     libvlc_media_release(md);
		     libvlc_media_add_option(md, ":x");
	     },
	     "#2 \\(media\\) used after its last release"},
	    {"media passed as a player",
	     [] {
		     libvlc_media_t *md = libvlc_media_new_path(libvlc_new(0, nullptr), "/a");
		     libvlc_media_player_play(reinterpret_cast<libvlc_media_player_t *>(md));
	     },
	     "#2 is a media, not a media_player"},
	    {"text freed twice",
	     [] {
		     libvlc_media_t *md = libvlc_media_new_path(libvlc_new(0, nullptr), "/a");
		     fakevlc_media_set_meta(md, libvlc_meta_Title, "t");
		     char *text = libvlc_media_get_meta(md, libvlc_meta_Title);
		     libvlc_free(text);
		     libvlc_free(text);
	     },
	     "libvlc_free: .*freed twice"},
	    {"media added without the list lock",
	     [] {
		     libvlc_instance_t *vlc = libvlc_new(0, nullptr);
		     // The order in which the two arguments are made is unspecified, so either could be
		     // #2; the expected message therefore names no id.
		     libvlc_media_list_add_media(libvlc_media_list_new(vlc), libvlc_media_new_path(vlc, "/a"));
	     },
	     "without holding libvlc_media_list_lock"},
	};
	for (const misuse &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_DEATH(c.run(), c.message);
	}
}

/* Every libVLC function the module binds, by name. */
const char *const bound_names[] = {
#define NAME(name) #name,
    CORVALE_LIBVLC_FUNCTIONS(NAME)
#undef NAME
};

TEST(FakeVlcLibraries, EachLacksExactlyItsFunction)
{
	struct library {
		const char *file;
		const char *lacks;
	};
	// The first library is the complete one, marked by a null name; each of the others leaves out
	// one function a module has to cope with not finding.
	const library libraries[] = {
	    {"libfakevlc.so", nullptr},
	    {"libfakevlc_no_new.so", "libvlc_new"},
	    {"libfakevlc_no_new_from_media.so", "libvlc_media_player_new_from_media"},
	    {"libfakevlc_no_previous.so", "libvlc_media_list_player_previous"},
	    {"libfakevlc_no_free.so", "libvlc_free"},
	};
	for (const library &lib : libraries) {
		SCOPED_TRACE(lib.file);
		std::string path = std::string(FAKEVLC_DIR) + "/" + lib.file;
		// RTLD_NOW makes unresolved symbols fail here and not at some later call. RTLD_LOCAL keeps
		// one variant's symbols from being used to resolve those of libraries loaded after it.
		void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(module, nullptr) << dlerror();
		for (const char *name : bound_names) {
			// The null check comes first because strcmp must not be given a null pointer.
			bool lacking = lib.lacks && strcmp(name, lib.lacks) == 0;
			// Checks both directions: the named function must be absent and the rest of the bound
			// names present.
			EXPECT_EQ(dlsym(module, name) == nullptr, lacking) << name;
		}
		EXPECT_NE(dlsym(module, "fakevlc_reset"), nullptr);
		dlclose(module);
	}
	// Pins the length of the bound list, so adding or removing a function in
	// CORVALE_LIBVLC_FUNCTIONS needs a change here too.
	EXPECT_EQ(std::size(bound_names), 62u);
}

} // namespace
