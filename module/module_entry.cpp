// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstddef>

#include <obs-module.h>
#include <util/platform.h>
#include <util/text-lookup.h>

#include "../libvlc/libvlc_binding.h"
#include "../libvlc/locate_libvlc.h"
#include "../libvlc/log_capture.h"
#include "../source/module_text.h"
#include "../source/lifecycle.h"
#include "../source/metadata/metadata.h"
#include "../source/settings.h"
#include "../source/slots.h"
#include "../source/worker/resume.h"

/* The size of obs_source_info in libobs API 26.1, the API this module declares. */
#define PLAYLIST_SOURCE_INFO_SIZE 384
// Connects the module to the host: it declares the API version, keeps the locale texts, and
// registers one source type whose callbacks live in the source files. Loading opens libVLC, then
// binds its functions, and registers the source only if both succeed. The libVLC instance is not
// made here, so unloading has to cope with its absence.
static_assert(offsetof(struct obs_source_info, unversioned_id) + sizeof(const char *) == PLAYLIST_SOURCE_INFO_SIZE,
	      "obs_source_info up to unversioned_id must keep the layout of libobs API 26.1");

static obs_module_t *module_pointer;
static lookup_t *module_lookup;

const char *module_text(const char *key)
{
	// Preset to the key because a failed lookup leaves the output untouched.
	const char *text = key;
	text_lookup_getstr(module_lookup, key, &text);
	return text;
}

const char *playlist_source_get_name(void *)
{
	return module_text("VLCSource");
}

/* Statically filled; nothing writes it at run time. Slots not named stay empty. */
static const struct obs_source_info playlist_source_info = {
    .id = "vlc_source_corvale",
    .type = OBS_SOURCE_TYPE_INPUT,
    .output_flags =
	OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE | OBS_SOURCE_CONTROLLABLE_MEDIA,
    .get_name = playlist_source_get_name,
    .create = playlist_source_create,
    .destroy = playlist_source_destroy,
    .get_defaults = playlist_source_defaults,
    .get_properties = playlist_source_properties,
    .update = playlist_source_update,
    .activate = playlist_source_activate,
    .deactivate = playlist_source_deactivate,
    .video_tick = playlist_source_video_tick,
    .save = playlist_source_save,
    .icon_type = OBS_ICON_TYPE_MEDIA,
    .media_play_pause = playlist_source_play_pause,
    .media_restart = playlist_source_restart,
    .media_stop = playlist_source_stop,
    .media_next = playlist_source_next,
    .media_previous = playlist_source_previous,
    .media_get_duration = playlist_source_get_duration,
    .media_get_time = playlist_source_get_time,
    .media_set_time = playlist_source_set_time,
    .media_get_state = playlist_source_get_state,
    .version = 0,
};
// The flags combine as 0x5 (async video), 0x2 (audio), 0x80 (do not duplicate) and 0x2000
// (controllable media), giving 0x2087.
static_assert((OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE |
	       OBS_SOURCE_CONTROLLABLE_MEDIA) == 0x2087,
	      "output flags");

MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module)
{
	module_pointer = module;
}

MODULE_EXPORT uint32_t obs_module_ver(void)
{
	// Major version in the top byte, minor in the next, patch in the low 16 bits: 0x1A is 26, then
	// 1 and 1.
	return 0x1A010001; /* libobs API 26.1.1 */
}

MODULE_EXPORT void obs_module_set_locale(const char *locale)
{
	// A language change calls this again, so the previous table is released before its pointer is
	// overwritten.
	if (module_lookup)
		text_lookup_destroy(module_lookup);
	module_lookup = obs_module_load_locale(module_pointer, "en-US", locale);
}

MODULE_EXPORT void obs_module_free_locale(void)
{
	text_lookup_destroy(module_lookup);
	// Cleared so that a later obs_module_set_locale does not destroy the same table twice.
	module_lookup = nullptr;
}

MODULE_EXPORT bool obs_module_get_string(const char *key, const char **out)
{
	return text_lookup_getstr(module_lookup, key, out);
}

MODULE_EXPORT const char *obs_module_description(void)
{
	return "VLC playlist source corvale";
}

MODULE_EXPORT bool obs_module_load(void)
{
	libvlc_module = open_installed_libvlc();
	if (!libvlc_module) {
		blog(LOG_INFO, "Couldn't find VLC installation, VLC video source disabled");
		// Success even without libVLC: the module stays loaded but offers no source.
		return true;
	}
	if (load_libvlc_functions()) {
		blog(LOG_INFO, "VLC found, VLC video source enabled");
		// The explicit size tells the host to read just the first 384 bytes, even if the headers
		// used for the build define a longer structure.
		obs_register_source_s(&playlist_source_info, PLAYLIST_SOURCE_INFO_SIZE);
	}
	return true;
}

/* How long the unload waits for sources' sessions that libVLC still stops. */
constexpr uint32_t session_wait_ms = 5000;

MODULE_EXPORT void obs_module_unload(void)
{
	if (!playlist_sessions_wait(session_wait_ms)) {
		/* Freeing the instance under a player that still runs would crash inside libVLC. */
		blog(LOG_WARNING,
		     "[vlc-video-corvale] libVLC did not stop every player within %u ms; "
		     "its instance is left to the process's exit",
		     session_wait_ms);
		/* The callback lives in this module, which the host may unmap; the unset waits only for
		 * a call under way, and the callback never waits. */
		if (libvlc_instance)
			log_capture_stop(libvlc_instance);
		libvlc_instance = nullptr;
		libvlc_module = nullptr;
		return;
	}
	/* Cleared, not only released: a host that loads the module again in the same process (the
	 * tests' in-process host does, once per test) would otherwise create its players on the
	 * freed instance and crash inside libvlc_media_player_new. */
	if (libvlc_instance) {
		log_capture_stop(libvlc_instance);
		vlc.libvlc_release(libvlc_instance);
	}
	libvlc_instance = nullptr;
	if (libvlc_module)
		os_dlclose(libvlc_module);
	libvlc_module = nullptr;
}
