// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "context.h"

/* On the worker: what reached the host, as the bridge records its hand-overs, moves the state (a
 * network item plays once its pictures or sound flow) and starts the time (an item's time runs
 * from its first picture or sound, a seek's from the first one after it). */

/* The item opened: its flow and its first hand-over are looked for. */
void handed_item_opened(playlist_source *ctx);
/* The player was told to seek: the time holds at the point (published.h) until the next
 * hand-over. */
void handed_seek(playlist_source *ctx);
/* The item's cache fills: its flow is looked for anew. */
void handed_buffering(playlist_source *ctx);
/* After each job and at the host's frames while awaited: applies what the bridge handed over. */
void handed_observe(playlist_source *ctx);
/* Something waits for a hand-over: the host's frames wake the worker to look. */
bool handed_awaited(const playlist_source *ctx);
/* After each job: whether the host's frames are to wake the worker (the wait for the list's last
 * picture, or a hand-over awaited). */
void handed_follow_frames(playlist_source *ctx);
