// SPDX-License-Identifier: GPL-2.0-or-later
#include "end_gate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "../libvlc/libvlc_binding.h"

namespace {
/* How long the ended item's handler waits for the gate to close: the gate only waits for a move
 * that holds the list, which is short. */
constexpr auto close_limit = std::chrono::milliseconds(200);
/* The longest hold: a death that is never reported (the input taken by a command without a stop)
 * keeps the list player back this long at most. */
constexpr auto hold_limit = std::chrono::seconds(2);

enum class gate_state { open, wanted, held, released };
} // namespace

struct end_gate {
	std::mutex mutex;
	std::condition_variable changed;
	libvlc_media_list_t *list = nullptr;
	gate_state state = gate_state::open;
	bool end = false;
	std::thread thread;
};

static void run_gate(end_gate *g)
{
	std::unique_lock<std::mutex> lock(g->mutex);
	for (;;) {
		g->changed.wait(lock, [g] { return g->end || g->state == gate_state::wanted; });
		if (g->end)
			return;
		libvlc_media_list_t *list = g->list;
		/* Outside the gate's own lock: a move under way holds the list until it is done. */
		lock.unlock();
		vlc.libvlc_media_list_lock(list);
		lock.lock();
		auto until = std::chrono::steady_clock::now() + hold_limit;
		while (!g->end && g->state != gate_state::released) {
			if (g->state == gate_state::wanted) {
				/* Another end came while held: its hold runs from now. */
				g->state = gate_state::held;
				g->changed.notify_all();
				until = std::chrono::steady_clock::now() + hold_limit;
			}
			if (g->changed.wait_until(lock, until) == std::cv_status::timeout)
				break;
		}
		vlc.libvlc_media_list_unlock(list);
		g->state = gate_state::open;
		g->changed.notify_all();
	}
}

/* libVLC's input thread, in the end report, before the list player's own handler wakes its thread. */
static void item_ended(const struct libvlc_event_t *, void *data)
{
	end_gate *g = static_cast<playlist_source *>(data)->gate;
	std::unique_lock<std::mutex> lock(g->mutex);
	if (!g->list || g->end)
		return;
	g->state = gate_state::wanted;
	g->changed.notify_all();
	g->changed.wait_for(lock, close_limit, [g] { return g->state != gate_state::wanted; });
}

/* The ended input is gone: from its death report, a stop, or a new media set on the player. */
static void input_gone(const struct libvlc_event_t *, void *data)
{
	end_gate *g = static_cast<playlist_source *>(data)->gate;
	std::lock_guard<std::mutex> lock(g->mutex);
	if (g->state == gate_state::wanted || g->state == gate_state::held) {
		g->state = gate_state::released;
		g->changed.notify_all();
	}
}

bool end_gate_start(playlist_source *ctx)
{
	end_gate *g = new (std::nothrow) end_gate;
	if (!g)
		return false;
	try {
		g->thread = std::thread(run_gate, g);
	} catch (...) {
		delete g;
		return false;
	}
	ctx->gate = g;
	return true;
}

void end_gate_stop(playlist_source *ctx)
{
	end_gate *g = ctx->gate;
	if (!g)
		return;
	{
		std::lock_guard<std::mutex> lock(g->mutex);
		g->end = true;
	}
	g->changed.notify_all();
	g->thread.join();
	if (g->list)
		vlc.libvlc_media_list_release(g->list);
	delete g;
	ctx->gate = nullptr;
}

void end_gate_attach(playlist_source *ctx)
{
	libvlc_event_manager_t *events = vlc.libvlc_media_player_event_manager(ctx->media_player);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerEndReached, item_ended, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerStopped, input_gone, ctx);
	vlc.libvlc_event_attach(events, libvlc_MediaPlayerMediaChanged, input_gone, ctx);
}

void end_gate_set_list(playlist_source *ctx, libvlc_media_list_t *list)
{
	end_gate *g = ctx->gate;
	if (!g) {
		vlc.libvlc_media_list_release(list);
		return;
	}
	libvlc_media_list_t *previous;
	{
		std::unique_lock<std::mutex> lock(g->mutex);
		/* The stop before released the gate; its thread lets the old list go first. */
		g->changed.wait(lock, [g] { return g->state == gate_state::open; });
		previous = g->list;
		g->list = list;
	}
	if (previous)
		vlc.libvlc_media_list_release(previous);
}
