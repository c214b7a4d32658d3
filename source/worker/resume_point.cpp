// SPDX-License-Identifier: GPL-2.0-or-later
#include "resume_point.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <util/bmem.h>

#include "published.h"
#include "../playlist/entries.h"

namespace {

/* A number stored under `key`: absent gives `fallback` (or a fault when required). */
bool read_number(obs_data_t *data, const char *key, long long *out, bool required, std::string *fault)
{
	// An absent number is a fault only when `required`; otherwise `*out` keeps the default the
	// caller put there. A value of another kind is a fault either way.
	obs_data_item_t *item = obs_data_item_byname(data, key);
	bool ok = true;
	if (!item) {
		if (required) {
			*fault = std::string("no ") + key;
			ok = false;
		}
	} else if (obs_data_item_gettype(item) != OBS_DATA_NUMBER) {
		*fault = std::string(key) + " is not a number";
		ok = false;
	} else {
		*out = obs_data_item_get_int(item);
	}
	obs_data_item_release(&item);
	return ok;
}

// False both for an absent value and for one that is not a string, so the caller words the fault.
bool read_text(obs_data_t *data, const char *key, std::string *out)
{
	obs_data_item_t *item = obs_data_item_byname(data, key);
	const bool ok = item && obs_data_item_gettype(item) == OBS_DATA_STRING;
	if (ok) {
		const char *text = obs_data_item_get_string(item);
		*out = text ? text : "";
	}
	obs_data_item_release(&item);
	return ok;
}

// No stored order is no fault here: resume_entries_built objects only when the list is shuffled. A
// garbled one rejects the whole point, shuffled or not.
void read_order(obs_data_t *stored, resume_point *p)
{
	obs_data_item_t *item = obs_data_item_byname(stored, "order");
	if (!item)
		return;
	p->has_order = true;
	if (obs_data_item_gettype(item) != OBS_DATA_ARRAY) {
		p->fault = "the play order is garbled";
		obs_data_item_release(&item);
		return;
	}
	obs_data_array_t *order = obs_data_item_get_array(item);
	// The array holds its own reference, so the item can go before the array is read.
	obs_data_item_release(&item);
	const size_t count = obs_data_array_count(order);
	p->order.reserve(count);
	for (size_t i = 0; i < count && p->fault.empty(); i++) {
		obs_data_t *element = obs_data_array_item(order, i);
		std::string path;
		if (element && read_text(element, "path", &path))
			p->order.push_back(std::move(path));
		else
			p->fault = "the play order is garbled";
		obs_data_release(element);
	}
	obs_data_array_release(order);
}

} // namespace

resume_point resume_point_read(obs_data_t *settings, bool *found)
{
	resume_point p;
	obs_data_item_t *item = obs_data_item_byname(settings, resume_settings_key);
	*found = item != nullptr;
	if (!item)
		return p;
	if (obs_data_item_gettype(item) != OBS_DATA_OBJECT) {
		p.fault = "it is not an object";
		obs_data_item_release(&item);
		return p;
	}
	obs_data_t *stored = obs_data_item_get_obj(item);
	obs_data_item_release(&item);
	std::string &fault = p.fault;
	// A missing index sets its own fault and skips the path, so the first fault is the one kept.
	if (read_number(stored, "index", &p.index, true, &fault) && !read_text(stored, "path", &p.path))
		fault = "no path";
	if (fault.empty() && read_number(stored, "item", &p.item, false, &fault) &&
	    read_number(stored, "time_ms", &p.time_ms, false, &fault)) {
		// Only lower bounds are checked: an index past the list's end is left to
		// resume_point_find_entry, which then searches by path.
		if (p.index < 0)
			fault = "a negative position";
		else if (p.item < -1)
			fault = "a negative item position";
		else if (p.time_ms < 0)
			fault = "a negative time";
	}
	if (fault.empty())
		read_order(stored, &p);
	obs_data_release(stored);
	return p;
}

// Nothing in `entries` changes until the whole order has matched, so a false return leaves the
// list as it was.
bool resume_point_apply_order(playlist_entry_array *entries, const std::vector<std::string> &order)
{
	const size_t n = entries->num;
	if (order.size() != n)
		return false;
	std::unordered_map<std::string_view, std::vector<size_t>> unused;
	// Filled from the back, so that pop_back hands out equal paths in list order: entries A, B, A
	// give A the positions {2, 0}, and the order A, A, B takes 0, 2, 1.
	for (size_t i = n; i-- > 0;)
		unused[entries->array[i].path].push_back(i);
	std::vector<size_t> from;
	from.reserve(n);
	for (const std::string &path : order) {
		auto found = unused.find(path);
		// Each match uses up one position; with equal counts, reaching the end means every entry
		// was taken exactly once.
		if (found == unused.end() || found->second.empty())
			return false;
		from.push_back(found->second.back());
		found->second.pop_back();
	}
	// From bmalloc, as the array is released with bfree; an empty list still gets a block of one
	// record.
	playlist_entry *ordered = (playlist_entry *)bmalloc(sizeof(playlist_entry) * (n ? n : 1));
	for (size_t i = 0; i < n; i++)
		ordered[i] = entries->array[from[i]];
	/* The records moved; only the old block goes. */
	bfree(entries->array);
	entries->array = ordered;
	entries->capacity = n;
	return true;
}

// `index` counts in the stored play order, so under shuffle that order has to be applied first.
// Trying it before the search keeps entries with the same path apart.
long resume_point_find_entry(const playlist_entry_array *entries, const resume_point &p)
{
	if (p.index >= 0 && (size_t)p.index < entries->num && p.path == entries->array[p.index].path)
		return (long)p.index;
	for (size_t i = 0; i < entries->num; i++)
		if (p.path == entries->array[i].path)
			return (long)i;
	return -1;
}

void resume_point_write(obs_data_t *settings, const resume_point &p)
{
	obs_data_t *stored = obs_data_create();
	obs_data_set_int(stored, "index", p.index);
	obs_data_set_string(stored, "path", p.path.c_str());
	obs_data_set_int(stored, "item", p.item);
	obs_data_set_int(stored, "time_ms", p.time_ms);
	if (p.has_order) {
		obs_data_array_t *order = obs_data_array_create();
		for (const std::string &path : p.order) {
			obs_data_t *element = obs_data_create();
			obs_data_set_string(element, "path", path.c_str());
			obs_data_array_push_back(order, element);
			obs_data_release(element);
		}
		obs_data_set_array(stored, "order", order);
		obs_data_array_release(order);
	}
	obs_data_set_obj(settings, resume_settings_key, stored);
	// `settings` keeps its own reference to the object; this drops the local one.
	obs_data_release(stored);
}

static bool resumable_state(obs_media_state state)
{
	return state == OBS_MEDIA_STATE_PLAYING || state == OBS_MEDIA_STATE_PAUSED ||
	       state == OBS_MEDIA_STATE_OPENING || state == OBS_MEDIA_STATE_BUFFERING;
}

// `out` may be partly filled when this returns false, so it is to be used only on true.
bool resume_point_from(const published_snapshot &now, bool loop, bool shuffle, resume_point *out)
{
	const walk_place &place = now.place;
	/* An item an edit removed plays on: the point is the entry that follows it, from its start. */
	const bool unlisted = now.index < 0 && now.follows >= 0;
	const long index = unlisted ? now.follows : now.index;
	const std::vector<std::string> &paths = now.paths;
	const int64_t time = now.time_ms;
	const int64_t length = now.length_ms;
	if (!resumable_state(now.state) || index < 0 || (size_t)index >= paths.size())
		return false;

	out->index = index;
	out->path = unlisted ? paths[(size_t)index] : now.path;
	/* The walk's place inside a playlist file counts only while it is that entry's. */
	const bool inside = !unlisted && place.entry == index && place.depth > 0;
	out->item = inside ? place.item : -1;
	if (unlisted || (inside && place.depth > 1)) {
		/* The time is that of an item further down, or of one the point does not name. */
		out->time_ms = 0;
	} else if (length > 0 && time >= length - resume_tail_ms) {
		/* Nothing worth going on with is left of the item: the next one instead. */
		out->time_ms = 0;
		// With a length of 60000 ms, a time of 55000 or more lands here; an item of 5000 ms or
		// less does so from time 0. Item 2 of 5 in a playlist file gives item 3, the last one
		// gives the next entry.
		if (inside && place.item + 1 < place.item_count) {
			out->item = place.item + 1;
		} else {
			out->item = -1;
			long next = index + 1;
			if ((size_t)next >= paths.size()) {
				if (!loop)
					return false;
				next = 0;
			}
			out->index = next;
			out->path = paths[(size_t)next];
		}
	} else if (length <= 0) {
		/* A live stream (or an item whose length is not known yet): no time to go back to. */
		out->time_ms = 0;
	} else {
		// 20000 ms is stored as 17000, and 2000 as 0.
		out->time_ms = std::max<int64_t>(0, time - resume_back_ms);
	}
	// `index` is a position in these same paths, so the two must be stored together.
	out->has_order = shuffle;
	if (shuffle)
		out->order = paths;
	return true;
}
