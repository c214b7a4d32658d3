// SPDX-License-Identifier: GPL-2.0-or-later
/* The plan of an edit while an item plays (playlist_plan_edit), over bursts of 50 edits of lists
 * of 2,000, 20,000 and 200,000 entries: a move, an entry added, the playing one removed, shuffle
 * turned on and kept on, each edit handed the list the last one left. Prints the time per edit
 * and per entry, which should stay flat as the list grows (no edit scans the list per entry). */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <util/platform.h>

#include "source/playlist/playlist_edit.h"

namespace {

struct burst_result {
	double per_edit_ms;
	double per_entry_ns;
};

burst_result burst(size_t n, int edits)
{
	std::vector<std::string> listed;
	listed.reserve(n + edits);
	for (size_t i = 0; i < n; i++)
		listed.push_back("/media/clips/folder " + std::to_string(i / 1000) + "/clip " + std::to_string(i) +
				 ".mkv");
	/* What plays: the list as last ordered, and the entry the walk is at. */
	std::vector<std::string> playing_list = listed;
	long playing = (long)(n / 3);
	update_request before, after;
	before.keep_playing_on_edit = after.keep_playing_on_edit = true;
	playlist_random random = playlist_random_source(1);

	uint64_t total = 0;
	size_t entries = 0;
	for (int e = 0; e < edits; e++) {
		/* The settings' own list, edited. */
		switch (e % 5) {
		case 0: /* a move */
			std::swap(listed[(size_t)e], listed[n / 2 + (size_t)e]);
			break;
		case 1: /* an entry added */
			listed.insert(listed.begin() + (long)(n / 4), "/media/new/added " + std::to_string(e) + ".mkv");
			break;
		case 2: /* the playing entry removed */
			for (size_t i = 0; i < listed.size(); i++)
				if (listed[i] == playing_list[(size_t)playing]) {
					listed.erase(listed.begin() + (long)i);
					break;
				}
			break;
		case 3: /* shuffle turned on, then kept on */
			after.shuffle = true;
			break;
		case 4: /* shuffle turned off */
			after.shuffle = false;
			break;
		}
		std::vector<std::string_view> old_paths(playing_list.begin(), playing_list.end());
		std::vector<std::string_view> new_paths(listed.begin(), listed.end());

		uint64_t start = os_gettime_ns();
		playlist_edit_plan plan = playlist_plan_edit(old_paths, playing, new_paths, &before, after, random);
		total += os_gettime_ns() - start;
		entries += old_paths.size() + new_paths.size();

		if (plan.outcome == PLAYLIST_EDIT_START_OVER) {
			fprintf(stderr, "edit %d started over\n", e);
			exit(1);
		}
		std::vector<std::string> next_list;
		next_list.reserve(plan.order.size());
		for (size_t i : plan.order)
			next_list.push_back(listed[i]);
		playing_list = std::move(next_list);
		/* A removed entry: its follower plays next, as the walk goes on. */
		playing = plan.outcome == PLAYLIST_EDIT_PLAYS_ON ? plan.position : (plan.next >= 0 ? plan.next : 0);
		before = after;
	}
	return {(double)total / 1e6 / edits, (double)total / (double)entries};
}

} // namespace

int main(int argc, char **argv)
{
	int edits = argc > 1 ? atoi(argv[1]) : 50;
	if (edits < 5)
		edits = 5;
	printf("%d edits per burst: the plan's time (old + new paths in the per-entry figure)\n", edits);
	printf("%10s %14s %14s %16s\n", "entries", "burst ms", "per edit ms", "per entry ns");
	for (size_t n : {2000u, 20000u, 200000u}) {
		burst_result r = burst(n, edits);
		printf("%10zu %14.2f %14.3f %16.1f\n", n, r.per_edit_ms * edits, r.per_edit_ms, r.per_entry_ns);
	}
	return 0;
}
