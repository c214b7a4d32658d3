// SPDX-License-Identifier: GPL-2.0-or-later
#include "walk.h"

#include <cstring>

#include <util/platform.h>

#include "handlers.h"
#include "players.h"
#include "published.h"
#include "../playlist/playlist.h"
#include "../playlist/playlist_extensions.h"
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
void stop_one(source_player &p)
{
	bridge_cut_waits(&p.bridge);
	vlc.libvlc_media_player_stop(p.player);
	bridge_uncut_waits(&p.bridge);
}

void settle_owed(playlist_walk &w)
{
	for (playlist_held_references &held : w.owed)
		playlist_settle_references(&held);
	w.owed.clear();
}

/* The other player's item goes; it lets go of its copy once stopped. */
void drop_prepared(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	if (!w.prepared.on)
		return;
	source_player &p = ctx->players[w.prepared.player];
	stop_one(p);
	handlers_unfollow_tags(ctx, w.prepared.player, w.prepared.media);
	vlc.libvlc_media_player_set_media(p.player, nullptr);
	w.prepared = {};
}

/* The player the walk left at a seamless change stops; what waited for it goes. `cut`: what the
 * host holds of its sound beyond now is dropped (a move), else it has played out. */
void retire(playlist_source *ctx, bool cut)
{
	playlist_walk &w = ctx->w.walk;
	if (!w.retiring)
		return;
	source_player &p = ctx->players[w.retiring_player];
	stop_one(p);
	if (cut)
		bridge_cut_sound(&p.bridge);
	vlc.libvlc_media_player_set_media(p.player, nullptr);
	for (libvlc_media_list_t *items : w.retired_lists)
		vlc.libvlc_media_list_release(items);
	w.retired_lists.clear();
	w.retiring = false;
	/* The input that counted the media edits kept is joined now. */
	settle_owed(w);
}

/* Every stop or move of the player at hand: the other player's item and the one left go too. */
void stop_player(playlist_source *ctx)
{
	drop_prepared(ctx);
	retire(ctx, true);
	source_player &p = player_at_hand(ctx);
	stop_one(p);
	bridge_cut_sound(&p.bridge);
	ctx->w.walk.held_start = false;
	ctx->commands.fetch_add(1);
	/* The input that counted the media edits kept is joined now. */
	settle_owed(ctx->w.walk);
}

/* The walk stands on an entry of the list again. */
void forget_unlisted(playlist_walk &w)
{
	w.unlisted = false;
	w.unlisted_wraps = false;
	w.unlisted_path.clear();
}

/* Back up `levels` levels; with the player stopped, as the levels' lists hold their items. */
void leave_levels(playlist_walk &w, size_t levels)
{
	while (levels-- && !w.nest.empty()) {
		vlc.libvlc_media_list_release(w.nest.back().items);
		w.nest.pop_back();
	}
}

/* The walk's place as the save slot reads it, with the position queries read. */
void publish_walk_place(playlist_source *ctx)
{
	const playlist_walk &w = ctx->w.walk;
	const char *path = w.nest.empty() ? ctx->w.entries.array[w.entry].path : nullptr;
	publish_place(ctx, walk_where(ctx), path);
}

/* The media at the walk's position: an entry's (the entry holds it) or an item of a playlist
 * file (a reference of the walk's own, `owned`). */
libvlc_media_t *media_at_position(const worker_state &ws, bool *owned)
{
	const playlist_walk &w = ws.walk;
	*owned = false;
	if (!w.nest.empty()) {
		libvlc_media_t *media = item_of(w.nest.back().items, w.nest.back().index);
		*owned = media != nullptr;
		return media;
	}
	if (w.entry >= 0 && (size_t)w.entry < ws.entries.num)
		return ws.entries.array[w.entry].media;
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
void open_position(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	bool owned = false;
	libvlc_media_t *media = media_at_position(ctx->w, &owned);
	if (!media)
		return;
	if (w.media)
		handlers_unfollow_tags(ctx, ctx->w.current_player, w.media);
	w.items_before = items_so_far(media);
	w.media = media;
	if (w.nest.empty())
		w.last_entry = w.entry;
	/* Before the item change, whose handler publishes the item's tags: a query never sees the new
	 * item's tags with the entry before it. */
	publish_walk_place(ctx);
	ctx->commands.fetch_add(1);
	vlc.libvlc_media_player_set_media(player_at_hand(ctx).player, media);
	/* The player holds it now; the new input must not meet the walk's release. */
	if (owned)
		vlc.libvlc_media_release(media);
	handlers_follow_tags(ctx, ctx->w.current_player, media);
	vlc.libvlc_media_player_play(player_at_hand(ctx).player);
	w.given++;
	w.prepare_refused = false;
}

/* A seamless change: the walk stands at the prepared item, which the other player holds at its
 * first picture, and that player is the one at hand; the one left plays its last moment out.
 * The lists of the levels left wait for its stop. */
void take_prepared(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	const uint8_t left = ctx->w.current_player;
	for (size_t i = 0; i < w.prepared.leave && !w.nest.empty(); i++) {
		w.retired_lists.push_back(w.nest.back().items);
		w.nest.pop_back();
	}
	if (w.nest.empty())
		w.entry = w.prepared.index;
	else
		w.nest.back().index = w.prepared.index;
	forget_unlisted(w);
	if (w.media)
		handlers_unfollow_tags(ctx, left, w.media);
	w.media = w.prepared.media;
	w.items_before = w.prepared.items_before;
	if (w.nest.empty())
		w.last_entry = w.entry;
	w.retiring = true;
	w.retiring_player = left;
	w.held_start = true;
	/* Its sound goes on where the item left's ends. */
	ctx->players[w.prepared.player].bridge.audio_join_us = w.prepared.join_us;
	ctx->players[w.prepared.player].bridge.video_join_us = w.prepared.join_us;
	ctx->w.current_player = w.prepared.player;
	/* What the left player still reports says nothing of the list now. */
	ctx->item_changes.fetch_add(1);
	ctx->commands.fetch_add(1);
	publish_walk_place(ctx);
	publish_new_item(ctx, w.media, read_media_tags(w.media));
	w.given++;
	w.prepared = {};
	w.prepare_refused = false;
}

/* From an item an edit removed: on to the entry that follows it, back to the one before that
 * (the last when none follows); the levels of a playlist file it played in are left. */
bool find_step_unlisted(const worker_state &ws, int step, size_t *leave, long *index, bool *wraps)
{
	const playlist_walk &w = ws.walk;
	const long num = (long)ws.entries.num;
	if (num == 0)
		return false;
	long to = 0;
	if (step > 0) {
		if (w.entry < 0)
			return false;
		to = w.entry;
		if (wraps)
			*wraps = w.unlisted_wraps;
	} else {
		to = (w.entry < 0 || w.unlisted_wraps ? num : w.entry) - 1;
		if (to < 0) {
			if (!ws.loop)
				return false;
			to = num - 1;
		}
	}
	*leave = w.nest.size();
	*index = to;
	return true;
}

/* Where a step of `step` (+1 or -1) along the walk lands, levels up first where a level has no
 * further item: the levels to leave and the index there (at the entries when all are left);
 * false when there is none. `wraps`: a looping list starts over there. */
bool find_step(const worker_state &ws, int step, size_t *leave, long *index, bool *wraps = nullptr)
{
	const playlist_walk &w = ws.walk;
	if (wraps)
		*wraps = false;
	if (w.unlisted)
		return find_step_unlisted(ws, step, leave, index, wraps);
	for (size_t depth = w.nest.size(); depth-- > 0;) {
		const walk_level &level = w.nest[depth];
		const long to = level.index + step;
		if (to >= level.first && to < level.end) {
			*leave = w.nest.size() - 1 - depth;
			*index = to;
			return true;
		}
	}
	const long num = (long)ws.entries.num;
	if (num == 0)
		return false;
	/* Before the first entry (or after a stop) either step starts at the first, as libVLC's list
	 * player does. */
	long to = w.entry < 0 ? 0 : w.entry + step;
	if (to < 0 || to >= num) {
		if (!ws.loop)
			return false;
		to = (to + num) % num;
		if (wraps)
			*wraps = true;
	}
	*leave = w.nest.size();
	*index = to;
	return true;
}

/* A step back lands on the last item a playlist file played at its last opening, as libVLC's
 * list player does, however deep; with the player stopped. */
void descend_to_last(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	while (w.nest.size() < max_walk_depth) {
		bool owned = false;
		libvlc_media_t *media = media_at_position(ctx->w, &owned);
		if (!media)
			return;
		auto known = w.files.find(media);
		libvlc_media_list_t *items = nullptr;
		if (known != w.files.end() && known->second.end > known->second.first)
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
		w.nest.push_back({items, range.end - 1, range.first, range.end});
	}
}

/* Every move: the player stopped first, then up `leave` levels, to `index` there. */
void move_to(playlist_source *ctx, size_t leave, long index, bool into_last = false)
{
	playlist_walk &w = ctx->w.walk;
	stop_player(ctx);
	leave_levels(w, leave);
	forget_unlisted(w);
	if (w.nest.empty())
		w.entry = index;
	else
		w.nest.back().index = index;
	if (into_last)
		descend_to_last(ctx);
	open_position(ctx);
}

/* Back before the first entry, the player stopped. */
void reset(playlist_walk &w)
{
	leave_levels(w, w.nest.size());
	forget_unlisted(w);
	w.entry = -1;
	w.media = nullptr;
	w.start_entry = -1;
	w.start_item = -1;
}

} // namespace

bool walk_start_at(playlist_source *ctx, long entry, long item)
{
	playlist_walk &w = ctx->w.walk;
	if (entry < 0 || (size_t)entry >= ctx->w.entries.num)
		return false;
	w.start_entry = item >= 0 ? entry : -1;
	w.start_item = item;
	if (w.entry < 0 && w.nest.empty() && !w.unlisted) {
		/* At rest: the player is stopped already. */
		w.entry = entry;
		open_position(ctx);
		return true;
	}
	move_to(ctx, w.nest.size(), entry);
	return true;
}

void walk_resume(playlist_source *ctx)
{
	ctx->commands.fetch_add(1);
	playlist_walk &w = ctx->w.walk;
	/* An item held at its first picture is started by a resume of its pause. */
	if (w.held_start) {
		w.held_start = false;
		vlc.libvlc_media_player_set_pause(player_at_hand(ctx).player, 0);
		return;
	}
	vlc.libvlc_media_player_play(player_at_hand(ctx).player);
}

void walk_pause(playlist_source *ctx)
{
	ctx->commands.fetch_add(1);
	vlc.libvlc_media_player_set_pause(player_at_hand(ctx).player, 1);
}

void walk_stop(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	stop_player(ctx);
	if (w.media)
		handlers_unfollow_tags(ctx, ctx->w.current_player, w.media);
	/* As libVLC's list player: a play after a stop starts the list over. */
	reset(w);
}

bool walk_can_step(const playlist_source *ctx, int step)
{
	size_t leave = 0;
	long index = 0;
	return find_step(ctx->w, step, &leave, &index);
}

bool walk_step(playlist_source *ctx, int step)
{
	size_t leave = 0;
	long index = 0;
	if (!find_step(ctx->w, step, &leave, &index))
		return false;
	if (walk_steps_to_prepared(ctx, step)) {
		/* The next item is ready: it plays at once, and the one left stops. */
		take_prepared(ctx);
		retire(ctx, true);
		walk_resume(ctx);
		return true;
	}
	move_to(ctx, leave, index, step < 0);
	return true;
}

bool walk_steps_to_prepared(const playlist_source *ctx, int step)
{
	size_t leave = 0;
	long index = 0;
	const playlist_walk &w = ctx->w.walk;
	return step > 0 && w.prepared.on && !w.retiring && find_step(ctx->w, step, &leave, &index) &&
	       w.prepared.leave == leave && w.prepared.index == index;
}

bool walk_prepare(playlist_source *ctx, bool wrap)
{
	playlist_walk &w = ctx->w.walk;
	if (w.prepared.on || w.prepare_refused || w.retiring || walk_item_named_items(ctx))
		return false;
	size_t leave = 0;
	long index = 0;
	bool wraps = false;
	if (!find_step(ctx->w, 1, &leave, &index, &wraps) || (wraps && !wrap))
		return false;
	/* Only an entry of the list itself: what an item inside a playlist file is, and what a
	 * playlist file names, is known once it opened; a stream's start is not known ahead, and it
	 * plays live. Those change as before. */
	if (leave < w.nest.size())
		return false;
	const char *path = ctx->w.entries.array[index].path;
	if ((strstr(path, "://") && strncmp(path, "file://", 7) != 0) ||
	    playlist_extension_named(os_get_path_extension(path)))
		return false;
	/* A media of its own: the entry's may be counted by libVLC's threads, and its options are
	 * the entry's for good. */
	libvlc_media_t *copy = ctx->w.settings ? playlist_media_anew(path, *ctx->w.settings) : nullptr;
	const uint8_t other = (uint8_t)(1 - ctx->w.current_player);
	if (!copy || !players_make(ctx, other)) {
		if (copy)
			vlc.libvlc_media_release(copy);
		w.prepare_refused = true;
		return false;
	}
	/* Opened and held at its first picture: nothing reaches the host until it starts. */
	vlc.libvlc_media_add_option(copy, ":start-paused");
	source_player &p = ctx->players[other];
	p.bridge.item = ctx->w.openings + 1;
	w.prepared.on = true;
	w.prepared.ready = false;
	w.prepared.player = other;
	w.prepared.leave = leave;
	w.prepared.index = index;
	w.prepared.media = copy;
	w.prepared.items_before = items_so_far(copy);
	w.prepared.start_at_us = 0;
	vlc.libvlc_media_player_set_media(p.player, copy);
	/* The player holds it now, before its input starts. */
	vlc.libvlc_media_release(copy);
	handlers_follow_tags(ctx, other, copy);
	vlc.libvlc_media_player_play(p.player);
	return true;
}

bool walk_has_prepared(const playlist_source *ctx)
{
	return ctx->w.walk.prepared.on;
}

void walk_prepared_at(playlist_source *ctx, int64_t start_at_us, int64_t join_us)
{
	if (!ctx->w.walk.prepared.on)
		return;
	ctx->w.walk.prepared.start_at_us = start_at_us;
	ctx->w.walk.prepared.join_us = join_us;
}

int64_t walk_prepared_start(const playlist_source *ctx, bool held)
{
	/* Only an item that reached its first picture starts early; one that did not yet waits for
	 * the end of the item at hand. */
	const auto &p = ctx->w.walk.prepared;
	if (!p.on || !p.start_at_us || !p.ready)
		return 0;
	return held ? p.join_us : p.start_at_us;
}

void walk_take_prepared(playlist_source *ctx, bool left_ended)
{
	if (!ctx->w.walk.prepared.on)
		return;
	take_prepared(ctx);
	if (left_ended)
		retire(ctx, false);
}

void walk_other_player(playlist_source *ctx, uint8_t player, job_kind report)
{
	playlist_walk &w = ctx->w.walk;
	if (w.prepared.on && w.prepared.player == player) {
		if (report == EVENT_PAUSED) {
			w.prepared.ready = true;
		} else if (report == EVENT_ERROR || report == EVENT_END) {
			/* It failed, or named items (a playlist file): its turn comes as today. */
			drop_prepared(ctx);
			w.prepare_refused = true;
		}
	} else if (w.retiring && w.retiring_player == player && report == EVENT_END) {
		retire(ctx, false);
	}
}

walk_end_result walk_item_ended(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	/* The list of a media's items is counted under its own lock, unlike the media: it may be
	 * looked at while the ended input still dies, and libVLC's input added the items a playlist
	 * file names before it reported the end. */
	libvlc_media_list_t *items = w.media && !w.unlisted ? vlc.libvlc_media_subitems(w.media) : nullptr;
	const long end = items ? count_of(items) : 0;
	/* Past the bound a playlist file plays none of its items: one that names itself would nest
	 * for as long as it plays. */
	if (items && end > w.items_before && w.nest.size() < max_walk_depth) {
		/* After the stop the input is gone: no thread of libVLC's counts the items any more. */
		stop_player(ctx);
		w.files[w.media] = {w.items_before, end};
		/* A start at an item of this entry's file, among this opening's items. */
		long start = 0;
		if (w.nest.empty() && w.start_entry == w.entry && w.start_item >= 0 &&
		    w.start_item < end - w.items_before)
			start = w.start_item;
		w.start_entry = -1;
		w.start_item = -1;
		w.nest.push_back({items, w.items_before + start, w.items_before, end});
		open_position(ctx);
		return WALK_MOVED;
	}
	if (items)
		vlc.libvlc_media_list_release(items);
	size_t leave = 0;
	long index = 0;
	bool wraps = false;
	/* Played out when nothing follows: the player stays as libVLC ended it. */
	if (!find_step(ctx->w, 1, &leave, &index, &wraps))
		return WALK_PLAYED_OUT;
	if (wraps)
		return WALK_WRAPS;
	move_to(ctx, leave, index);
	return WALK_MOVED;
}

void walk_wrap(playlist_source *ctx)
{
	move_to(ctx, ctx->w.walk.nest.size(), 0);
}

void walk_new_list(playlist_source *ctx)
{
	playlist_walk &w = ctx->w.walk;
	reset(w);
	w.files.clear();
	w.last_entry = -1;
}

long walk_last_entry(const playlist_source *ctx)
{
	return ctx->w.walk.last_entry;
}

bool walk_item_named_items(const playlist_source *ctx)
{
	const playlist_walk &w = ctx->w.walk;
	return w.media && items_so_far(w.media) > w.items_before;
}

walk_place walk_where(const playlist_source *ctx)
{
	const playlist_walk &w = ctx->w.walk;
	walk_place place;
	place.entry = w.unlisted ? -1 : w.entry;
	place.depth = w.nest.size();
	/* Among the items of the file's opening the walk stepped in from. */
	place.item = place.depth ? w.nest.front().index - w.nest.front().first : -1;
	place.item_count = place.depth ? w.nest.front().end - w.nest.front().first : 0;
	return place;
}

bool walk_at_entry(const playlist_source *ctx)
{
	const playlist_walk &w = ctx->w.walk;
	return w.nest.empty() && (w.entry >= 0 || w.unlisted);
}

void walk_before_edit(playlist_source *ctx)
{
	/* The next item may be another in the new list: prepared anew. The player left at a
	 * seamless change is in its last moment: it goes before the edit frees an entry whose media
	 * its input may still count. */
	drop_prepared(ctx);
	retire(ctx, false);
}

void walk_relist(playlist_source *ctx, long entry)
{
	playlist_walk &w = ctx->w.walk;
	/* A start at an item of the file that has not opened yet goes with its entry. */
	const bool starting_here = !w.unlisted && w.start_entry >= 0 && w.start_entry == w.entry;
	w.start_entry = starting_here ? entry : -1;
	if (!starting_here)
		w.start_item = -1;
	forget_unlisted(w);
	w.entry = entry;
	w.last_entry = entry;
}

void walk_unlist(playlist_source *ctx, std::string path, long next, bool wraps)
{
	playlist_walk &w = ctx->w.walk;
	w.unlisted = true;
	w.unlisted_path = std::move(path);
	w.unlisted_wraps = next >= 0 && wraps;
	w.entry = next;
	w.last_entry = -1;
	w.start_entry = -1;
	w.start_item = -1;
}

bool walk_unlisted(const playlist_source *ctx, std::string *path, long *next, bool *wraps)
{
	const playlist_walk &w = ctx->w.walk;
	if (!w.unlisted)
		return false;
	*path = w.unlisted_path;
	*next = w.entry;
	*wraps = w.unlisted_wraps;
	return true;
}

void walk_owe_references(playlist_source *ctx, const playlist_held_references &held)
{
	if (!held.media)
		return;
	for (playlist_held_references &owed : ctx->w.walk.owed) {
		if (owed.media == held.media) {
			owed.to_take += held.to_take;
			owed.to_release += held.to_release;
			return;
		}
	}
	ctx->w.walk.owed.push_back(held);
}
