// SPDX-License-Identifier: GPL-2.0-or-later
#include "walk.h"

#include "published.h"
#include "recovery.h"
#include "resume.h"
#include "../libvlc/libvlc_binding.h"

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

/* Back up `levels` levels; with the player stopped, as the levels' lists hold their items. */
void leave_levels(worker_state &w, size_t levels)
{
	while (levels-- && !w.walk_nest.empty()) {
		vlc.libvlc_media_list_release(w.walk_nest.back().items);
		w.walk_nest.pop_back();
	}
}

/* The player is stopped and the walk's position set: gives the player its media and starts it. */
void open_position(playlist_source *ctx, command_cause cause)
{
	worker_state &w = ctx->w;
	libvlc_media_t *media = nullptr;
	bool owned = false;
	if (!w.walk_nest.empty()) {
		media = item_of(w.walk_nest.back().items, w.walk_nest.back().index);
		owned = media != nullptr;
	} else if (w.walk_entry >= 0 && (size_t)w.walk_entry < w.entries.num) {
		media = w.entries.array[w.walk_entry].media;
	}
	if (!media)
		return;
	w.cause = cause;
	w.stopped = false;
	w.walk_media = media;
	/* Before the item change, whose handler publishes the item's tags: a query never sees the new
	 * item's tags with the entry before it. */
	if (w.walk_nest.empty())
		publish_position(ctx, w.walk_entry, w.entries.array[w.walk_entry].path);
	vlc.libvlc_media_player_set_media(ctx->media_player, media);
	/* The player holds it now; the new input must not meet the walk's release. */
	if (owned)
		vlc.libvlc_media_release(media);
	vlc.libvlc_media_player_play(ctx->media_player);
	w.cause = CAUSE_NONE;
	/* Resume hook (resume.h): the seek of a point to go on from, and where the walk is. */
	resume_opened(ctx);
}

/* Where a step of `step` (+1 or -1) along the walk lands, levels up first where a level has no
 * further item: the levels to leave and the index there (at the entries when all are left);
 * false when there is none. */
bool find_step(const worker_state &w, int step, size_t *leave, long *index)
{
	for (size_t depth = w.walk_nest.size(); depth-- > 0;) {
		const walk_level &level = w.walk_nest[depth];
		const long to = level.index + step;
		if (to >= 0 && to < count_of(level.items)) {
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
	}
	*leave = w.walk_nest.size();
	*index = to;
	return true;
}

/* Every move: the player stopped first, then up `leave` levels, to `index` there. */
void move_to(playlist_source *ctx, size_t leave, long index, command_cause cause)
{
	worker_state &w = ctx->w;
	vlc.libvlc_media_player_stop(ctx->media_player);
	leave_levels(w, leave);
	if (w.walk_nest.empty())
		w.walk_entry = index;
	else
		w.walk_nest.back().index = index;
	open_position(ctx, cause);
}

int step_to(playlist_source *ctx, int step, command_cause cause)
{
	size_t leave = 0;
	long index = 0;
	if (!find_step(ctx->w, step, &leave, &index))
		return -1;
	move_to(ctx, leave, index, cause);
	return 0;
}

} // namespace

void command_list_play(playlist_source *ctx, command_cause cause)
{
	worker_state &w = ctx->w;
	if (w.walk_entry < 0) {
		if (!w.entries.num)
			return;
		/* Resume hook (resume.h): the first play of a source made from stored settings. */
		if (resume_first_play(ctx, cause))
			return;
		w.walk_entry = 0;
		open_position(ctx, cause);
		return;
	}
	/* Resumes a pause, or plays the item at hand again after a stop. */
	w.cause = cause;
	w.stopped = false;
	vlc.libvlc_media_player_play(ctx->media_player);
	w.cause = CAUSE_NONE;
}

void command_list_pause(playlist_source *ctx)
{
	vlc.libvlc_media_player_set_pause(ctx->media_player, 1);
}

void command_list_stop(playlist_source *ctx)
{
	ctx->w.cause = CAUSE_USER;
	vlc.libvlc_media_player_stop(ctx->media_player);
	ctx->w.cause = CAUSE_NONE;
	ctx->w.stopped = true;
	/* As libVLC's list player: a play after a stop starts the list over. */
	command_list_reset(ctx);
	recovery_unwatch(ctx);
}

int command_list_next(playlist_source *ctx, command_cause cause)
{
	return step_to(ctx, 1, cause);
}

int command_list_previous(playlist_source *ctx, command_cause cause)
{
	return step_to(ctx, -1, cause);
}

int command_list_play_index(playlist_source *ctx, long index, command_cause cause)
{
	if (index < 0 || (size_t)index >= ctx->w.entries.num)
		return -1;
	move_to(ctx, ctx->w.walk_nest.size(), index, cause);
	return 0;
}

int command_list_item_ended(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	/* The list of a media's items is counted under its own lock, unlike the media: it may be
	 * looked at while the ended input still dies, and libVLC's input added the items a playlist
	 * file names before it reported the end. */
	libvlc_media_list_t *items = w.walk_media ? vlc.libvlc_media_subitems(w.walk_media) : nullptr;
	if (items && count_of(items) > 0) {
		/* After the stop the input is gone: no thread of libVLC's counts the items any more. */
		vlc.libvlc_media_player_stop(ctx->media_player);
		/* Resume hook (resume.h): the item of the file to go on from. */
		w.walk_nest.push_back({items, resume_nested_start(ctx, count_of(items))});
		open_position(ctx, CAUSE_NONE);
		return 0;
	}
	if (items)
		vlc.libvlc_media_list_release(items);
	/* Played out when nothing follows: the player stays as libVLC ended it. */
	return step_to(ctx, 1, CAUSE_NONE);
}

void command_list_reset(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	leave_levels(w, w.walk_nest.size());
	w.walk_entry = -1;
	w.walk_media = nullptr;
}

long walk_entry(const playlist_source *ctx)
{
	return ctx->w.walk_entry;
}

bool walk_at_entry(const playlist_source *ctx)
{
	return ctx->w.walk_nest.empty() && ctx->w.walk_entry >= 0;
}
