// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine.h"

/* Every state × every input, written once. tests/control/machine_test.cpp holds the same table as
 * rows of facts; a change here that the table does not name fails there. */

namespace {

using P = list_phase;

bool running(P p)
{
	return p == P::opening || p == P::opening_held || p == P::playing || p == P::changing_held || p == P::buffering;
}

bool paused_like(P p)
{
	return p == P::paused || p == P::changing_paused;
}

list_outcome to(P phase, uint32_t actions = 0)
{
	return {phase, actions, true};
}

list_outcome nothing(P phase)
{
	return {phase, 0, false};
}

/* A start from rest: held under play-and-pause when `held`. */
list_outcome start(const list_view &v, bool held, uint32_t more = 0)
{
	if (!v.has_entries)
		return nothing(v.phase);
	return to(held && v.play_and_pause ? P::opening_held : P::opening, ACT_CANCEL_CLEAR | ACT_START | more);
}

/* A play: from rest the list starts over; from a pause it goes on. `user`: the user's own play,
 * which holds the start after the list ended or failed (as after a stop) under play-and-pause. */
list_outcome play(const list_view &v, bool user, uint32_t resume_signal)
{
	const P p = v.phase;
	if (paused_like(p))
		return to(P::playing, ACT_RESUME | resume_signal);
	if (running(p))
		return nothing(p);
	const bool held = p == P::stopped_held || (user && (p == P::ending || p == P::ended || p == P::error));
	return start(v, held);
}

/* The walk went on by itself: the new item does what the one before would have done next. */
list_outcome walk_moved(const list_view &v)
{
	switch (v.phase) {
	case P::opening:
	case P::buffering:
		return to(v.play_and_pause ? P::opening_held : P::opening);
	case P::playing:
		return to(v.play_and_pause ? P::changing_held : P::playing);
	case P::opening_held:
	case P::changing_held:
	case P::changing_paused:
		return to(v.phase);
	case P::paused:
		return to(P::changing_paused);
	default:
		return nothing(v.phase);
	}
}

} // namespace

bool at_rest(list_phase p)
{
	return p == P::idle || p == P::stopped || p == P::stopped_held || p == P::ending || p == P::ended ||
	       p == P::error || p == P::retry_wait;
}

list_outcome transition(const list_view &v, list_input input)
{
	const P p = v.phase;
	constexpr uint32_t stops = ACT_STOP | ACT_CLEAR_PICTURE | ACT_NOW_PLAYING_OFF;
	switch (input) {
	case list_input::play:
		return play(v, true, 0);
	case list_input::show:
		return play(v, false, 0);
	case list_input::unhide:
		/* The host did not ask for this play: it hears of it. */
		return play(v, false, ACT_SIGNAL_PLAY);
	case list_input::pause:
		if (running(p))
			return to(P::paused, ACT_PAUSE);
		/* A stream that is down has nothing to hold: its tries stop. */
		if (p == P::retry_wait)
			return to(P::stopped);
		return nothing(p);
	case list_input::stop:
		return to(v.opened_before ? P::stopped_held : P::stopped, stops);
	case list_input::hide_stop:
		/* A hide leaves what the user's stop said of the next start. */
		return to(p == P::stopped_held ? P::stopped_held : P::stopped, stops);
	case list_input::restart:
		if (!v.has_entries)
			return to(P::stopped, ACT_STOP | ACT_CANCEL_CLEAR);
		return to(P::opening, ACT_STOP | ACT_CANCEL_CLEAR | ACT_START);
	case list_input::move:
		/* The item moved to plays: from rest or a pause it opens first. */
		if (p == P::playing || p == P::changing_held)
			return to(P::playing, ACT_CANCEL_CLEAR | ACT_MOVE);
		return to(P::opening, ACT_CANCEL_CLEAR | ACT_MOVE);
	case list_input::list_plays:
		return to(P::opening, ACT_NOW_PLAYING_OFF | ACT_CANCEL_CLEAR | ACT_START);
	case list_input::shuffled:
		/* A move within the list: a list that plays reads playing throughout. */
		if (running(p) || paused_like(p))
			return to(p == P::opening || p == P::opening_held || p == P::buffering ? P::opening
											       : P::playing,
				  ACT_NOW_PLAYING_OFF | ACT_CANCEL_CLEAR | ACT_START);
		return to(P::opening, ACT_NOW_PLAYING_OFF | ACT_CANCEL_CLEAR | ACT_START);
	case list_input::list_rests:
		return to(P::stopped, ACT_CLEAR_PICTURE | ACT_NOW_PLAYING_OFF);
	case list_input::list_empty:
		return to(P::idle, ACT_CLEAR_PICTURE | ACT_NOW_PLAYING_OFF);
	case list_input::opened:
		switch (p) {
		case P::opening_held:
		case P::changing_held:
		case P::changing_paused:
			/* Held at its start by the worker itself: the host hears of the pause. */
			return to(P::paused, ACT_PAUSE | ACT_SIGNAL_PAUSE);
		case P::opening:
		case P::playing:
		case P::paused:
			return to(p);
		default:
			return nothing(p);
		}
	case list_input::plays:
		/* libVLC plays a network item before anything of it came: it plays once it flows. */
		if (p == P::opening)
			return to(v.network ? P::opening : P::playing, ACT_CANCEL_CLEAR);
		if (at_rest(p))
			return nothing(p);
		return to(p, ACT_CANCEL_CLEAR);
	case list_input::walk_moved:
		return walk_moved(v);
	case list_input::played_out:
	case list_input::failed_out:
		if (at_rest(p))
			return nothing(p);
		return to(P::ending, ACT_NOW_PLAYING_OFF | ACT_WAIT_PICTURE |
					 (input == list_input::failed_out ? (uint32_t)ACT_SIGNAL_ENDED : 0u));
	case list_input::all_failed:
		if (at_rest(p))
			return nothing(p);
		return to(P::error, ACT_NOW_PLAYING_OFF);
	case list_input::picture_shown:
		if (p == P::ending)
			return to(P::ended, ACT_CLEAR_PICTURE);
		return nothing(p);
	case list_input::took_prepared:
		/* It starts where the item before ends, or stays held at its first picture: under
		 * play-and-pause (the host hears of the pause), or as the paused list leaves it. */
		if (p == P::playing)
			return v.play_and_pause ? to(P::paused, ACT_SIGNAL_PAUSE) : to(P::playing, ACT_RESUME);
		if (p == P::paused)
			return to(P::paused);
		return nothing(p);
	case list_input::buffering:
		if (v.network && (p == P::opening || p == P::playing))
			return to(P::buffering);
		return nothing(p);
	case list_input::flows:
		if (p == P::opening || p == P::buffering)
			return to(P::playing, ACT_NOW_PLAYING_ON);
		return nothing(p);
	case list_input::stream_down:
		/* Closed at once: nothing of it reaches the host until a try plays. */
		if (running(p))
			return to(P::retry_wait, ACT_STOP | ACT_NOW_PLAYING_OFF);
		return nothing(p);
	case list_input::retry_due:
		if (p == P::retry_wait)
			return to(P::opening, ACT_RETRY);
		return nothing(p);
	}
	return nothing(p);
}

obs_media_state host_state_of(list_phase p)
{
	switch (p) {
	case P::idle:
		return OBS_MEDIA_STATE_NONE;
	case P::stopped:
	case P::stopped_held:
		return OBS_MEDIA_STATE_STOPPED;
	case P::opening:
	case P::opening_held:
		return OBS_MEDIA_STATE_OPENING;
	case P::playing:
	case P::changing_held:
		return OBS_MEDIA_STATE_PLAYING;
	case P::changing_paused:
	case P::paused:
		return OBS_MEDIA_STATE_PAUSED;
	case P::ending:
	case P::ended:
		return OBS_MEDIA_STATE_ENDED;
	case P::error:
		return OBS_MEDIA_STATE_ERROR;
	case P::buffering:
		return OBS_MEDIA_STATE_BUFFERING;
	case P::retry_wait:
		return OBS_MEDIA_STATE_OPENING;
	}
	return OBS_MEDIA_STATE_NONE;
}

const char *phase_name(list_phase p)
{
	static const char *const names[list_phase_count] = {
	    "idle",    "stopped",       "stopped_held",    "opening",   "opening_held",
	    "playing", "changing_held", "changing_paused", "paused",    "ending",
	    "ended",   "error",         "buffering",       "retry_wait"};
	return (int)p < list_phase_count ? names[(int)p] : "?";
}

const char *input_name(list_input i)
{
	static const char *const names[list_input_count] = {
	    "play",          "show",          "unhide",     "pause",      "stop",        "hide_stop",
	    "restart",       "move",          "list_plays", "shuffled",   "list_rests",  "list_empty",
	    "opened",        "plays",         "walk_moved", "played_out", "failed_out",  "all_failed",
	    "picture_shown", "took_prepared", "buffering",  "flows",      "stream_down", "retry_due"};
	return (int)i < list_input_count ? names[(int)i] : "?";
}
