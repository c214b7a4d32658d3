// SPDX-License-Identifier: GPL-2.0-or-later
#include "handover.h"

#include <util/platform.h>

#include "../libvlc/libvlc_binding.h"

// Counts the calls into the host under one mutex and lets other threads wait for that count to
// reach zero. A true begin must be paired with an end, and the mutex is not held during the host
// call between them. Detaching first refuses new entries, then waits out those already inside.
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
	// No wake here: clearing the flag cannot end a wait.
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

void bridge_note_handed(bridge_state *b, int64_t due_us)
{
	// A block due 20,000 us ahead of libVLC's clock is stamped 20,000,000 ns after the host's now.
	const uint64_t stamp_ns = (uint64_t)((int64_t)os_gettime_ns() + (due_us - vlc.libvlc_clock()) * 1000);
	b->handed_last_ns.store(stamp_ns);
	/* The picture and the sound thread may both hand an item's first: one claims it. */
	const uint64_t item = b->item.load();
	uint64_t claimed = b->handed_first_claim.load();
	if (claimed != item && b->handed_first_claim.compare_exchange_strong(claimed, item)) {
		// Stamp before item, so that a reader who finds the item in handed_first_item also finds
		// its stamp.
		b->handed_first_ns.store(stamp_ns);
		b->handed_first_item.store(item);
	}
	b->handed_count.fetch_add(1);
}
