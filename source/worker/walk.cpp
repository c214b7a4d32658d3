// SPDX-License-Identifier: GPL-2.0-or-later
#include "walk.h"

#include "handlers.h"
#include "now_playing.h"
#include "published.h"
#include "resume.h"
#include "../../bridge/audio.h"
#include "../../bridge/handover.h"
#include "../../libvlc/libvlc_binding.h"

namespace {

long count_of(libvlc_media_list_t *items)
{
	vlc.libvlc_media_list_lock(items);
	const long count = vlc.libvlc_media_list_count(items);
	vlc.libvlc_media_list_unlock(items);
	return count;
}

/* A reference of the walk's own; with the player stopped. */
libvlc_media_t *item_of(libvlc_media_list_t *items, long index)
{
	vlc.libvlc_media_list_lock(items);
	libvlc_media_t *media = vlc.libvlc_media_list_item_at_index(items, (int)index);
	vlc.libvlc_media_list_unlock(items);
	return media;
}

/* libVLC's stop joins the item's threads, which may wait in the bridge: cut first. */
void stop_player(playlist_source *ctx)
{
	bridge_cut_waits(&ctx->bridge);
	vlc.libvlc_media_player_stop(ctx->media_player);
	bridge_uncut_waits(&ctx->bridge);
	bridge_cut_sound(&ctx->bridge);
	ctx->commands.fetch_add(1);
}

/* Back up `levels` levels; with the player stopped, as the levels' lists hold their items. */
void leave_levels(worker_state &w, size_t levels)
{
	while (levels-- && !w.walk_nest.empty()) {
		vlc.libvlc_media_list_release(w.walk_nest.back().items);
		w.walk_nest.pop_back();
	}
}

/* The media at the walk's position: an entry's (the entry holds it) or an item of a playlist
 * file (a reference of the walk's own, `owned`). */
libvlc_media_t *media_at_position(worker_state &w, bool *owned)
{
	*owned = false;
	if (!w.walk_nest.empty()) {
		libvlc_media_t *media = item_of(w.walk_nest.back().items, w.walk_nest.back().index);
		*owned = media != nullptr;
		return media;
	}
	if (w.walk_entry >= 0 && (size_t)w.walk_entry < w.entries.num)
		return w.entries.array[w.walk_entry].media;
	return nullptr;
}

/* Items of `media` so far (libVLC keeps adding at each opening of a playlist file). */
long items_so_far(libvlc_media_t *media)
{
	libvlc_media_list_t *items = vlc.libvlc_media_subitems(media);
	if (!items)
		return 0;
	const long count = count_of(items);
	vlc.libvlc_media_list_release(items);
	return count;
}

/* The player is stopped and the walk's position set: gives the player its media and starts it. */
void open_position(playlist_source *ctx, move_cause cause)
{
	worker_state &w = ctx->w;
	bool owned = false;
	libvlc_media_t *media = media_at_position(w, &owned);
	if (!media)
		return;
	if (w.walk_media)
		handlers_unfollow_tags(ctx, w.walk_media);
	w.walk_items_before = items_so_far(media);
	w.walk_media = media;
	if (w.walk_nest.empty())
		w.last_entry = w.walk_entry;
	/* Before the item change, whose handler publishes the item's tags: a query never sees the new
	 * item's tags with the entry before it. */
	if (w.walk_nest.empty())
		publish_position(ctx, w.walk_entry, w.entries.array[w.walk_entry].path);
	ctx->commands.fetch_add(1);
	vlc.libvlc_media_player_set_media(ctx->media_player, media);
	/* The player holds it now; the new input must not meet the walk's release. */
	if (owned)
		vlc.libvlc_media_release(media);
	handlers_follow_tags(ctx, media);
	/* Under play-and-pause: an item the walk reached by itself, or one past a failed item, is
	 * held at its start; one a command opens plays; the user's play leaves it as it was. */
	if (cause == MOVE_USER)
		w.holds_opening = false;
	else if (cause != MOVE_RESUME)
		w.holds_opening = true;
	playlist_now_playing_changed(ctx);
	vlc.libvlc_media_player_play(ctx->media_player);
	/* The seek of a point to go on from, and where the walk is for the save slot (resume.h). */
	resume_opened(ctx);
}

/* Where a step of `step` (+1 or -1) along the walk lands, levels up first where a level has no
 * further item: the levels to leave and the index there (at the entries when all are left);
 * false when there is none. `wraps`: a looping list starts over there. */
bool find_step(const worker_state &w, int step, size_t *leave, long *index, bool *wraps = nullptr)
{
	if (wraps)
		*wraps = false;
	for (size_t depth = w.walk_nest.size(); depth-- > 0;) {
		const walk_level &level = w.walk_nest[depth];
		const long to = level.index + step;
		if (to >= level.first && to < level.end) {
			*leave = w.walk_nest.size() - 1 - depth;
			*index = to;
			return true;
		}
	}
	const long num = (long)w.entries.num;
	if (num == 0)
		return false;
	/* Before the first entry (or after a stop) either step starts at the first, as libVLC's list
	 * player does. */
	long to = w.walk_entry < 0 ? 0 : w.walk_entry + step;
	if (to < 0 || to >= num) {
		if (!w.loop)
			return false;
		to = (to + num) % num;
		if (wraps)
			*wraps = true;
	}
	*leave = w.walk_nest.size();
	*index = to;
	return true;
}

/* A step back lands on the last item a playlist file played at its last opening, as libVLC's
 * list player does, however deep; with the player stopped. */
void descend_to_last(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	while (w.walk_nest.size() < max_walk_depth) {
		bool owned = false;
		libvlc_media_t *media = media_at_position(w, &owned);
		if (!media)
			return;
		auto known = w.walk_files.find(media);
		libvlc_media_list_t *items = nullptr;
		if (known != w.walk_files.end() && known->second.end > known->second.first)
			items = vlc.libvlc_media_subitems(media);
		if (owned)
			vlc.libvlc_media_release(media);
		if (!items)
			return;
		const item_range range = known->second;
		if (count_of(items) < range.end) {
			vlc.libvlc_media_list_release(items);
			return;
		}
		w.walk_nest.push_back({items, range.end - 1, range.first, range.end});
	}
}

/* Every move: the player stopped first, then up `leave` levels, to `index` there. */
void move_to(playlist_source *ctx, size_t leave, long index, move_cause cause, bool into_last = false)
{
	worker_state &w = ctx->w;
	stop_player(ctx);
	leave_levels(w, leave);
	if (w.walk_nest.empty())
		w.walk_entry = index;
	else
		w.walk_nest.back().index = index;
	if (into_last)
		descend_to_last(ctx);
	open_position(ctx, cause);
}

int step_to(playlist_source *ctx, int step, move_cause cause)
{
	size_t leave = 0;
	long index = 0;
	if (!find_step(ctx->w, step, &leave, &index))
		return -1;
	move_to(ctx, leave, index, cause, step < 0);
	return 0;
}

} // namespace

void walk_play(playlist_source *ctx, move_cause cause, bool from_start)
{
	worker_state &w = ctx->w;
	if (w.walk_entry < 0) {
		/* At rest: the player is stopped already. */
		if (!w.entries.num)
			return;
		/* The first play of a source made from stored settings (resume.h). */
		if (resume_first_play(ctx, cause))
			return;
		w.walk_entry = 0;
		open_position(ctx, cause);
		return;
	}
	if (from_start) {
		move_to(ctx, w.walk_nest.size(), 0, cause);
		return;
	}
	ctx->commands.fetch_add(1);
	vlc.libvlc_media_player_play(ctx->media_player);
}

void walk_pause(playlist_source *ctx)
{
	ctx->commands.fetch_add(1);
	vlc.libvlc_media_player_set_pause(ctx->media_player, 1);
}

void walk_stop(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	stop_player(ctx);
	if (w.walk_media)
		handlers_unfollow_tags(ctx, w.walk_media);
	/* As libVLC's list player: a play after a stop starts the list over. Nothing to watch. */
	walk_reset(ctx);
	w.watch_since_us = 0;
}

int walk_next(playlist_source *ctx, move_cause cause)
{
	return step_to(ctx, 1, cause);
}

int walk_previous(playlist_source *ctx, move_cause cause)
{
	return step_to(ctx, -1, cause);
}

int walk_to_entry(playlist_source *ctx, long index, move_cause cause)
{
	if (index < 0 || (size_t)index >= ctx->w.entries.num)
		return -1;
	move_to(ctx, ctx->w.walk_nest.size(), index, cause);
	return 0;
}

walk_end_result walk_item_ended(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	/* The list of a media's items is counted under its own lock, unlike the media: it may be
	 * looked at while the ended input still dies, and libVLC's input added the items a playlist
	 * file names before it reported the end. */
	libvlc_media_list_t *items = w.walk_media ? vlc.libvlc_media_subitems(w.walk_media) : nullptr;
	const long end = items ? count_of(items) : 0;
	/* Past the bound a playlist file plays none of its items: one that names itself would nest
	 * for as long as it plays. */
	if (items && end > w.walk_items_before && w.walk_nest.size() < max_walk_depth) {
		/* After the stop the input is gone: no thread of libVLC's counts the items any more. */
		stop_player(ctx);
		w.walk_files[w.walk_media] = {w.walk_items_before, end};
		/* The item of the file to go on from (resume.h), among this opening's. */
		const long start = resume_nested_start(ctx, end - w.walk_items_before);
		w.walk_nest.push_back({items, w.walk_items_before + start, w.walk_items_before, end});
		open_position(ctx, MOVE_WALK);
		return WALK_MOVED;
	}
	if (items)
		vlc.libvlc_media_list_release(items);
	size_t leave = 0;
	long index = 0;
	bool wraps = false;
	/* Played out when nothing follows: the player stays as libVLC ended it. */
	if (!find_step(w, 1, &leave, &index, &wraps))
		return WALK_PLAYED_OUT;
	if (wraps)
		return WALK_WRAPS;
	move_to(ctx, leave, index, MOVE_WALK);
	return WALK_MOVED;
}

void walk_wrap(playlist_source *ctx)
{
	move_to(ctx, ctx->w.walk_nest.size(), 0, MOVE_WALK);
}

void walk_reset(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	leave_levels(w, w.walk_nest.size());
	w.walk_entry = -1;
	w.walk_media = nullptr;
}

void walk_new_list(playlist_source *ctx)
{
	walk_reset(ctx);
	ctx->w.walk_files.clear();
	ctx->w.last_entry = -1;
}

long walk_entry(const playlist_source *ctx)
{
	return ctx->w.walk_entry;
}

bool walk_at_entry(const playlist_source *ctx)
{
	return ctx->w.walk_nest.empty() && ctx->w.walk_entry >= 0;
}

size_t walk_depth(const playlist_source *ctx)
{
	return ctx->w.walk_nest.size();
}
