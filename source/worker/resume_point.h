// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The point to go on from when the host starts again (the "resume" setting), as stored in the
 * source's settings under "resume_point": the entry (its position and path), the item inside a
 * playlist file, the time in that item a few seconds back, and with shuffle on the play order
 * itself. Read, checked against a list and written here, knowing nothing of the walk; the worker's
 * step that goes there is resume.h. */

#include <string>
#include <vector>

#include <obs-module.h>

struct playlist_entry_array;
struct published_snapshot;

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

/* The point stored in `settings`, or none. */
resume_point resume_point_read(obs_data_t *settings, bool *found);
void resume_point_write(obs_data_t *settings, const resume_point &p);

/* Puts the entries into the stored order (the same paths, each as often as listed): false when
 * they do not match. */
bool resume_point_apply_order(playlist_entry_array *entries, const std::vector<std::string> &order);
/* The stored position when it still holds the stored path, else the first entry with that path
 * (the playlist was edited); -1 when it is gone. */
long resume_point_find_entry(const playlist_entry_array *entries, const resume_point &p);

/* The point where playback is, from one reading of what queries read; false when there is none
 * to go on from (stopped, ended, nothing opened, or the end of a list that does not loop). */
bool resume_point_from(const published_snapshot &now, bool loop, bool shuffle, resume_point *out);
