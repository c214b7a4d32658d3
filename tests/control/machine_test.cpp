// SPDX-License-Identifier: GPL-2.0-or-later
/* The playlist's state machine as a table: every state × every input, each cell the state it goes
 * to and what the worker carries out ("-": the input means nothing there). */

#include <gtest/gtest.h>

#include <string>

#include "source/worker/machine.h"

namespace {

std::string describe(const list_outcome &o)
{
	if (!o.applies)
		return "-";
	static const struct {
		uint32_t bit;
		const char *name;
	} names[] = {{ACT_STOP, "STOP"},
		     {ACT_CANCEL_CLEAR, "CANCEL"},
		     {ACT_CLEAR_PICTURE, "CLEAR"},
		     {ACT_NOW_PLAYING_OFF, "NP_OFF"},
		     {ACT_START, "START"},
		     {ACT_MOVE, "MOVE"},
		     {ACT_RESUME, "RESUME"},
		     {ACT_PAUSE, "PAUSE"},
		     {ACT_WAIT_PICTURE, "WAIT"},
		     {ACT_SIGNAL_PAUSE, "SIG_PAUSE"},
		     {ACT_SIGNAL_PLAY, "SIG_PLAY"},
		     {ACT_SIGNAL_ENDED, "SIG_ENDED"},
		     {ACT_RETRY, "RETRY"},
		     {ACT_NOW_PLAYING_ON, "NP_ON"}};
	std::string text = phase_name(o.phase);
	const char *sep = " ";
	for (const auto &n : names)
		if (o.actions & n.bit) {
			text += sep;
			text += n.name;
			sep = "+";
		}
	return text;
}

struct Row {
	list_input input;
	bool play_and_pause;
	bool has_entries;
	bool opened_before;
	/* In the order of list_phase: idle, stopped, stopped_held, opening, opening_held, playing,
	 * changing_held, changing_paused, paused, ending, ended, error, buffering, retry_wait. */
	const char *cells[list_phase_count];
	/* The item at hand is a network one. */
	bool network = false;
};

constexpr bool on = true, off = false;
using I = list_input;

const Row rows[] = {
    {I::play,
     off,
     on,
     on,
     {"opening CANCEL+START", "opening CANCEL+START", "opening CANCEL+START", "-", "-", "-", "-", "playing RESUME",
      "playing RESUME", "opening CANCEL+START", "opening CANCEL+START", "opening CANCEL+START", "-",
      "opening CANCEL+START"}},
    /* The user's play holds its start under play-and-pause after a stop, an end or a failure. */
    {I::play,
     on,
     on,
     on,
     {"opening CANCEL+START", "opening CANCEL+START", "opening_held CANCEL+START", "-", "-", "-", "-", "playing RESUME",
      "playing RESUME", "opening_held CANCEL+START", "opening_held CANCEL+START", "opening_held CANCEL+START", "-",
      "opening CANCEL+START"}},
    {I::play,
     on,
     off,
     on,
     {"-", "-", "-", "-", "-", "-", "-", "playing RESUME", "playing RESUME", "-", "-", "-", "-", "-"}},
    /* A show holds only what the user's stop left held. */
    {I::show,
     on,
     on,
     on,
     {"opening CANCEL+START", "opening CANCEL+START", "opening_held CANCEL+START", "-", "-", "-", "-", "playing RESUME",
      "playing RESUME", "opening CANCEL+START", "opening CANCEL+START", "opening CANCEL+START", "-",
      "opening CANCEL+START"}},
    {I::show,
     off,
     on,
     on,
     {"opening CANCEL+START", "opening CANCEL+START", "opening CANCEL+START", "-", "-", "-", "-", "playing RESUME",
      "playing RESUME", "opening CANCEL+START", "opening CANCEL+START", "opening CANCEL+START", "-",
      "opening CANCEL+START"}},
    {I::unhide,
     off,
     on,
     on,
     {"opening CANCEL+START", "opening CANCEL+START", "opening CANCEL+START", "-", "-", "-", "-",
      "playing RESUME+SIG_PLAY", "playing RESUME+SIG_PLAY", "opening CANCEL+START", "opening CANCEL+START",
      "opening CANCEL+START", "-", "opening CANCEL+START"}},
    {I::pause,
     off,
     on,
     on,
     {"-", "-", "-", "paused PAUSE", "paused PAUSE", "paused PAUSE", "paused PAUSE", "-", "-", "-", "-", "-",
      "paused PAUSE", "stopped"}},
    {I::stop,
     off,
     on,
     on,
     {"stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF",
      "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF",
      "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF",
      "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF",
      "stopped_held STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF"}},
    /* Nothing opened yet: nothing to hold. */
    {I::stop,
     on,
     on,
     off,
     {"stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF"}},
    /* A hide keeps what the user's stop said. */
    {I::hide_stop,
     on,
     on,
     on,
     {"stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped_held STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF",
      "stopped STOP+CLEAR+NP_OFF", "stopped STOP+CLEAR+NP_OFF"}},
    {I::restart,
     on,
     on,
     on,
     {"opening STOP+CANCEL+START", "opening STOP+CANCEL+START", "opening STOP+CANCEL+START",
      "opening STOP+CANCEL+START", "opening STOP+CANCEL+START", "opening STOP+CANCEL+START",
      "opening STOP+CANCEL+START", "opening STOP+CANCEL+START", "opening STOP+CANCEL+START",
      "opening STOP+CANCEL+START", "opening STOP+CANCEL+START", "opening STOP+CANCEL+START",
      "opening STOP+CANCEL+START", "opening STOP+CANCEL+START"}},
    {I::restart,
     on,
     off,
     on,
     {"stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL",
      "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL",
      "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL", "stopped STOP+CANCEL"}},
    /* The item moved to plays: a playing list reads playing throughout, else it opens. */
    {I::move,
     on,
     on,
     on,
     {"opening CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE",
      "playing CANCEL+MOVE", "playing CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE",
      "opening CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE", "opening CANCEL+MOVE"}},
    {I::list_plays,
     on,
     on,
     on,
     {"opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START"}},
    /* A new order of a list that plays or is paused reads playing throughout. */
    {I::shuffled,
     on,
     on,
     on,
     {"opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "playing CANCEL+NP_OFF+START",
      "playing CANCEL+NP_OFF+START", "playing CANCEL+NP_OFF+START", "playing CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START",
      "opening CANCEL+NP_OFF+START", "opening CANCEL+NP_OFF+START"}},
    {I::list_rests,
     on,
     on,
     on,
     {"stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF",
      "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF",
      "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF",
      "stopped CLEAR+NP_OFF", "stopped CLEAR+NP_OFF"}},
    {I::list_empty,
     on,
     off,
     on,
     {"idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF",
      "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF",
      "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF", "idle CLEAR+NP_OFF"}},
    /* Held openings are paused by the worker, and the host hears of it. */
    {I::opened,
     on,
     on,
     on,
     {"-", "-", "-", "opening", "paused PAUSE+SIG_PAUSE", "playing", "paused PAUSE+SIG_PAUSE", "paused PAUSE+SIG_PAUSE",
      "paused", "-", "-", "-", "-", "-"}},
    {I::plays,
     on,
     on,
     on,
     {"-", "-", "-", "playing CANCEL", "opening_held CANCEL", "playing CANCEL", "changing_held CANCEL",
      "changing_paused CANCEL", "paused CANCEL", "-", "-", "-", "buffering CANCEL", "-"}},
    {I::walk_moved,
     off,
     on,
     on,
     {"-", "-", "-", "opening", "opening_held", "playing", "changing_held", "changing_paused", "changing_paused", "-",
      "-", "-", "opening", "-"}},
    /* Under play-and-pause an item the walk reaches by itself is held. */
    {I::walk_moved,
     on,
     on,
     on,
     {"-", "-", "-", "opening_held", "opening_held", "changing_held", "changing_held", "changing_paused",
      "changing_paused", "-", "-", "-", "opening_held", "-"}},
    {I::played_out,
     on,
     on,
     on,
     {"-", "-", "-", "ending NP_OFF+WAIT", "ending NP_OFF+WAIT", "ending NP_OFF+WAIT", "ending NP_OFF+WAIT",
      "ending NP_OFF+WAIT", "ending NP_OFF+WAIT", "-", "-", "-", "ending NP_OFF+WAIT", "-"}},
    /* The host heard no item end when the last item failed: it hears the list's. */
    {I::failed_out,
     on,
     on,
     on,
     {"-", "-", "-", "ending NP_OFF+WAIT+SIG_ENDED", "ending NP_OFF+WAIT+SIG_ENDED", "ending NP_OFF+WAIT+SIG_ENDED",
      "ending NP_OFF+WAIT+SIG_ENDED", "ending NP_OFF+WAIT+SIG_ENDED", "ending NP_OFF+WAIT+SIG_ENDED", "-", "-", "-",
      "ending NP_OFF+WAIT+SIG_ENDED", "-"}},
    {I::all_failed,
     on,
     on,
     on,
     {"-", "-", "-", "error NP_OFF", "error NP_OFF", "error NP_OFF", "error NP_OFF", "error NP_OFF", "error NP_OFF",
      "-", "-", "-", "error NP_OFF", "-"}},
    /* A network item plays once something of it reached the host, not when libVLC says it plays. */
    {I::plays,
     on,
     on,
     on,
     {"-", "-", "-", "opening CANCEL", "opening_held CANCEL", "playing CANCEL", "changing_held CANCEL",
      "changing_paused CANCEL", "paused CANCEL", "-", "-", "-", "buffering CANCEL", "-"},
     on},
    {I::buffering,
     off,
     on,
     on,
     {"-", "-", "-", "buffering", "-", "buffering", "-", "-", "-", "-", "-", "-", "-", "-"},
     on},
    /* A local file's cache says nothing the host would show. */
    {I::buffering, off, on, on, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}, off},
    {I::flows,
     off,
     on,
     on,
     {"-", "-", "-", "playing NP_ON", "-", "-", "-", "-", "-", "-", "-", "-", "playing NP_ON", "-"},
     on},
    /* A stream that is down is closed at once, whatever it did; a paused one is left alone. */
    {I::stream_down,
     off,
     on,
     on,
     {"-", "-", "-", "retry_wait STOP+NP_OFF", "retry_wait STOP+NP_OFF", "retry_wait STOP+NP_OFF",
      "retry_wait STOP+NP_OFF", "-", "-", "-", "-", "-", "retry_wait STOP+NP_OFF", "-"},
     on},
    {I::retry_due, off, on, on, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "opening RETRY"}, on},
    {I::picture_shown, on, on, on, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "ended CLEAR", "-", "-", "-", "-"}},
    /* A seamless change: the next item starts where the item before ends, held under
     * play-and-pause or as a paused list leaves it. */
    {I::took_prepared,
     off,
     on,
     on,
     {"-", "-", "-", "-", "-", "playing RESUME", "-", "-", "paused", "-", "-", "-", "-", "-"}},
    {I::took_prepared,
     on,
     on,
     on,
     {"-", "-", "-", "-", "-", "paused SIG_PAUSE", "-", "-", "paused", "-", "-", "-", "-", "-"}},
};

TEST(StateMachine, EveryStateAndInput)
{
	bool named[list_input_count] = {};
	for (const Row &row : rows) {
		named[(int)row.input] = true;
		for (int p = 0; p < list_phase_count; p++) {
			list_view view;
			view.phase = (list_phase)p;
			view.play_and_pause = row.play_and_pause;
			view.has_entries = row.has_entries;
			view.opened_before = row.opened_before;
			view.network = row.network;
			EXPECT_EQ(describe(transition(view, row.input)), row.cells[p])
			    << input_name(row.input) << " in " << phase_name(view.phase)
			    << (row.play_and_pause ? ", play-and-pause" : "") << (row.has_entries ? "" : ", no entries")
			    << (row.opened_before ? "" : ", nothing opened before") << (row.network ? ", network" : "");
		}
	}
	for (int i = 0; i < list_input_count; i++)
		EXPECT_TRUE(named[i]) << "no row for " << input_name((list_input)i);
}

/* What the host reads of each state: nothing of the list plays at rest. */
TEST(StateMachine, HostStateOfEachPhase)
{
	const struct {
		list_phase phase;
		obs_media_state host;
		bool rest;
	} cases[] = {
	    {list_phase::idle, OBS_MEDIA_STATE_NONE, true},
	    {list_phase::stopped, OBS_MEDIA_STATE_STOPPED, true},
	    {list_phase::stopped_held, OBS_MEDIA_STATE_STOPPED, true},
	    {list_phase::opening, OBS_MEDIA_STATE_OPENING, false},
	    {list_phase::opening_held, OBS_MEDIA_STATE_OPENING, false},
	    {list_phase::playing, OBS_MEDIA_STATE_PLAYING, false},
	    {list_phase::changing_held, OBS_MEDIA_STATE_PLAYING, false},
	    {list_phase::changing_paused, OBS_MEDIA_STATE_PAUSED, false},
	    {list_phase::paused, OBS_MEDIA_STATE_PAUSED, false},
	    {list_phase::ending, OBS_MEDIA_STATE_ENDED, true},
	    {list_phase::ended, OBS_MEDIA_STATE_ENDED, true},
	    {list_phase::error, OBS_MEDIA_STATE_ERROR, true},
	    {list_phase::buffering, OBS_MEDIA_STATE_BUFFERING, false},
	    /* The stream's next try is on its way: it reads as opening, though nothing plays. */
	    {list_phase::retry_wait, OBS_MEDIA_STATE_OPENING, true},
	};
	static_assert(std::size(cases) == list_phase_count);
	for (const auto &c : cases) {
		EXPECT_EQ(host_state_of(c.phase), c.host) << phase_name(c.phase);
		EXPECT_EQ(at_rest(c.phase), c.rest) << phase_name(c.phase);
	}
}

} // namespace
