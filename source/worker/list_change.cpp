// SPDX-License-Identifier: GPL-2.0-or-later
#include "list_change.h"

#include "list_state.h"
#include "now_playing.h"
#include "published.h"
#include "recovery.h"
#include "resume.h"
#include "walk.h"
#include "tracks.h"
#include "../playlist/playlist.h"
#include "../playlist/playlist_edit.h"

/* A new list on the worker: built from the settings (the playlist room), installed with the
 * player stopped, and started where the source plays. */

/* A hidden last entry leaves the file dialog's folder where it was: the dialog lists it too. */
static void publish_hidden_last_item(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	if (!w.settings || w.settings->hidden_last_item.empty())
		return;
	char *path = playlist_normalize_path(w.settings->hidden_last_item.c_str());
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		ctx->published.last_path = path;
	}
	bfree(path);
}

/* Replaces the entries with `list` (the player stopped, which started the walk anew); `fresh`
 * draws a new order that does not start with the entry that played last; `plays`: the list starts
 * at its first entry right after, which the position reads from the first reading on. */
static void install_entries(playlist_source *ctx, playlist_entry_array list, playlist_deferred_retains *deferred,
			    bool fresh, bool plays)
{
	worker_state &w = ctx->w;
	playlist_deferred_retains_apply(deferred);
	playlist_entry_array previous = w.entries;
	std::string last_played;
	const long last = walk_last_entry(ctx);
	if (last >= 0 && (size_t)last < previous.num)
		last_played = previous.array[last].path;
	w.entries = list;
	/* A point to go on from brings its own play order, which replaces the shuffle. */
	const bool ordered = resume_entries_built(ctx, &w.entries, w.shuffle);
	if (w.shuffle && !ordered) {
		if (fresh && !w.random)
			w.random = playlist_random_source(playlist_random_seed());
		playlist_shuffle_entries(&w.entries, fresh ? &w.random : nullptr, last_played);
	}
	/* Only now: the new entries took their own references to any media they reuse. */
	playlist_entries_free(&previous);

	walk_new_list(ctx);
	recovery_reset(ctx);
	std::vector<std::string> paths;
	paths.reserve(w.entries.num);
	for (size_t i = 0; i < w.entries.num; i++)
		paths.emplace_back(w.entries.array[i].path);
	publish_list(ctx, std::move(paths), plays && w.entries.num ? 0 : -1);
	publish_hidden_last_item(ctx);
}

/* Installs `list` (built from the settings over the entries) with the player stopped and starts it
 * where the source plays; `stays_stopped`: a stopped list takes it and stays as it is. */
static void install_and_start(playlist_source *ctx, playlist_entry_array list, playlist_deferred_retains *deferred,
			      bool restart, bool shuffled, bool stays_stopped = false)
{
	worker_state &w = ctx->w;
	walk_stop(ctx);
	const bool plays = list.num && !stays_stopped && (restart || w.behavior == BEHAVIOR_ALWAYS_PLAY || w.active);
	install_entries(ctx, list, deferred, restart, plays);
	if (plays)
		list_apply(ctx, shuffled ? list_input::shuffled : list_input::list_plays);
	else if (!stays_stopped || !w.entries.num)
		list_apply(ctx, w.entries.num ? list_input::list_rests : list_input::list_empty);
}

/* Builds the list from `r` and starts it where the source plays. */
static void rebuild_and_start(playlist_source *ctx, const update_request &r, bool restart, bool shuffled = false)
{
	playlist_deferred_retains deferred = {};
	playlist_entry_array list = playlist_build_entries(&ctx->w.entries, r, &deferred);
	install_and_start(ctx, list, &deferred, restart, shuffled);
}

/* The current entries' paths as an edit's plan reads them, and the place among them of the entry
 * whose item plays (-1: none): an item an earlier edit removed stands where it did, before the
 * entry that follows it (`unlisted_path` holds its text). */
static long playing_place(const playlist_source *ctx, std::vector<std::string_view> *paths, bool *unlisted,
			  std::string *unlisted_path)
{
	*paths = playlist_entry_paths(ctx->w.entries);
	long next = -1;
	bool wraps = false;
	*unlisted = walk_unlisted(ctx, unlisted_path, &next, &wraps);
	if (!*unlisted)
		return walk_last_entry(ctx);
	const long place = next < 0 || wraps ? (long)paths->size() : next;
	paths->insert(paths->begin() + place, *unlisted_path);
	return place;
}

/* The item that plays, or is paused, plays on through the edit (playlist_edit.h): the entries
 * change without a stop, the walk goes on in them from that item, and the player is left alone but
 * for its tracks. False when the plan starts over; `list` and `deferred` are the caller's then. */
static bool install_keeping(playlist_source *ctx, playlist_entry_array *list, playlist_deferred_retains *deferred,
			    const update_request *before, const update_request &after)
{
	worker_state &w = ctx->w;
	if (at_rest(w.phase))
		return false;
	std::vector<std::string_view> old_paths;
	bool was_unlisted = false;
	std::string unlisted_path;
	const long playing = playing_place(ctx, &old_paths, &was_unlisted, &unlisted_path);
	const std::vector<std::string_view> new_paths = playlist_entry_paths(*list);
	const playlist_edit_plan plan = playlist_plan_edit(old_paths, playing, new_paths, before, after, w.random);
	if (plan.outcome == PLAYLIST_EDIT_START_OVER)
		return false;
	walk_before_edit(ctx);

	/* The media its player holds, through the entry (a playlist file's, for an item inside one). */
	libvlc_media_t *playing_media = was_unlisted ? nullptr : w.entries.array[playing].media;
	std::string playing_path = was_unlisted ? unlisted_path : std::string(old_paths[(size_t)playing]);
	playlist_entries_reorder(list, plan.order);
	playlist_entry_array previous = w.entries;
	w.entries = *list;
	*list = {};
	walk_owe_references(ctx, playlist_install_keeping(&previous, deferred, playing_media));

	std::vector<std::string> paths;
	paths.reserve(w.entries.num);
	for (size_t i = 0; i < w.entries.num; i++)
		paths.emplace_back(w.entries.array[i].path);
	if (plan.outcome == PLAYLIST_EDIT_PLAYS_ON) {
		walk_relist(ctx, plan.position);
		publish_list_kept(ctx, std::move(paths), plan.position, std::string(), walk_where(ctx), -1);
	} else {
		walk_unlist(ctx, playing_path, plan.next, plan.next_wraps);
		publish_list_kept(ctx, std::move(paths), -1, playing_path, walk_where(ctx), plan.next);
	}
	publish_hidden_last_item(ctx);
	if (plan.tracks_changed)
		tracks_select(player_at_hand(ctx).player, after.track, after.subtitle, after.subtitle_enable);
	/* {index} and {count} of the new list. */
	playlist_now_playing_changed(ctx);
	return true;
}

bool playlist_apply_update(playlist_source *ctx, const std::shared_ptr<const update_request> &update)
{
	if (!update)
		return false;
	worker_state &w = ctx->w;
	const std::shared_ptr<const update_request> before = w.settings;
	w.settings = update;
	w.behavior = (playback_behavior)update->behavior;
	w.loop = update->loop;
	w.shuffle = update->shuffle;
	w.play_and_pause = update->play_and_pause;
	w.network_caching = update->network_caching;
	w.seamless = update->seamless_changes;
	w.active = update->active;
	playlist_now_playing_configure(ctx);
	if (!update->keep_playing_on_edit || !before) {
		rebuild_and_start(ctx, *update, false);
		return false;
	}
	playlist_deferred_retains deferred = {};
	playlist_entry_array list = playlist_build_entries(&w.entries, *update, &deferred);
	if (install_keeping(ctx, &list, &deferred, before.get(), *update))
		return true;
	/* Nothing plays: as always, but a stopped list stays stopped. */
	const bool stopped = w.phase == list_phase::stopped || w.phase == list_phase::stopped_held;
	install_and_start(ctx, list, &deferred, false, false, stopped);
	return false;
}

bool playlist_restart_refresh(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	if (!w.settings || !w.settings->refresh_on_restart)
		return false;
	rebuild_and_start(ctx, *w.settings, true);
	return true;
}

void playlist_shuffle_now(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	if (!w.entries.num)
		return;
	const bool shuffle = w.shuffle;
	w.shuffle = true;
	if (w.settings && w.settings->refresh_on_restart) {
		rebuild_and_start(ctx, *w.settings, true, true);
		w.shuffle = shuffle;
		return;
	}
	walk_stop(ctx);
	/* The same media, in a new order. */
	playlist_entry_array list = {};
	playlist_deferred_retains deferred = {};
	for (size_t i = 0; i < w.entries.num; i++) {
		playlist_entries_push(&list, bstrdup(w.entries.array[i].path), w.entries.array[i].media);
		playlist_deferred_retains_push(&deferred, w.entries.array[i].media);
	}
	install_entries(ctx, list, &deferred, true, true);
	w.shuffle = shuffle;
	list_apply(ctx, list_input::shuffled);
}
