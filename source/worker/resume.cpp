// SPDX-License-Identifier: GPL-2.0-or-later
#include "resume.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "context.h"
#include "walk.h"
#include "../../libvlc/libvlc_binding.h"

namespace {

/* A number stored under `key`: absent gives `fallback` (or a fault when required). */
bool read_number(obs_data_t *data, const char *key, long long *out, bool required, std::string *fault)
{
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

void log_unused(playlist_source *ctx, const std::string &why, const char *instead)
{
	blog(LOG_WARNING, "[vlc-video-corvale] '%s': the stored point to go on from is not used (%s); %s",
	     obs_source_get_name(ctx->source), why.c_str(), instead);
}

void forget(resume_state &r)
{
	r.pending = nullptr;
	r.checked = false;
	r.targeting = false;
	std::lock_guard<std::mutex> lock(r.published.mutex);
	r.published.waiting = nullptr;
}

/* Puts the entries into the stored order: the same paths, each as often as listed. */
bool apply_order(playlist_entry_array *entries, const std::vector<std::string> &order)
{
	const size_t n = entries->num;
	if (order.size() != n)
		return false;
	std::unordered_map<std::string_view, std::vector<size_t>> unused;
	for (size_t i = n; i-- > 0;)
		unused[entries->array[i].path].push_back(i);
	std::vector<size_t> from;
	from.reserve(n);
	for (const std::string &path : order) {
		auto found = unused.find(path);
		if (found == unused.end() || found->second.empty())
			return false;
		from.push_back(found->second.back());
		found->second.pop_back();
	}
	playlist_entry *ordered = (playlist_entry *)bmalloc(sizeof(playlist_entry) * (n ? n : 1));
	for (size_t i = 0; i < n; i++)
		ordered[i] = entries->array[from[i]];
	/* The records moved; only the old block goes. */
	bfree(entries->array);
	entries->array = ordered;
	entries->capacity = n;
	return true;
}

/* The stored position when it still holds the stored path, else the first entry with that path
 * (the playlist was edited); -1 when it is gone. */
long find_entry(const playlist_entry_array *entries, const resume_point &p)
{
	if (p.index >= 0 && (size_t)p.index < entries->num && p.path == entries->array[p.index].path)
		return (long)p.index;
	for (size_t i = 0; i < entries->num; i++)
		if (p.path == entries->array[i].path)
			return (long)i;
	return -1;
}

void write_point(obs_data_t *settings, const resume_point &p)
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
	obs_data_release(stored);
}

bool resumable_state(obs_media_state state)
{
	return state == OBS_MEDIA_STATE_PLAYING || state == OBS_MEDIA_STATE_PAUSED ||
	       state == OBS_MEDIA_STATE_OPENING || state == OBS_MEDIA_STATE_BUFFERING;
}

/* The point where playback is, from what the worker published; false when there is none to go
 * on from (stopped, ended, nothing opened, or the end of a list that does not loop). */
bool current_point(playlist_source *ctx, bool loop, bool shuffle, resume_point *out)
{
	long entry, item, item_count;
	size_t depth;
	{
		std::lock_guard<std::mutex> lock(ctx->resume.published.mutex);
		const resume_published &n = ctx->resume.published;
		entry = n.entry;
		item = n.item;
		item_count = n.item_count;
		depth = n.depth;
	}
	obs_media_state state;
	long index;
	std::string path;
	std::vector<std::string> paths;
	/* As queries read them: a stop the host asked for counts at once. */
	state = published_get_state(ctx);
	long count = 0;
	published_get_position(ctx, &index, &count, &path);
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		paths = ctx->published.paths;
	}
	const int64_t time = published_get_time(ctx);
	const int64_t length = published_get_duration(ctx);
	if (!resumable_state(state) || index < 0 || (size_t)index >= paths.size())
		return false;

	out->index = index;
	out->path = path;
	/* The walk's place inside a playlist file counts only while it is that entry's. */
	const bool inside = entry == index && depth > 0;
	out->item = inside ? item : -1;
	if (inside && depth > 1) {
		/* The time is that of an item further down, which the point does not name. */
		out->time_ms = 0;
	} else if (length > 0 && time >= length - resume_tail_ms) {
		/* Nothing worth going on with is left of the item: the next one instead. */
		out->time_ms = 0;
		if (inside && item + 1 < item_count) {
			out->item = item + 1;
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
		out->time_ms = std::max<int64_t>(0, time - resume_back_ms);
	}
	out->has_order = shuffle;
	if (shuffle)
		out->order = std::move(paths);
	return true;
}

} // namespace

std::shared_ptr<const resume_point> resume_read_point(playlist_source *ctx, obs_data_t *settings)
{
	if (ctx->resume.first_update_done.exchange(true) || !obs_data_get_bool(settings, "resume"))
		return nullptr;
	obs_data_item_t *item = obs_data_item_byname(settings, resume_settings_key);
	if (!item)
		return nullptr;
	auto point = std::make_shared<resume_point>();
	if (obs_data_item_gettype(item) != OBS_DATA_OBJECT) {
		point->fault = "it is not an object";
		obs_data_item_release(&item);
		return point;
	}
	obs_data_t *stored = obs_data_item_get_obj(item);
	obs_data_item_release(&item);
	resume_point &p = *point;
	std::string &fault = p.fault;
	if (read_number(stored, "index", &p.index, true, &fault) && !read_text(stored, "path", &p.path))
		fault = "no path";
	if (fault.empty() && read_number(stored, "item", &p.item, false, &fault) &&
	    read_number(stored, "time_ms", &p.time_ms, false, &fault)) {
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
	return point;
}

void resume_on_command(playlist_source *ctx, const job &j)
{
	resume_state &r = ctx->resume;
	switch (j.kind) {
	case JOB_UPDATE:
		/* Only the first update carries a point; any later one is a change of the settings. */
		forget(r);
		if (j.update && j.update->resume_from) {
			r.pending = j.update->resume_from;
			std::lock_guard<std::mutex> lock(r.published.mutex);
			r.published.waiting = r.pending;
		}
		return;
	case JOB_ACTIVATE:
	case JOB_DEACTIVATE:
	case JOB_PLAY:
	case JOB_PAUSE:
	case JOB_WAKE:
		return;
	case JOB_SET_TIME:
		/* The user's own seek wins over the point's. */
		r.targeting = false;
		return;
	default:
		/* A restart, stop, next, previous, jump or shuffle: the user chose where to be. */
		forget(r);
		return;
	}
}

bool resume_entries_built(playlist_source *ctx, playlist_entry_array *entries, bool shuffle)
{
	resume_state &r = ctx->resume;
	if (!r.pending || r.checked)
		return false;
	r.checked = true;
	const resume_point &p = *r.pending;
	std::string fault = p.fault;
	bool ordered = false;
	if (fault.empty() && shuffle) {
		if (!p.has_order)
			fault = "no play order for the shuffled list";
		else if (!apply_order(entries, p.order))
			fault = "its play order does not hold the playlist's entries";
		else
			ordered = true;
	}
	long index = -1;
	if (fault.empty()) {
		index = find_entry(entries, p);
		if (index < 0)
			fault = "its entry is not in the playlist";
	}
	if (!fault.empty()) {
		log_unused(ctx, fault, "playback starts from the top");
		forget(r);
		return ordered;
	}
	r.target_entry = index;
	return ordered;
}

bool resume_first_play(playlist_source *ctx, int cause)
{
	resume_state &r = ctx->resume;
	if (!r.pending || !r.checked)
		return false;
	const std::shared_ptr<const resume_point> p = r.pending;
	const long index = r.target_entry;
	forget(r);
	if (index < 0 || (size_t)index >= ctx->w.entries.num)
		return false;
	r.target_entry = index;
	r.target_item = p->item;
	r.target_time_ms = p->time_ms;
	r.targeting = p->item >= 0 || p->time_ms > 0;
	/* As play_playlist_item would: the position published, the item played by the user's wish. */
	return walk_to_entry(ctx, index, (move_cause)cause) == 0;
}

long resume_nested_start(playlist_source *ctx, long count)
{
	resume_state &r = ctx->resume;
	const worker_state &w = ctx->w;
	if (!r.targeting || r.target_item < 0 || w.walk_entry != r.target_entry || !w.walk_nest.empty())
		return 0;
	if (r.target_item < count)
		return (long)r.target_item;
	/* The file was edited: it plays from its first item, as an edited playlist starts over. */
	log_unused(ctx, "its item is past the playlist file's items", "the file plays from its first item");
	r.targeting = false;
	return 0;
}

void resume_opened(playlist_source *ctx)
{
	resume_state &r = ctx->resume;
	const worker_state &w = ctx->w;
	{
		std::lock_guard<std::mutex> lock(r.published.mutex);
		resume_published &n = r.published;
		n.entry = w.walk_entry;
		n.depth = w.walk_nest.size();
		/* Among the items of the file's opening the walk stepped in from. */
		n.item = n.depth ? w.walk_nest.front().index - w.walk_nest.front().first : -1;
		n.item_count = n.depth ? w.walk_nest.front().end - w.walk_nest.front().first : 0;
	}
	if (!r.targeting)
		return;
	if (w.walk_entry != r.target_entry) {
		r.targeting = false;
		return;
	}
	if (r.target_item >= 0) {
		/* The playlist file itself opens: its items come at its end. */
		if (w.walk_nest.empty())
			return;
		if (w.walk_nest.size() != 1 || w.walk_nest.front().index - w.walk_nest.front().first != r.target_item) {
			r.targeting = false;
			return;
		}
	} else if (!w.walk_nest.empty()) {
		r.targeting = false;
		return;
	}
	r.targeting = false;
	if (r.target_time_ms > 0) {
		vlc.libvlc_media_player_set_time(ctx->media_player, r.target_time_ms);
		publish_seek(ctx, r.target_time_ms);
	}
}

void playlist_source_save(void *data, obs_data_t *settings)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	if (!ctx || !settings)
		return;
	if (!obs_data_get_bool(settings, "resume")) {
		obs_data_erase(settings, resume_settings_key);
		return;
	}
	std::shared_ptr<const resume_point> waiting;
	{
		std::lock_guard<std::mutex> lock(ctx->resume.published.mutex);
		waiting = ctx->resume.published.waiting;
	}
	resume_point point;
	if (waiting && waiting->fault.empty()) {
		write_point(settings, *waiting);
		return;
	}
	if (current_point(ctx, obs_data_get_bool(settings, "loop"), obs_data_get_bool(settings, "shuffle"), &point))
		write_point(settings, point);
	else
		obs_data_erase(settings, resume_settings_key);
}
