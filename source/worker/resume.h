// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Going on where the source left off when the host starts again (the "resume" setting).
 *
 * The host's save slot writes the point where playback is into the source's settings under
 * "resume_point": the entry (its position and path), the item inside a playlist file, the time
 * in that item a few seconds back, and with shuffle on the play order itself. The first update
 * after the source was created reads it back; the worker checks it against the list it built and
 * goes there at its first play, as play_playlist_item and a seek would. A user's restart, stop,
 * move or change of the settings forgets it first.
 *
 * The hooks into the core, each one call:
 * - the update slot reads the point into update_request (playlist.cpp, resume_read_point);
 * - the worker, before each command it carries out (playback.cpp, resume_on_command);
 * - the list built from an update, before its shuffle (playlist.cpp, resume_entries_built);
 * - the walk's first play of a list, its step into a playlist file's items, and every item it
 *   opens (walk.cpp, resume_first_play, resume_nested_start, resume_opened);
 * - the host's save slot (module registration, playlist_source_save). */

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <obs-module.h>

struct playlist_source;
struct playlist_entry_array;
struct job;

/* The settings key the point is kept under, and how far it goes back and keeps off an item's end. */
constexpr const char *resume_settings_key = "resume_point";
constexpr int64_t resume_back_ms = 3000;
constexpr int64_t resume_tail_ms = 5000;

/* A point as stored: what the save slot wrote, read back on the host's thread. `fault` names the
 * first stored value that is not of its kind (then the point is not used). */
struct resume_point {
	long long index = -1;
	std::string path;
	/* The item inside the entry's playlist file; -1: the entry itself. */
	long long item = -1;
	long long time_ms = 0;
	/* The play order under shuffle, entry paths; empty when none was stored. */
	std::vector<std::string> order;
	bool has_order = false;
	std::string fault;
};

/* Where the walk stands inside a playlist file, for the save slot (under `mutex`): the entry
 * whose file it is, the position among the file's items and their count, and how deep (0: at an
 * entry itself). */
struct resume_published {
	std::mutex mutex;
	long entry = -1;
	long item = -1;
	long item_count = 0;
	size_t depth = 0;
	/* A point from the stored settings that no play has used yet: saved again as it came. */
	std::shared_ptr<const resume_point> waiting;
};

/* One group per owner: the update slot's, the worker's own, and what the save slot reads. */
struct resume_state {
	/* The update slot: only the first update after creation carries the stored point. */
	std::atomic<bool> first_update_done{false};

	/* The worker's: the point to go to at the first play (checked against the list), and after
	 * that first play the item and time still to reach (the item once a playlist file opened). */
	std::shared_ptr<const resume_point> pending;
	bool checked = false;
	long target_entry = -1;
	long long target_item = -1;
	int64_t target_time_ms = 0;
	bool targeting = false;

	resume_published published;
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
/* The walk stands before the first entry and is to play: true when it went to the point instead
 * (through command_list_play_index). */
bool resume_first_play(playlist_source *ctx, int cause);
/* The walk steps into a playlist file's `count` items: the position to start at. */
long resume_nested_start(playlist_source *ctx, long count);
/* The player was given an item and started: seeks when it is the point's item, and publishes
 * where the walk is for the save slot. */
void resume_opened(playlist_source *ctx);

/* The host's save slot: writes the point where playback is into `settings`, or removes it. */
void playlist_source_save(void *data, obs_data_t *settings);
