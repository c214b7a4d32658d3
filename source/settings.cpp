// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings.h"

#include <cstring>
#include <util/dstr.h>

#include "now_playing_format.h"
#include "playlist_extensions.h"
#include "../module/module_text.h"

void playlist_source_defaults(obs_data_t *settings)
{
	obs_data_set_default_bool(settings, "loop", true);
	obs_data_set_default_bool(settings, "shuffle", false);
	obs_data_set_default_bool(settings, "playandpause", false);
	obs_data_set_default_string(settings, "playback_behavior", "stop_restart");
	obs_data_set_default_int(settings, "network_caching", 400);
	obs_data_set_default_int(settings, "track", 1);
	obs_data_set_default_bool(settings, "subtitle_enable", false);
	obs_data_set_default_int(settings, "subtitle", 1);
	obs_data_set_default_bool(settings, "refresh_on_restart", false);
	obs_data_set_default_bool(settings, "resume", false);
	obs_data_set_default_string(settings, "now_playing_file", "");
	obs_data_set_default_string(settings, "now_playing_format", now_playing_default_format);
}

char *playlist_default_folder(playlist_source *ctx)
{
	if (!ctx)
		return nullptr;
	struct dstr folder = {};
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		if (!ctx->published.last_path.empty())
			dstr_copy(&folder, ctx->published.last_path.c_str());
	}
	if (folder.len) {
		dstr_replace(&folder, "\\", "/");
		char *slash = strrchr(folder.array, '/');
		if (slash)
			dstr_resize(&folder, (size_t)(slash - folder.array) + 1);
	}
	return folder.array;
}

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

	obs_property_t *behavior = obs_properties_add_list(props, "playback_behavior", module_text("PlaybackBehavior"),
							   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
	obs_property_list_add_string(behavior, module_text("PlaybackBehavior.StopRestart"), "stop_restart");
	obs_property_list_add_string(behavior, module_text("PlaybackBehavior.PauseUnpause"), "pause_unpause");
	obs_property_list_add_string(behavior, module_text("PlaybackBehavior.AlwaysPlay"), "always_play");

	char *filter = playlist_file_filter();
	obs_properties_add_editable_list(props, "playlist", module_text("Playlist"),
					 OBS_EDITABLE_LIST_TYPE_FILES_AND_URLS, filter, folder);
	bfree(filter);
	bfree(folder);

	obs_properties_add_bool(props, "refresh_on_restart", module_text("RefreshOnRestart"));
	obs_property_t *resume = obs_properties_add_bool(props, "resume", module_text("Resume"));
	obs_property_set_long_description(resume, module_text("Resume.Description"));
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
