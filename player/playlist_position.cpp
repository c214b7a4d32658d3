// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_position.h"

#include <callback/calldata.h>
#include <callback/proc.h>

// Both functions call a procedure on the source's proc handler through a calldata block they set
// up and free themselves, and a missing result field counts as failure just like a missing
// procedure.
bool query_playlist_item(obs_source_t *source, playlist_position &out)
{
	calldata_t cd;
	calldata_init(&cd);
	bool called = proc_handler_call(obs_source_get_proc_handler(source), "get_playlist_item", &cd);
	if (called) {
		long long index = -1, count = 0;
		const char *path = nullptr;
		called = calldata_get_int(&cd, "index", &index) && calldata_get_int(&cd, "count", &count);
		calldata_get_string(&cd, "path", &path);
		out.index = (int)index;
		out.count = (int)count;
		// Copied before calldata_free, because the pointer refers to memory inside cd.
		out.path = path ? path : "";
	}
	calldata_free(&cd);
	return called;
}

bool play_playlist_item(obs_source_t *source, int index)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_int(&cd, "index", index);
	bool done = false;
	bool called = proc_handler_call(obs_source_get_proc_handler(source), "play_playlist_item", &cd) &&
		      calldata_get_bool(&cd, "done", &done);
	calldata_free(&cd);
	// True needs both the call and the module's own "done".
	return called && done;
}
