// SPDX-License-Identifier: GPL-2.0-or-later
#include "handover.h"

bool bridge_handover_begin(bridge_state *b)
{
	std::lock_guard<std::mutex> lock(b->gate_mutex);
	if (b->detached)
		return false;
	b->handovers++;
	return true;
}

void bridge_handover_end(bridge_state *b)
{
	std::lock_guard<std::mutex> lock(b->gate_mutex);
	if (--b->handovers == 0 && b->gate_waiters)
		b->gate_wake.notify_all();
}

void bridge_detach(bridge_state *b)
{
	std::unique_lock<std::mutex> lock(b->gate_mutex);
	b->detached = true;
	b->gate_waiters++;
	b->gate_wake.notify_all();
	/* Bounded by one host call each: output_video, output_audio, a media signal. */
	b->gate_wake.wait(lock, [&] { return b->handovers == 0; });
	b->gate_waiters--;
}

void bridge_cut_waits(bridge_state *b)
{
	std::lock_guard<std::mutex> lock(b->gate_mutex);
	b->waits_cut = true;
	b->gate_wake.notify_all();
}

void bridge_uncut_waits(bridge_state *b)
{
	std::lock_guard<std::mutex> lock(b->gate_mutex);
	b->waits_cut = false;
}

void bridge_host_frame(bridge_state *b)
{
	std::lock_guard<std::mutex> lock(b->gate_mutex);
	b->host_frames++;
	if (b->gate_waiters)
		b->gate_wake.notify_all();
}

void bridge_wait_handovers(bridge_state *b)
{
	std::unique_lock<std::mutex> lock(b->gate_mutex);
	b->gate_waiters++;
	/* Each is one host call. */
	b->gate_wake.wait(lock, [&] { return b->handovers == 0; });
	b->gate_waiters--;
}
