// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_edit.h"

#include <cstdlib>
#include <unordered_map>

#include <util/bmem.h>

#include "../../libvlc/libvlc_binding.h"

namespace {

constexpr size_t none = (size_t)-1;

/* The new list's places per path: the first, chained in ascending order through `next_same`,
 * and the first not yet paired with an old entry (for a shuffle kept on). */
struct path_places {
	struct key_places {
		size_t first;
		size_t unpaired;
	};
	std::unordered_map<std::string_view, key_places> by_path;
	std::vector<size_t> next_same;

	explicit path_places(std::span<const std::string_view> paths) : next_same(paths.size(), none)
	{
		by_path.reserve(paths.size());
		/* From the end, so that each chain comes out ascending. */
		for (size_t i = paths.size(); i-- > 0;) {
			auto [it, added] = by_path.try_emplace(paths[i], key_places{i, i});
			if (!added) {
				next_same[i] = it->second.first;
				it->second = {i, i};
			}
		}
	}

	bool listed(std::string_view path) const { return by_path.count(path) != 0; }

	size_t first(std::string_view path) const
	{
		auto it = by_path.find(path);
		return it == by_path.end() ? none : it->second.first;
	}

	/* The place nearest `old_place`, the earlier one on a tie. */
	size_t nearest(std::string_view path, size_t old_place) const
	{
		size_t best = none, best_distance = none;
		for (size_t i = first(path); i != none; i = next_same[i]) {
			size_t distance = i > old_place ? i - old_place : old_place - i;
			if (distance < best_distance) {
				best = i;
				best_distance = distance;
			} else if (i > old_place) {
				break; /* ascending: only farther from here on */
			}
		}
		return best;
	}

	/* Pairs an old entry of `path` with a place not paired yet; none when all are. */
	size_t pair(std::string_view path)
	{
		auto it = by_path.find(path);
		if (it == by_path.end() || it->second.unpaired == none)
			return none;
		size_t place = it->second.unpaired;
		it->second.unpaired = next_same[place];
		return place;
	}
};

struct draws {
	const playlist_random &random;
	uint64_t next() const { return random ? random() : (uint64_t)rand(); }

	/* `indices` in a shuffled order. */
	std::vector<size_t> shuffled(const std::vector<size_t> &indices) const
	{
		std::vector<size_t> order(indices.size());
		playlist_shuffle_order_with(indices.size(), order.data(), random);
		for (size_t &i : order)
			i = indices[i];
		return order;
	}
};

/* `order` with `rest` (all of it, in its order) drawn into random places after its first
 * `keep` entries: each way of interleaving the two equally likely. */
void draw_into(std::vector<size_t> &order, size_t keep, const std::vector<size_t> &rest, const draws &d)
{
	std::vector<size_t> tail(order.begin() + (long)keep, order.end());
	order.resize(keep);
	size_t a = 0, b = 0;
	while (a < tail.size() || b < rest.size()) {
		size_t left_tail = tail.size() - a, left_rest = rest.size() - b;
		/* One side left: nothing to draw. */
		if (!left_tail || (left_rest && d.next() % (uint64_t)(left_tail + left_rest) < left_rest))
			order.push_back(rest[b++]);
		else
			order.push_back(tail[a++]);
	}
}

bool tracks_differ(const update_request &before, const update_request &after)
{
	if (before.track != after.track || before.subtitle_enable != after.subtitle_enable)
		return true;
	/* With subtitles off, their track number chooses nothing. */
	return after.subtitle_enable && before.subtitle != after.subtitle;
}

} // namespace

playlist_edit_plan playlist_plan_edit(std::span<const std::string_view> old_paths, long playing,
				      std::span<const std::string_view> new_paths, const update_request *before,
				      const update_request &after, const playlist_random &random)
{
	playlist_edit_plan plan;
	if (before) {
		plan.tracks_changed = tracks_differ(*before, after);
		plan.caching_changed = before->network_caching != after.network_caching;
	}
	if (!after.keep_playing_on_edit || !before || playing < 0 || (size_t)playing >= old_paths.size() ||
	    new_paths.empty())
		return plan;

	const size_t n = new_paths.size();
	path_places places(new_paths);
	const draws d{random};

	const bool kept = places.listed(old_paths[(size_t)playing]);
	/* The old entry the walk goes on from: the playing one, else the first listed after it. */
	size_t anchor_old = kept ? (size_t)playing : none;
	for (size_t j = (size_t)playing + 1; anchor_old == none && j < old_paths.size(); j++)
		if (places.listed(old_paths[j]))
			anchor_old = j;

	size_t anchor = none; /* its index in the new play order */
	if (!after.shuffle) {
		plan.order.resize(n);
		for (size_t i = 0; i < n; i++)
			plan.order[i] = i;
		/* Out of a shuffle the old places say nothing of the list's order. */
		if (anchor_old != none)
			anchor = before->shuffle ? places.first(old_paths[anchor_old])
						 : places.nearest(old_paths[anchor_old], anchor_old);
	} else if (!before->shuffle) {
		std::vector<size_t> all(n);
		for (size_t i = 0; i < n; i++)
			all[i] = i;
		if (anchor_old == none) {
			plan.order = d.shuffled(all);
		} else {
			size_t first = places.nearest(old_paths[anchor_old], anchor_old);
			all.erase(all.begin() + (long)first);
			plan.order.push_back(first);
			std::vector<size_t> rest = d.shuffled(all);
			plan.order.insert(plan.order.end(), rest.begin(), rest.end());
			anchor = 0;
		}
	} else {
		/* Each old entry still listed keeps its place in the old order (the anchor paired
		 * first, so that a path listed fewer times now still finds it); the rest are new. */
		std::vector<bool> paired(n, false);
		size_t anchor_new = anchor_old == none ? none : places.pair(old_paths[anchor_old]);
		if (anchor_new != none)
			paired[anchor_new] = true;
		size_t keep = 0;
		for (size_t j = 0; j < old_paths.size(); j++) {
			if (j == anchor_old) {
				anchor = plan.order.size();
				plan.order.push_back(anchor_new);
				continue;
			}
			size_t place = places.pair(old_paths[j]);
			if (place == none)
				continue;
			paired[place] = true;
			plan.order.push_back(place);
		}
		std::vector<size_t> added;
		for (size_t i = 0; i < n; i++)
			if (!paired[i])
				added.push_back(i);
		/* After the anchor; with none, the whole list lies ahead of a wrap. */
		keep = anchor == none ? 0 : anchor + 1;
		draw_into(plan.order, keep, d.shuffled(added), d);
	}

	if (kept) {
		plan.outcome = PLAYLIST_EDIT_PLAYS_ON;
		plan.position = (long)anchor;
		if (anchor + 1 < n)
			plan.next = (long)anchor + 1;
	} else {
		plan.outcome = PLAYLIST_EDIT_REMOVED;
		if (anchor != none)
			plan.next = (long)anchor;
	}
	if (plan.next < 0 && after.loop) {
		plan.next = 0;
		plan.next_wraps = true;
	}
	return plan;
}

std::vector<std::string_view> playlist_entry_paths(const playlist_entry_array &entries)
{
	std::vector<std::string_view> paths;
	paths.reserve(entries.num);
	for (size_t i = 0; i < entries.num; i++)
		paths.emplace_back(entries.array[i].path);
	return paths;
}

void playlist_entries_reorder(playlist_entry_array *entries, const std::vector<size_t> &order)
{
	const size_t n = entries->num;
	if (order.size() != n || !n)
		return;
	std::vector<bool> seen(n, false);
	for (size_t i : order) {
		if (i >= n || seen[i])
			return;
		seen[i] = true;
	}
	playlist_entry *ordered = (playlist_entry *)bmalloc(sizeof(playlist_entry) * n);
	for (size_t i = 0; i < n; i++)
		ordered[i] = entries->array[order[i]];
	/* The entries moved to the new block; only the old block goes. */
	bfree(entries->array);
	entries->array = ordered;
	entries->capacity = n;
}

playlist_held_references playlist_install_keeping(playlist_entry_array *previous, playlist_deferred_retains *deferred,
						  libvlc_media_t *playing)
{
	int old_refs = 0, new_refs = 0;
	for (size_t i = 0; playing && i < previous->num; i++)
		old_refs += previous->array[i].media == playing;
	if (!old_refs)
		playing = nullptr;
	for (size_t i = 0; playing && i < deferred->num; i++)
		new_refs += deferred->array[i] == playing;

	/* The playing media's references stay where they are: the new entries take over the old
	 * ones; only the rest of the counts move. */
	for (size_t i = 0; i < deferred->num; i++)
		if (!playing || deferred->array[i] != playing)
			vlc.libvlc_media_retain(deferred->array[i]);
	bfree(deferred->array);
	*deferred = {};
	for (size_t i = 0; i < previous->num; i++) {
		bfree(previous->array[i].path);
		if (!playing || previous->array[i].media != playing)
			vlc.libvlc_media_release(previous->array[i].media);
	}
	bfree(previous->array);
	*previous = {};

	playlist_held_references held;
	if (playing) {
		held.media = playing;
		held.to_take = new_refs > old_refs ? new_refs - old_refs : 0;
		held.to_release = old_refs > new_refs ? old_refs - new_refs : 0;
		if (!held.to_take && !held.to_release)
			held.media = nullptr;
	}
	return held;
}

void playlist_settle_references(playlist_held_references *held)
{
	for (int i = 0; held->media && i < held->to_take; i++)
		vlc.libvlc_media_retain(held->media);
	for (int i = 0; held->media && i < held->to_release; i++)
		vlc.libvlc_media_release(held->media);
	*held = {};
}
