// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings.h"

#include <cstring>
#include <util/dstr.h>

#include "module_text.h"
#include "now_playing/now_playing_format.h"
#include "playlist/playlist_extensions.h"
#include "worker/resume.h"
#include "worker/worker.h"

// Supplies the defaults, builds the properties dialog and turns stored settings into an update
// request for the worker. These parts meet only in the setting names, so a key must be spelled the
// same in the defaults, the dialog and the reader. On an update, playlist_source_update fills a
// fresh request through playlist_read_settings, adds what needs the source itself, and hands it
// over with worker_post_update. The dialog also looks at the published last path, under its mutex,
// to choose the folder its file browser opens in.
void playlist_source_defaults(obs_data_t *settings)
{
	obs_data_set_default_bool(settings, "loop", true);
	obs_data_set_default_bool(settings, "shuffle", false);
	obs_data_set_default_bool(settings, "playandpause", false);
	// The same choice behavior_named falls back to, so an unset value and an unknown one act
	// alike; change both together.
	obs_data_set_default_string(settings, "playback_behavior", "stop_restart");
	obs_data_set_default_int(settings, "network_caching", 400);
	obs_data_set_default_int(settings, "track", 1);
	obs_data_set_default_bool(settings, "subtitle_enable", false);
	obs_data_set_default_int(settings, "subtitle", 1);
	obs_data_set_default_bool(settings, "refresh_on_restart", false);
	obs_data_set_default_bool(settings, "resume", false);
	obs_data_set_default_bool(settings, "keep_playing_on_edit", false);
	obs_data_set_default_bool(settings, "seamless_changes", false);
	obs_data_set_default_string(settings, "now_playing_file", "");
	obs_data_set_default_string(settings, "now_playing_format", now_playing_default_format);
}

// Copies the last entry's path, turns it to "/" separators and cuts it after the last one:
// "C:\media\a.mp4" becomes "C:/media/a.mp4", then "C:/media/".
char *playlist_default_folder(playlist_source *ctx)
{
	// libobs can ask for the properties of a source type without an instance, and then there is no
	// context.
	if (!ctx)
		return nullptr;
	// Zeroed, so the array stays NULL and the length 0 when no path is copied; that NULL is the
	// result without entries.
	struct dstr folder = {};
	{
		// Held just for the copy: the string belongs to the published state and may change once
		// the lock is gone.
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		if (!ctx->published.last_path.empty())
			dstr_copy(&folder, ctx->published.last_path.c_str());
	}
	if (folder.len) {
		// Must come before the search, which looks for "/" alone.
		dstr_replace(&folder, "\\", "/");
		char *slash = strrchr(folder.array, '/');
		// The + 1 keeps the separator: in "C:/media/a.mp4" it stands at offset 8, so 9 characters
		// stay.
		if (slash)
			dstr_resize(&folder, (size_t)(slash - folder.array) + 1);
	}
	return folder.array;
}

// Appends a ";"-separated pattern list with blanks instead, as "*.a;*.b" to "*.a *.b": inside a
// group's parentheses the dialog expects blanks, while ";;" parts the groups. Works on a scratch
// copy, since the source text is constant.
static void cat_patterns(struct dstr *filter, const char *patterns)
{
	struct dstr scratch = {};
	dstr_copy(&scratch, patterns);
	dstr_replace(&scratch, ";", " ");
	dstr_cat_dstr(filter, &scratch);
	dstr_free(&scratch);
}

char *playlist_file_filter(void)
{
	struct dstr filter = {};
	dstr_copy(&filter, "Media Files (");
	cat_patterns(&filter, media_extensions);
	dstr_cat(&filter, ");;Video Files (");
	cat_patterns(&filter, video_extensions);
	dstr_cat(&filter, ");;Audio Files (");
	cat_patterns(&filter, audio_extensions);
	dstr_cat(&filter, ");;Playlist Files (");
	cat_patterns(&filter, playlist_extensions);
	dstr_cat(&filter, ")");
	// Not freed here: the buffer passes to the caller.
	return filter.array;
}

obs_properties_t *playlist_source_properties(void *data)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);

	obs_properties_t *props = obs_properties_create();
	/* Apply edits (and so rebuild the playlist) once, when the dialog is confirmed. */
	obs_properties_set_flags(props, OBS_PROPERTIES_DEFER_UPDATE);

	obs_properties_add_bool(props, "loop", module_text("LoopPlaylist"));
	obs_properties_add_bool(props, "shuffle", module_text("shuffle"));
	obs_properties_add_bool(props, "playandpause", module_text("playandpause"));

	char *folder = playlist_default_folder(ctx);

	// The stored texts, not the translated labels, are what behavior_named compares; a new choice
	// needs a case there too, or it acts as stop_restart.
	obs_property_t *behavior = obs_properties_add_list(props, "playback_behavior", module_text("PlaybackBehavior"),
							   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
	obs_property_list_add_string(behavior, module_text("PlaybackBehavior.StopRestart"), "stop_restart");
	obs_property_list_add_string(behavior, module_text("PlaybackBehavior.PauseUnpause"), "pause_unpause");
	obs_property_list_add_string(behavior, module_text("PlaybackBehavior.AlwaysPlay"), "always_play");

	char *filter = playlist_file_filter();
	obs_properties_add_editable_list(props, "playlist", module_text("Playlist"),
					 OBS_EDITABLE_LIST_TYPE_FILES_AND_URLS, filter, folder);
	// libobs duplicated both strings when the list was added, so these copies can go; folder may
	// be NULL, which bfree accepts.
	bfree(filter);
	bfree(folder);

	obs_properties_add_bool(props, "refresh_on_restart", module_text("RefreshOnRestart"));
	obs_property_t *resume = obs_properties_add_bool(props, "resume", module_text("Resume"));
	obs_property_set_long_description(resume, module_text("Resume.Description"));
	obs_property_t *keep = obs_properties_add_bool(props, "keep_playing_on_edit", module_text("KeepPlayingOnEdit"));
	obs_property_set_long_description(keep, module_text("KeepPlayingOnEdit.Description"));
	obs_property_t *seamless = obs_properties_add_bool(props, "seamless_changes", module_text("SeamlessChanges"));
	obs_property_set_long_description(seamless, module_text("SeamlessChanges.Description"));
	/* libobs 29 keeps no filter for a save dialog, so none is given. */
	obs_property_t *file = obs_properties_add_path(props, "now_playing_file", module_text("NowPlayingFile"),
						       OBS_PATH_FILE_SAVE, nullptr, nullptr);
	obs_property_set_long_description(file, module_text("NowPlayingFile.Description"));
	obs_property_t *format =
	    obs_properties_add_text(props, "now_playing_format", module_text("NowPlayingFormat"), OBS_TEXT_DEFAULT);
	obs_property_set_long_description(format, module_text("NowPlayingFormat.Description"));

	obs_properties_add_int(props, "network_caching", module_text("NetworkCaching"), 100, 60000, 10);
	obs_properties_add_int(props, "track", module_text("AudioTrack"), 1, 10, 1);
	obs_properties_add_bool(props, "subtitle_enable", module_text("SubtitleEnable"));
	obs_properties_add_int(props, "subtitle", module_text("SubtitleTrack"), 1, 10, 1);

	return props;
}

// Compares without regard to case; astrcmpi takes NULL as an empty text, so NULL ends in the
// fallback as well.
static playback_behavior behavior_named(const char *behavior)
{
	if (astrcmpi(behavior, "pause_unpause") == 0)
		return BEHAVIOR_PAUSE_UNPAUSE;
	if (astrcmpi(behavior, "always_play") == 0)
		return BEHAVIOR_ALWAYS_PLAY;
	return BEHAVIOR_STOP_RESTART;
}

/* The host's list marks an entry hidden with a boolean "hidden" beside its "value"; anything
 * else stored there (a text, a number) counts as not hidden. */
static bool entry_hidden(obs_data_t *item)
{
	obs_data_item_t *hidden = obs_data_item_byname(item, "hidden");
	const bool is_hidden =
	    hidden && obs_data_item_gettype(hidden) == OBS_DATA_BOOLEAN && obs_data_item_get_bool(hidden);
	// The lookup took a reference, given back only after the value was read; without an entry this
	// does nothing.
	obs_data_item_release(&hidden);
	return is_hidden;
}

// Appends to `items` without clearing them, so the request must be new. Visible entries go to
// `items`; `hidden_last_item` keeps a hidden entry only when no visible one follows. A, B hidden,
// C gives items A, C and no hidden item; A, B hidden gives items A and hidden item B. Empty
// entries change neither.
void playlist_read_settings(obs_data_t *settings, update_request *request)
{
	// NULL when the key is missing; the count is then 0 and the release does nothing.
	obs_data_array_t *playlist = obs_data_get_array(settings, "playlist");
	const size_t count = obs_data_array_count(playlist);
	request->items.reserve(count);
	for (size_t i = 0; i < count; i++) {
		obs_data_t *item = obs_data_array_item(playlist, i);
		const char *text = obs_data_get_string(item, "value");
		// A copy of its own, as the text belongs to the item released at the end of the pass.
		std::string value = text ? text : "";
		if (!value.empty()) {
			if (entry_hidden(item))
				request->hidden_last_item = std::move(value);
			else {
				// A visible entry after a hidden one means the hidden one was not last.
				request->hidden_last_item.clear();
				request->items.push_back(std::move(value));
			}
		}
		obs_data_release(item);
	}
	obs_data_array_release(playlist);

	request->behavior = behavior_named(obs_data_get_string(settings, "playback_behavior"));
	request->loop = obs_data_get_bool(settings, "loop");
	request->shuffle = obs_data_get_bool(settings, "shuffle");
	request->play_and_pause = obs_data_get_bool(settings, "playandpause");
	request->refresh_on_restart = obs_data_get_bool(settings, "refresh_on_restart");
	request->keep_playing_on_edit = obs_data_get_bool(settings, "keep_playing_on_edit");
	request->seamless_changes = obs_data_get_bool(settings, "seamless_changes");
	request->network_caching = (int)obs_data_get_int(settings, "network_caching");
	request->track = (int)obs_data_get_int(settings, "track");
	request->subtitle = (int)obs_data_get_int(settings, "subtitle");
	request->subtitle_enable = obs_data_get_bool(settings, "subtitle_enable");
	const char *file = obs_data_get_string(settings, "now_playing_file");
	const char *format = obs_data_get_string(settings, "now_playing_format");
	// A std::string must not be assigned a NULL pointer.
	request->now_playing_file = file ? file : "";
	request->now_playing_format = format ? format : "";
}

/* On the calling thread (for an async source, the host's video thread): only the settings are
 * read here; the worker builds the playlist and restarts playback. */
void playlist_source_update(void *data, obs_data_t *settings)
{
	playlist_source *ctx = static_cast<playlist_source *>(data);
	auto request = std::make_shared<update_request>();
	playlist_read_settings(settings, request.get());
	/* Read here, on the host's thread: the worker never calls into the host's source. Later
	 * activations reach the worker in queue order. */
	request->active = obs_source_active(ctx->source);
	const char *name = obs_source_get_name(ctx->source);
	// Copied, so the request does not depend on the host's name buffer, which a rename replaces.
	request->source_name = name ? name : "";
	request->resume_from = resume_read_point(ctx, settings);
	// Comes last: the move leaves `request` empty, and the worker may read it from here on.
	worker_post_update(ctx, std::move(request));
}
