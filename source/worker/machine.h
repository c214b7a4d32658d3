// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include <obs-module.h>

/* The playlist's state as the worker holds it: one value, changed only by `transition`. What an
 * opening does when libVLC reports it (play on, or hold at its first picture) is part of the
 * state, decided by the move that opened it. */
enum class list_phase : uint8_t {
	idle,            /* no list yet, or an empty one */
	stopped,         /* a start begins the list over and plays */
	stopped_held,    /* stopped by the user after an item opened: under play-and-pause the next
			  * start is held, as the stop left the source */
	opening,         /* started from rest: plays once libVLC plays it */
	opening_held,    /* started from rest under play-and-pause: held when it opens */
	playing,         /* also across the walk's own move to the next item */
	changing_held,   /* the walk moved on under play-and-pause: the new item is held when it opens */
	changing_paused, /* the walk moved on from a paused item: the new one opens paused */
	paused,
	ending, /* the list played out; its last picture shows until the host rendered it */
	ended,
	error,      /* every entry failed in a row */
	buffering,  /* a network item fills its cache: plays once its pictures or sound flow */
	retry_wait, /* the only item that can play, a network one, is down: the player is stopped
		     * until its next try (recovery.h) */
};
constexpr int list_phase_count = (int)list_phase::retry_wait + 1;

/* What the worker feeds the state: a command of the host's, a report of libVLC's about the item at
 * hand (stale ones never get here), a step of the walk, or the worker's timer. */
enum class list_input : uint8_t {
	play,          /* the user's play (the slot, the hotkey) */
	show,          /* shown on the output under stop/restart */
	unhide,        /* shown on the output under pause/unpause: a pause is undone through the host */
	pause,         /* the user's pause, or a hide under pause/unpause */
	stop,          /* the stop slot */
	hide_stop,     /* hidden under stop/restart */
	restart,       /* the list starts over at its first entry */
	move,          /* next, previous, play_playlist_item: the walk has an item to go to */
	list_plays,    /* a new list that starts at once */
	shuffled,      /* the same list in a new order, playing its first item */
	list_rests,    /* a new list that waits to be shown */
	list_empty,    /* a new list without entries */
	opened,        /* libVLC opens the item */
	plays,         /* libVLC plays the item */
	walk_moved,    /* the item ended or failed, and the walk went on by itself */
	played_out,    /* the item ended and nothing follows */
	failed_out,    /* the item failed or stalled and nothing follows */
	all_failed,    /* every entry failed in a row */
	picture_shown, /* the list's last picture was rendered, or the wait for it timed out */
	took_prepared, /* the item ended and the walk took the next one, held at its first picture on
			* the other player (a seamless change) */
	buffering,     /* libVLC reports the cache of the item filling (below 100 %) */
	flows,         /* the item's pictures or sound reach the host */
	stream_down,   /* the only item that can play, a network one, failed, ended or stalled */
	retry_due,     /* the wait for its next try ran out */
};
constexpr int list_input_count = (int)list_input::retry_due + 1;

/* What the worker carries out, in this order, before it publishes the new state; the host's
 * signals go after it. */
enum list_action : uint32_t {
	ACT_STOP = 1u << 0,            /* stop the player; the walk starts anew */
	ACT_CANCEL_CLEAR = 1u << 1,    /* the wait for the last picture ends without a clear */
	ACT_CLEAR_PICTURE = 1u << 2,   /* the source shows nothing now */
	ACT_NOW_PLAYING_OFF = 1u << 3, /* the now-playing file is emptied */
	ACT_START = 1u << 4,           /* the walk starts at the first entry (or a stored point) */
	ACT_MOVE = 1u << 5,            /* the walk makes the move the input announced */
	ACT_RESUME = 1u << 6,          /* the player goes on from its pause */
	ACT_PAUSE = 1u << 7,           /* the player pauses */
	ACT_WAIT_PICTURE = 1u << 8,    /* the clear waits for the last picture */
	ACT_SIGNAL_PAUSE = 1u << 9,    /* the host hears of a pause it did not ask for */
	ACT_SIGNAL_PLAY = 1u << 10,    /* ... of a play it did not ask for */
	ACT_SIGNAL_ENDED = 1u << 11,   /* ... that the list ended */
	ACT_RETRY = 1u << 12,          /* the walk opens the item that was down again */
	ACT_NOW_PLAYING_ON = 1u << 13, /* the now-playing file is written for the item (after the state) */
};

/* What the transition needs besides the state. */
struct list_view {
	list_phase phase = list_phase::idle;
	bool play_and_pause = false;
	bool has_entries = false;
	/* An item opened since the source was created. */
	bool opened_before = false;
	/* The item at hand is a network one: it plays once its pictures or sound flow. */
	bool network = false;
};

struct list_outcome {
	list_phase phase;
	uint32_t actions = 0;
	/* False when the input means nothing in this state: nothing changes. */
	bool applies = false;
};

list_outcome transition(const list_view &view, list_input input);

/* The host's media state for a phase. */
obs_media_state host_state_of(list_phase phase);
/* Nothing plays: a report of libVLC's is stale here. */
bool at_rest(list_phase phase);
const char *phase_name(list_phase phase);
const char *input_name(list_input input);
