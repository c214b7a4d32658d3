// SPDX-License-Identifier: GPL-2.0-or-later
#include "resume.h"

#include "context.h"
#include "published.h"
#include "walk.h"
#include "../../libvlc/libvlc_binding.h"

namespace {

/* The source's name as the last update read it: the worker never asks the host's source. */
void log_unused(playlist_source *ctx, const std::string &why, const char *instead)
{
	const char *name = ctx->w.settings ? ctx->w.settings->source_name.c_str() : "";
	blog(LOG_WARNING, "[vlc-video-corvale] '%s': the stored point to go on from is not used (%s); %s", name,
	     why.c_str(), instead);
}

void forget(playlist_source *ctx)
{
	resume_state &r = ctx->resume;
	r.pending = nullptr;
	r.checked = false;
	r.targeting = false;
	publish_waiting_point(ctx, nullptr);
}

} // namespace

std::shared_ptr<const resume_point> resume_read_point(playlist_source *ctx, obs_data_t *settings)
{
	if (ctx->resume.first_update_done.exchange(true) || !obs_data_get_bool(settings, "resume"))
		return nullptr;
	bool found = false;
	auto point = std::make_shared<resume_point>(resume_point_read(settings, &found));
	return found ? point : nullptr;
}

void resume_on_command(playlist_source *ctx, const job &j)
{
	resume_state &r = ctx->resume;
	switch (j.kind) {
	case JOB_UPDATE:
		/* Only the first update carries a point; any later one is a change of the settings. */
		forget(ctx);
		if (j.update && j.update->resume_from) {
			r.pending = j.update->resume_from;
			publish_waiting_point(ctx, r.pending);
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
		forget(ctx);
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
		else if (!resume_point_apply_order(entries, p.order))
			fault = "its play order does not hold the playlist's entries";
		else
			ordered = true;
	}
	long index = -1;
	if (fault.empty()) {
		index = resume_point_find_entry(entries, p);
		if (index < 0)
			fault = "its entry is not in the playlist";
	}
	if (!fault.empty()) {
		log_unused(ctx, fault, "playback starts from the top");
		forget(ctx);
		return ordered;
	}
	r.target_entry = index;
	return ordered;
}

void resume_start(playlist_source *ctx, long *entry, long *item)
{
	resume_state &r = ctx->resume;
	if (!r.pending || !r.checked)
		return;
	const std::shared_ptr<const resume_point> p = r.pending;
	const long index = r.target_entry;
	forget(ctx);
	if (index < 0 || (size_t)index >= ctx->w.entries.num)
		return;
	r.target_entry = index;
	r.target_item = p->item;
	r.target_time_ms = p->time_ms;
	r.targeting = p->item >= 0 || p->time_ms > 0;
	*entry = index;
	*item = p->item >= 0 ? (long)p->item : -1;
}

void resume_item_given(playlist_source *ctx)
{
	resume_state &r = ctx->resume;
	if (!r.targeting)
		return;
	const walk_place place = walk_where(ctx);
	if (place.entry != r.target_entry) {
		r.targeting = false;
		return;
	}
	if (r.target_item >= 0) {
		/* The playlist file itself opens: its items come at its end. */
		if (place.depth == 0)
			return;
		if (place.depth != 1 || place.item != r.target_item) {
			/* The file was edited: it plays from its first item, as an edited playlist
			 * starts over. */
			if (place.depth == 1 && place.item == 0 && r.target_item >= place.item_count)
				log_unused(ctx, "its item is past the playlist file's items",
					   "the file plays from its first item");
			r.targeting = false;
			return;
		}
	} else if (place.depth != 0) {
		r.targeting = false;
		return;
	}
	r.targeting = false;
	if (r.target_time_ms > 0) {
		vlc.libvlc_media_player_set_time(player_at_hand(ctx).player, r.target_time_ms);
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
	/* One reading: the position, time and length are of the same item. */
	const published_snapshot now = published_read(ctx);
	if (now.waiting && now.waiting->fault.empty()) {
		resume_point_write(settings, *now.waiting);
		return;
	}
	resume_point point;
	if (resume_point_from(now, obs_data_get_bool(settings, "loop"), obs_data_get_bool(settings, "shuffle"), &point))
		resume_point_write(settings, point);
	else
		obs_data_erase(settings, resume_settings_key);
}
