// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Going on where the source left off (the "resume" setting), on the worker: the stored point
 * (resume_point.h) checked against the list the first update built, turned into one start of the
 * walk and one seek once its item opened. A user's restart, stop, move or change of the settings
 * forgets it first. The host's save slot writes the point from one reading of what queries read.
 *
 * The hooks, each one call: the update slot reads the point (settings.cpp, resume_read_point); the
 * worker before each command it carries out (playback.cpp, resume_on_command); the list built from
 * an update (list_change.cpp, resume_entries_built); a start of the list (list_state.cpp,
 * resume_start); each item the walk gave the player (playback.cpp, resume_item_given). */

#include <atomic>
#include <cstdint>
#include <memory>

#include <obs-module.h>

#include "resume_point.h"

struct playlist_source;
struct job;

/* One group per owner: the update slot's and the worker's own. */
struct resume_state {
	/* The update slot: only the first update after creation carries the stored point. */
	std::atomic<bool> first_update_done{false};

	/* The worker's: the point to go to at the first start (checked against the list), and after
	 * that start the item and time still to reach. */
	std::shared_ptr<const resume_point> pending;
	bool checked = false;
	long target_entry = -1;
	long long target_item = -1;
	int64_t target_time_ms = 0;
	bool targeting = false;
};

/* The update slot (host's thread): the stored point when this is the first update and the
 * "resume" setting is on, else none. */
std::shared_ptr<const resume_point> resume_read_point(playlist_source *ctx, obs_data_t *settings);

/* On the worker. */
/* Before a command: an update arms the point it carries (or forgets the one waiting), a user's
 * restart, stop, move or shuffle forgets it. */
void resume_on_command(playlist_source *ctx, const job &j);
/* The list of an update is built (`shuffle` asked): puts it into the stored order and checks the
 * point, one log line when it is not used. True when the stored order replaced the shuffle. */
bool resume_entries_built(playlist_source *ctx, playlist_entry_array *entries, bool shuffle);
/* The list starts: the entry and item of the file to start at when a point waits (else left). */
void resume_start(playlist_source *ctx, long *entry, long *item);
/* The walk gave the player an item: the point's seek when it is the point's item. */
void resume_item_given(playlist_source *ctx);

/* The host's save slot: writes the point where playback is into `settings`, or removes it. */
void playlist_source_save(void *data, obs_data_t *settings);
