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
#include "playlist_shuffle.h"
#include "url_text.h"
#include "../../libvlc/libvlc_binding.h"

void playlist_entries_free(playlist_entry_array *entries)
{
	for (size_t i = 0; i < entries->num; i++) {
		bfree(entries->array[i].path);
		vlc.libvlc_media_release(entries->array[i].media);
	}
	bfree(entries->array);
	*entries = {};
}

void playlist_entries_push(playlist_entry_array *entries, char *path, libvlc_media_t *media)
{
	if (entries->num == entries->capacity) {
		size_t capacity = std::max(entries->capacity * 2, entries->num + 1);
		entries->array = (playlist_entry *)brealloc(entries->array, sizeof(playlist_entry) * capacity);
		entries->capacity = capacity;
	}
	entries->array[entries->num++] = {path, media};
}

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
	std::unordered_map<std::string_view, libvlc_media_t *> first;
	bool usable = true;

	void learn(const char *path, libvlc_media_t *media) noexcept
	{
		if (!usable)
			return;
		try {
			first.emplace(path, media);
		} catch (...) {
			usable = false;
			first.clear();
		}
	}
};

playlist_path_index *playlist_path_index_create(const playlist_entry_array *previous)
{
	auto *index = new (std::nothrow) playlist_path_index;
	if (!index)
		return nullptr;
	try {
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

static void add_option(libvlc_media_t *media, const char *format, int value)
{
	struct dstr option = {};
	dstr_printf(&option, format, value);
	vlc.libvlc_media_add_option(media, option.array);
	dstr_free(&option);
}

static void add_media_options(libvlc_media_t *media, bool url, int network_caching, int track, int subtitle,
			      bool subtitle_enable)
{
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
}

libvlc_media_t *playlist_media_anew(const char *path, const update_request &r)
{
	const bool url = is_url(path);
	libvlc_media_t *media = url ? vlc.libvlc_media_new_location(libvlc_instance, url_text_encoded(path).c_str())
				    : vlc.libvlc_media_new_path(libvlc_instance, path);
	if (media)
		add_media_options(media, url, r.network_caching, r.track, r.subtitle, r.subtitle_enable);
	return media;
}

void add_playlist_entry(const playlist_entry_array *previous, playlist_entry_array *list, const char *text,
			int network_caching, int track, int subtitle, bool subtitle_enable, playlist_path_index *index,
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
		media = first_entry_media(previous, path);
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

	add_media_options(media, url, network_caching, track, subtitle, subtitle_enable);
	playlist_entries_push(list, path, media);
	if (index)
		index->learn(path, media);
}

/* The media files of one folder, sorted the way a file manager lists them: listings come in
 * the file system's own order, which on most POSIX file systems is arbitrary. */
static void expand_folder(const playlist_entry_array *previous, playlist_entry_array *list, const char *folder,
			  os_dir_t *dir, int network_caching, int track, int subtitle, bool subtitle_enable,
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
		add_playlist_entry(previous, list, path.array, network_caching, track, subtitle, subtitle_enable, index,
				   deferred);
		bfree(names[i]);
	}
	dstr_free(&path);
	bfree(names);
}

/* The update's shuffle keeps its draws (rand()); a fresh one draws from the source's own random
 * source and never starts with the entry at `avoid_path`. */
void playlist_shuffle_entries(playlist_entry_array *entries, playlist_random *fresh, const std::string &avoid_path)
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

/* The entries the settings name, reusing the media of the current entries for the same paths.
 * The references to reused media are pushed to `deferred`: one of them may be the media that
 * plays, and their counts change only once the player has stopped. */
playlist_entry_array playlist_build_entries(const playlist_entry_array *previous, const update_request &r,
					    playlist_deferred_retains *deferred)
{
	playlist_entry_array list = {};
	playlist_path_index *index = playlist_path_index_create(previous);
	for (const std::string &item : r.items) {
		const char *text = item.c_str();
		/* An empty text names nothing to play. */
		if (!*text)
			continue;
		if (os_dir_t *dir = os_opendir(text)) {
			expand_folder(previous, &list, text, dir, r.network_caching, r.track, r.subtitle,
				      r.subtitle_enable, index, deferred);
			os_closedir(dir);
		} else {
			add_playlist_entry(previous, &list, text, r.network_caching, r.track, r.subtitle,
					   r.subtitle_enable, index, deferred);
		}
	}
	playlist_path_index_destroy(index);
	return list;
}
