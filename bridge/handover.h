// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chrono>
#include <cstdint>

#include "bridge_state.h"

/* The gate between libVLC's picture and sound threads and the host. Every hand-over to the host
 * passes it, so that once the host's source is detached nothing reaches it; every wait on those
 * threads waits on it, so that the worker cuts the wait short before it stops or moves the
 * player (libVLC's stop joins the threads that wait). */

/* Around each call into the host's source; false (and nothing to end) once it is detached. */
bool bridge_handover_begin(bridge_state *b);
void bridge_handover_end(bridge_state *b);

/* The host is letting go of its source: later hand-overs are dropped, waits end, and this
 * returns once the hand-overs under way ended (each is one host call). */
void bridge_detach(bridge_state *b);

/* The worker, before it stops or moves the player: waits on libVLC's threads end at once and
 * none starts, until bridge_uncut once the player stopped. */
void bridge_cut_waits(bridge_state *b);
void bridge_uncut_waits(bridge_state *b);

/* On libVLC's threads, after a picture or sound block due at `due_us` (libVLC's clock) went to
 * the host: noted on the host's clock (os_gettime_ns), which the worker's readings run on. */
void bridge_note_handed(bridge_state *b, int64_t due_us);

/* The host began a frame (the source's video tick, on the host's video thread). */
void bridge_host_frame(bridge_state *b);

/* On libVLC's threads: waits until `done` holds, the waits are cut or `timeout_ns` passed
 * (woken by hand-overs ending, host frames and cuts). False when cut or detached. */
template <typename Done> bool bridge_wait(bridge_state *b, uint64_t timeout_ns, Done done);
/* The same for the worker, which is never cut: only the end of hand-overs under way. */
void bridge_wait_handovers(bridge_state *b);

template <typename Done> bool bridge_wait(bridge_state *b, uint64_t timeout_ns, Done done)
{
	std::unique_lock<std::mutex> lock(b->gate_mutex);
	b->gate_waiters++;
	b->gate_wake.wait_for(lock, std::chrono::nanoseconds(timeout_ns),
			      [&] { return b->waits_cut || b->detached || done(); });
	b->gate_waiters--;
	return !b->waits_cut && !b->detached;
}
