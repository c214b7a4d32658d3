// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include <util/dstr.h>
#include <util/platform.h>

#include "natural_order.h"
#include "playlist_extensions.h"
#include "playback.h"
#include "playlist_shuffle.h"
#include "recovery.h"
#include "url_text.h"
#include "walk.h"
#include "worker.h"
#include "../libvlc/libvlc_binding.h"

// Turns the playlist settings into entries, each owning a path text and one media reference, and
// hands their media to libVLC's list player. An update builds the whole new list while the old one
// may still be playing, reusing the media of equal paths through a temporary index. Only after the
// list player has stopped does it take the postponed references, swap the lists and release the
// previous entries, in that order, so a reused media never loses its last reference in between.
// The context's mutex guards each swap of the entries, because the item-change handler searches
// them from other threads.
void playlist_entries_free(playlist_entry_array *entries)
{
	for (size_t i = 0; i < entries->num; i++) {
		bfree(entries->array[i].path);
		vlc.libvlc_media_release(entries->array[i].media);
	}
	bfree(entries->array);
	*entries = {};
}

// Takes over the path text and one reference to the media, both of which playlist_entries_free
// gives back later.
void playlist_entries_push(playlist_entry_array *entries, char *path, libvlc_media_t *media)
{
	if (entries->num == entries->capacity) {
		// From an empty array the capacity goes 0, 1, 2, 4, 8; the num + 1 term is what gets it
		// off zero.
		size_t capacity = std::max(entries->capacity * 2, entries->num + 1);
		entries->array = (playlist_entry *)brealloc(entries->array, sizeof(playlist_entry) * capacity);
		entries->capacity = capacity;
	}
	entries->array[entries->num++] = {path, media};
}

// Returns a borrowed pointer: a caller that keeps it must take its own reference, at once or
// through the deferred array.
static libvlc_media_t *first_entry_media(const playlist_entry_array *entries, const char *path)
{
	for (size_t i = 0; i < entries->num; i++)
		if (strcmp(entries->array[i].path, path) == 0)
			return entries->array[i].media;
	return nullptr;
}

libvlc_media_t *find_entry_media(const playlist_entry_array *entries, const char *path)
{
	libvlc_media_t *media = first_entry_media(entries, path);
	if (media)
		vlc.libvlc_media_retain(media);
	return media;
}

void playlist_deferred_retains_push(playlist_deferred_retains *deferred, libvlc_media_t *media)
{
	if (deferred->num == deferred->capacity) {
		size_t capacity = std::max(deferred->capacity * 2, deferred->num + 1);
		deferred->array = (libvlc_media_t **)brealloc(deferred->array, sizeof(libvlc_media_t *) * capacity);
		deferred->capacity = capacity;
	}
	// The same media may be pushed several times, once per entry that reuses it, so that each
	// entry ends up with a reference of its own.
	deferred->array[deferred->num++] = media;
}

void playlist_deferred_retains_apply(playlist_deferred_retains *deferred)
{
	for (size_t i = 0; i < deferred->num; i++)
		vlc.libvlc_media_retain(deferred->array[i]);
	bfree(deferred->array);
	*deferred = {};
}

/* Keys view the entries' own path texts, which stay put while the arrays grow. When the map
 * cannot allocate, the index gives up and the lookups fall back to the scans. */
struct playlist_path_index {
	// Neither the keys nor the media are owned here, so the index must be destroyed before the
	// entries it was fed from are freed.
	std::unordered_map<std::string_view, libvlc_media_t *> first;
	bool usable = true;

	void learn(const char *path, libvlc_media_t *media) noexcept
	{
		if (!usable)
			return;
		try {
			// emplace leaves an existing key alone, so the first entry learned for a path wins and
			// duplicates change nothing.
			first.emplace(path, media);
		} catch (...) {
			usable = false;
			first.clear();
		}
	}
};

playlist_path_index *playlist_path_index_create(const playlist_entry_array *previous)
{
	// A null index is a valid result: add_playlist_entry then scans the two lists instead.
	auto *index = new (std::nothrow) playlist_path_index;
	if (!index)
		return nullptr;
	try {
		// Room for the previous entries and as many new ones, to spare rehashing in the usual
		// update; more still fit.
		index->first.reserve(previous->num * 2);
	} catch (...) {
		index->usable = false;
	}
	for (size_t i = 0; i < previous->num; i++)
		index->learn(previous->array[i].path, previous->array[i].media);
	return index;
}

void playlist_path_index_destroy(playlist_path_index *index)
{
	delete index;
}

static bool is_url(const char *text)
{
	return strstr(text, "://") != nullptr;
}

char *playlist_normalize_path(const char *text)
{
	char *path = bstrdup(text);
#ifdef _WIN32
	if (!is_url(path))
		for (char *c = path; *c; c++)
			if (*c == '/')
				*c = '\\';
#endif
	/* Elsewhere "\" is an ordinary file name character and "/" the only separator. */
	return path;
}

// The option text is built in a temporary buffer, freed once libVLC has been given it.
static void add_option(libvlc_media_t *media, const char *format, int value)
{
	struct dstr option = {};
	dstr_printf(&option, format, value);
	vlc.libvlc_media_add_option(media, option.array);
	dstr_free(&option);
}

void add_playlist_entry(playlist_source *ctx, playlist_entry_array *list, const char *text, int network_caching,
			int track, int subtitle, bool subtitle_enable, playlist_path_index *index,
			playlist_deferred_retains *deferred)
{
	bool url = is_url(text);
	char *path = playlist_normalize_path(text);

	libvlc_media_t *media = nullptr;
	if (index && index->usable) {
		auto found = index->first.find(path);
		if (found != index->first.end())
			media = found->second;
	} else {
		media = first_entry_media(&ctx->w.entries, path);
		if (!media)
			media = first_entry_media(list, path);
	}
	if (media) {
		if (deferred)
			playlist_deferred_retains_push(deferred, media);
		else
			vlc.libvlc_media_retain(media);
	}

	if (!media) {
		media = url ? vlc.libvlc_media_new_location(libvlc_instance, url_text_encoded(path).c_str())
			    : vlc.libvlc_media_new_path(libvlc_instance, path);
		if (!media) {
			bfree(path);
			return;
		}
	}

	/* Only integers go into the option texts: nothing in a path can add an option. Track
	 * numbers wrap like 32-bit arithmetic rather than overflow. */
	if (url)
		add_option(media, ":network-caching=%d", network_caching);
	add_option(media, ":audio-track=%d", (int)((unsigned)track - 1u));
	/* Without the switch libVLC still shows a track the file flags as default, and a subtitle
	 * file beside the media: off means no subtitle at all. Said either way, since a reused media
	 * keeps the options of earlier updates and the last one said counts. */
	if (subtitle_enable) {
		vlc.libvlc_media_add_option(media, ":spu");
		add_option(media, ":sub-track=%d", (int)((unsigned)subtitle - 1u));
	} else {
		vlc.libvlc_media_add_option(media, ":no-spu");
	}

	playlist_entries_push(list, path, media);
	if (index)
		index->learn(path, media);
}

/* The media files of one folder, sorted the way a file manager lists them: listings come in
 * the file system's own order, which on most POSIX file systems is arbitrary. */
static void expand_folder(playlist_source *ctx, playlist_entry_array *list, const char *folder, os_dir_t *dir,
			  int network_caching, int track, int subtitle, bool subtitle_enable,
			  playlist_path_index *index, playlist_deferred_retains *deferred)
{
	char **names = nullptr;
	size_t num = 0, capacity = 0;
	for (struct os_dirent *record = os_readdir(dir); record; record = os_readdir(dir)) {
		/* Hidden files too: the "._" companions another system leaves beside each clip. */
		if (record->directory || record->d_name[0] == '.')
			continue;
		const char *extension = os_get_path_extension(record->d_name);
		if (!extension || !*extension || !media_extension_accepted(extension))
			continue;
		if (num == capacity) {
			capacity = std::max(capacity * 2, num + 1);
			names = (char **)brealloc(names, sizeof(char *) * capacity);
		}
		names[num++] = bstrdup(record->d_name);
	}
	std::sort(names, names + num, [](const char *a, const char *b) { return natural_name_compare(a, b) < 0; });

	struct dstr path = {};
	for (size_t i = 0; i < num; i++) {
		dstr_copy(&path, folder);
		dstr_cat(&path, "/");
		dstr_cat(&path, names[i]);
		add_playlist_entry(ctx, list, path.array, network_caching, track, subtitle, subtitle_enable, index,
				   deferred);
		bfree(names[i]);
	}
	dstr_free(&path);
	bfree(names);
}

/* The update's shuffle keeps its draws (rand()); a fresh one draws from the source's own random
 * source and never starts with the entry at `avoid_path`. */
static void shuffle_entries(playlist_entry_array *entries, playlist_random *fresh = nullptr,
			    const std::string &avoid_path = std::string())
{
	size_t n = entries->num;
	if (n < 2)
		return;
	size_t *order = (size_t *)bmalloc(sizeof(size_t) * n);
	if (fresh) {
		size_t avoid = n;
		for (size_t i = 0; i < n && !avoid_path.empty(); i++)
			if (avoid_path == entries->array[i].path) {
				avoid = i;
				break;
			}
		playlist_shuffle_order_avoiding_first(n, order, avoid, *fresh);
	} else {
		playlist_shuffle_order(n, order);
	}
	playlist_entry *shuffled = (playlist_entry *)bmalloc(sizeof(playlist_entry) * n);
	for (size_t i = 0; i < n; i++)
		shuffled[i] = entries->array[order[i]];
	bfree(order);
	/* The entries moved to the new block; only the old block goes. */
	bfree(entries->array);
	entries->array = shuffled;
	entries->capacity = n;
}

static playback_behavior behavior_named(const char *behavior)
{
	if (astrcmpi(behavior, "pause_unpause") == 0)
		return BEHAVIOR_PAUSE_UNPAUSE;
	if (astrcmpi(behavior, "always_play") == 0)
		return BEHAVIOR_ALWAYS_PLAY;
	return BEHAVIOR_STOP_RESTART;
}

/* On the calling thread (for an async source, the host's video thread): only the settings are
 * read here; the worker builds the playlist and restarts playback. */
void playlist_source_update(void *data, obs_data_t *settings)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	auto request = std::make_shared<update_request>();
	obs_data_array_t *playlist = obs_data_get_array(settings, "playlist");
	const size_t count = obs_data_array_count(playlist);
	request->items.reserve(count);
	for (size_t i = 0; i < count; i++) {
		obs_data_t *item = obs_data_array_item(playlist, i);
		const char *text = obs_data_get_string(item, "value");
		request->items.emplace_back(text ? text : "");
		obs_data_release(item);
	}
	obs_data_array_release(playlist);

	request->behavior = behavior_named(obs_data_get_string(settings, "playback_behavior"));
	request->loop = obs_data_get_bool(settings, "loop");
	request->shuffle = obs_data_get_bool(settings, "shuffle");
	request->play_and_pause = obs_data_get_bool(settings, "playandpause");
	request->refresh_on_restart = obs_data_get_bool(settings, "refresh_on_restart");
	request->network_caching = (int)obs_data_get_int(settings, "network_caching");
	request->track = (int)obs_data_get_int(settings, "track");
	request->subtitle = (int)obs_data_get_int(settings, "subtitle");
	request->subtitle_enable = obs_data_get_bool(settings, "subtitle_enable");
	const char *file = obs_data_get_string(settings, "now_playing_file");
	const char *format = obs_data_get_string(settings, "now_playing_format");
	request->now_playing_file = file ? file : "";
	request->now_playing_format = format ? format : "";
	worker_post_update(ctx, std::move(request));
}

/* The entries the settings name, reusing the media of the current entries for the same paths.
 * The references to reused media are pushed to `deferred`: one of them may be the media that
 * plays, and their counts change only once the player has stopped. */
static playlist_entry_array build_entries(playlist_source *ctx, const update_request &r,
					  playlist_deferred_retains *deferred)
{
	playlist_entry_array list = {};
	playlist_path_index *index = playlist_path_index_create(&ctx->w.entries);
	for (const std::string &item : r.items) {
		const char *text = item.c_str();
		/* An empty text names nothing to play. */
		if (!*text)
			continue;
		if (os_dir_t *dir = os_opendir(text)) {
			expand_folder(ctx, &list, text, dir, r.network_caching, r.track, r.subtitle, r.subtitle_enable,
				      index, deferred);
			os_closedir(dir);
		} else {
			add_playlist_entry(ctx, &list, text, r.network_caching, r.track, r.subtitle, r.subtitle_enable,
					   index, deferred);
		}
	}
	playlist_path_index_destroy(index);
	return list;
}

/* Replaces the entries with `list` (the player stopped, which started the walk anew); `fresh`
 * draws a new order that does not start with the entry that played last. */
static void install_entries(playlist_source *ctx, playlist_entry_array list, playlist_deferred_retains *deferred,
			    bool fresh = false)
{
	worker_state &w = ctx->w;
	playlist_deferred_retains_apply(deferred);
	playlist_entry_array previous = w.entries;
	std::string last_played;
	if (w.last_entry >= 0 && (size_t)w.last_entry < previous.num)
		last_played = previous.array[w.last_entry].path;
	w.entries = list;
	if (w.shuffle) {
		if (fresh && !w.random)
			w.random = playlist_random_source(playlist_random_seed());
		shuffle_entries(&w.entries, fresh ? &w.random : nullptr, last_played);
	}
	/* Only now: the new entries took their own references to any media they reuse. */
	playlist_entries_free(&previous);

	w.opened_once = false;
	w.hold_next = false;
	w.last_entry = -1;
	w.current_is_entry = false;
	recovery_reset(ctx);
	std::vector<std::string> paths;
	paths.reserve(w.entries.num);
	for (size_t i = 0; i < w.entries.num; i++)
		paths.emplace_back(w.entries.array[i].path);
	publish_list(ctx, std::move(paths));
}

/* Builds the list from `r` and starts it where the source plays. */
static void rebuild_and_start(playlist_source *ctx, const update_request &r, bool restart)
{
	worker_state &w = ctx->w;
	playlist_deferred_retains deferred = {};
	playlist_entry_array list = build_entries(ctx, r, &deferred);
	command_list_stop(ctx);
	install_entries(ctx, list, &deferred, restart);
	playlist_now_playing_clear(ctx);
	if (w.entries.num && (restart || w.behavior == BEHAVIOR_ALWAYS_PLAY || obs_source_active(ctx->source))) {
		publish_state(ctx, OBS_MEDIA_STATE_OPENING);
		command_list_play(ctx, CAUSE_USER);
	} else {
		obs_source_output_video(ctx->source, nullptr);
		publish_state(ctx, w.entries.num ? OBS_MEDIA_STATE_STOPPED : OBS_MEDIA_STATE_NONE);
	}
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
	if (w.settings && w.settings->refresh_on_restart) {
		bool shuffle = w.shuffle;
		w.shuffle = true;
		rebuild_and_start(ctx, *w.settings, true);
		w.shuffle = shuffle;
		return;
	}
	command_list_stop(ctx);
	/* The same media, in a new order. */
	playlist_entry_array list = {};
	playlist_deferred_retains deferred = {};
	for (size_t i = 0; i < w.entries.num; i++) {
		playlist_entries_push(&list, bstrdup(w.entries.array[i].path), w.entries.array[i].media);
		playlist_deferred_retains_push(&deferred, w.entries.array[i].media);
	}
	bool shuffle = w.shuffle;
	w.shuffle = true;
	install_entries(ctx, list, &deferred, true);
	w.shuffle = shuffle;
	publish_state(ctx, OBS_MEDIA_STATE_OPENING);
	command_list_play(ctx, CAUSE_USER);
}
