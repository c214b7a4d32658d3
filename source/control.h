// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The source's control lock, its generation count and the wait for the list player's own move.
 *
 * How to use it: every path that commands the players holds a control_scope over its libVLC calls.
 *
 *	control_scope control(ctx, CONTROL_USER);
 *	if (!control)
 *		return;                          // the teardown began: the players are going
 *	control_wait_for_advance(ctx);           // before any stop, move or new list
 *	vlc.libvlc_media_list_player_next(ctx->media_list_player);
 *
 * - CONTROL_USER is a command from the user (media controls, hotkeys, show/hide, the update, the
 *   teardown): it bumps ctx->generation, and an item it opens plays under play-and-pause.
 *   CONTROL_RESUME is the user's play/pause: it bumps the generation too, but an item it opens is
 *   held under play-and-pause once one opened before, as after a stop.
 *   CONTROL_LIST is the worker acting for the list player (moving on from a failed item, the
 *   play-and-pause pause): no bump, and an item it opens counts as one the list player reached by
 *   itself.
 * - Work queued from libVLC's handlers notes control_generation() when it is queued and, under the
 *   scope, does nothing when control.generation() differs: a command from the user came between.
 * - Never held while calling the host's obs_source_media_* or sending a signal (the host calls
 *   the slots back, which take it), and never taken in a libVLC callback (libVLC's stop waits for
 *   its callbacks to return). The context's `mutex` may be taken under it, never the reverse.
 */

enum control_cause {
	CONTROL_USER,
	CONTROL_RESUME,
	CONTROL_LIST,
};

class control_scope {
      public:
	control_scope(playlist_source *ctx, control_cause cause);
	~control_scope();
	control_scope(const control_scope &) = delete;
	control_scope &operator=(const control_scope &) = delete;

	/* False once the teardown began: then nothing may command the players. */
	explicit operator bool() const { return !ctx_->closing; }
	/* The generation under this scope (after its own bump, for the user's commands). */
	uint64_t generation() const { return ctx_->generation.load(); }

      private:
	playlist_source *ctx_;
	const playlist_source *outer_ctx_;
	control_cause outer_cause_;
};

inline uint64_t control_generation(const playlist_source *ctx)
{
	return ctx->generation.load();
}

/* True when the calling thread holds ctx's control lock, with the cause it took it for. libVLC
 * raises an item change on the thread whose call made it, so this tells the user's item changes
 * from the list player's own. */
bool control_held_here(const playlist_source *ctx, control_cause *cause);

/* The longest wait for the list player's own move, counted from the end of the item. Longer than
 * any move seen (a few milliseconds) and short enough for a user's stop. */
constexpr uint64_t CONTROL_ADVANCE_LIMIT_NS = 500'000'000ull;

/* Under the scope: waits while the list player moves on by itself at the end of an item, until
 * the move ends or CONTROL_ADVANCE_LIMIT_NS after the end handler returned. libVLC 3.0.24's list player takes its
 * end-of-item handler off the media player and puts it back without the lock that its stop and
 * moves hold, and a stop or move that comes in between aborts the process inside libVLC; the
 * move's end is not always reported (the last item of a list that does not loop), hence the bound. */
void control_wait_for_advance(playlist_source *ctx);

/* From libVLC's handlers: the end of an item (the list player moves on from it), and the signs
 * that the move is over (the next item set or opening, the list played out). */
void control_advance_began(playlist_source *ctx);
void control_advance_ended(playlist_source *ctx);
/* From the end handler as it returns. The list player's move cannot end while the handler holds
 * libVLC's thread (its next item waits for the ended one's input to finish, with the list
 * player's handler off all that time), so the wait does not give up before this, and a move still
 * under way is timed from here. The handler itself is bounded (bridge/video.cpp). */
void control_advance_handler_returns(playlist_source *ctx);
