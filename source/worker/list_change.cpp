// SPDX-License-Identifier: GPL-2.0-or-later
#include "list_change.h"

#include "list_state.h"
#include "now_playing.h"
#include "published.h"
#include "recovery.h"
#include "resume.h"
#include "walk.h"
#include "../playlist/playlist.h"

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

/* Builds the list from `r` and starts it where the source plays. */
static void rebuild_and_start(playlist_source *ctx, const update_request &r, bool restart, bool shuffled = false)
{
	worker_state &w = ctx->w;
	playlist_deferred_retains deferred = {};
	playlist_entry_array list = playlist_build_entries(&ctx->w.entries, r, &deferred);
	walk_stop(ctx);
	const bool plays = list.num && (restart || w.behavior == BEHAVIOR_ALWAYS_PLAY || w.active);
	install_entries(ctx, list, &deferred, restart, plays);
	if (plays)
		list_apply(ctx, shuffled ? list_input::shuffled : list_input::list_plays);
	else
		list_apply(ctx, w.entries.num ? list_input::list_rests : list_input::list_empty);
}

void playlist_apply_update(playlist_source *ctx, const std::shared_ptr<const update_request> &update)
{
	if (!update)
		return;
	worker_state &w = ctx->w;
	w.settings = update;
	w.behavior = (playback_behavior)update->behavior;
	w.loop = update->loop;
	w.shuffle = update->shuffle;
	w.play_and_pause = update->play_and_pause;
	w.network_caching = update->network_caching;
	w.seamless = update->seamless_changes;
	w.active = update->active;
	playlist_now_playing_configure(ctx);
	rebuild_and_start(ctx, *update, false);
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
