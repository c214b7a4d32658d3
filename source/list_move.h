// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* The list player's own move at the end of an item. libVLC 3.0.24's list player takes its
 * end-of-item handler off the media player and puts it back on its own thread, without the lock
 * that its stop and moves hold: a stop or move that comes in between aborts the process inside
 * libVLC. So the worker waits for that move before it stops or moves the list player. The move's
 * end is not always reported (the last item of a list that does not loop), hence the bound,
 * counted from the end of the item: longer than any move seen (a few milliseconds). */
constexpr int64_t list_move_limit_us = 500'000;

/* From libVLC's handlers: the end of an item, and the signs that the move is over (the next item
 * set or opening, the list played out). */
void list_move_began(playlist_source *ctx);
void list_move_ended(playlist_source *ctx);

/* On the worker, before a stop, move or new list: waits while a move is under way, at most until
 * list_move_limit_us after the end of the item. */
void list_move_wait(playlist_source *ctx);
