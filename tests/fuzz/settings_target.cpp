// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings_target.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fakevlc.h"
#include "source/worker/worker.h"
#include "source/worker/context.h"
#include "source/settings.h"
#include "source/settings.h"

SettingsTarget::SettingsTarget()
{
	source_ = obs_source_create("vlc_source_corvale", "fuzz", nullptr, nullptr);
	ctx_ = source_ ? obs_obj_get_data(source_) : nullptr;
	/* The host applies the source's first settings on its video thread, later on a loaded
	 * machine: an input's update must not run alongside it or be undone by it. */
	if (source_)
		wait_for_host_update();
}

SettingsTarget::~SettingsTarget()
{
	obs_source_release(source_);
	wait_for_destroy();
}

/* What a media's options may be: the three the module adds with integers only, and the
 * subtitle switch. */
static bool options_are_safe(const char *options)
{
	static const std::regex allowed(R"(:(network-caching|audio-track|sub-track)=-?[0-9]+|:(no-)?spu)");
	std::istringstream lines(options ? options : "");
	for (std::string line; std::getline(lines, line);)
		if (!std::regex_match(line, allowed))
			return false;
	return true;
}

/* The value of the last `name=` option, the one libVLC applies. */
static std::optional<long long> last_option(const char *options, const std::string &name)
{
	std::optional<long long> value;
	std::istringstream lines(options ? options : "");
	// `rfind` at position 0 tests for a prefix, and the 2 skips the colon and the equals sign.
	// `stoll` throws without digits, so `check()` calls this only after `options_are_safe()`
	// passed.
	for (std::string line; std::getline(lines, line);)
		if (line.rfind(":" + name + "=", 0) == 0)
			value = std::stoll(line.substr(name.size() + 2));
	return value;
}

/* Whether the last subtitle switch among the options turns them on. */
static bool subtitles_on(const char *options)
{
	bool on = false;
	std::istringstream lines(options ? options : "");
	for (std::string line; std::getline(lines, line);)
		if (line == ":spu" || line == ":no-spu")
			on = line == ":spu";
	return on;
}

static bool same_ignoring_case(const std::string &a, const char *b)
{
	// The four-iterator form also compares lengths, so a mere prefix is not equal. `tolower` is
	// undefined for negative values, hence the casts.
	return std::equal(a.begin(), a.end(), b, b + strlen(b), [](char x, char y) {
		return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
	});
}

/* What the settings ask for, read independently of the module's update. */
struct wanted_settings {
	playback_behavior behavior = BEHAVIOR_STOP_RESTART;
	// These have no initialisers; `read_wanted()` sets each before returning.
	bool loop, play_and_pause, shuffle, subtitle_enable;
	int network_caching, audio_track, sub_track;
	/* The playlist's non-empty items in order; folders expand to their media files. */
	std::vector<std::string> items;
	bool has_folder = false;
};

static wanted_settings read_wanted(obs_data_t *settings)
{
	wanted_settings w;
	std::string behavior = obs_data_get_string(settings, "playback_behavior");
	/* An unknown text falls back to the first value. */
	if (same_ignoring_case(behavior, "pause_unpause"))
		w.behavior = BEHAVIOR_PAUSE_UNPAUSE;
	else if (same_ignoring_case(behavior, "always_play"))
		w.behavior = BEHAVIOR_ALWAYS_PLAY;
	w.loop = obs_data_get_bool(settings, "loop");
	w.play_and_pause = obs_data_get_bool(settings, "playandpause");
	w.shuffle = obs_data_get_bool(settings, "shuffle");
	w.subtitle_enable = obs_data_get_bool(settings, "subtitle_enable");
	/* Settings are 64-bit; libVLC gets 32-bit integers, tracks counted from 0. */
	w.network_caching = (int)obs_data_get_int(settings, "network_caching");
	w.audio_track = (int)((unsigned)obs_data_get_int(settings, "track") - 1u);
	w.sub_track = (int)((unsigned)obs_data_get_int(settings, "subtitle") - 1u);

	obs_data_array_t *playlist = obs_data_get_array(settings, "playlist");
	for (size_t i = 0; i < obs_data_array_count(playlist); i++) {
		obs_data_t *item = obs_data_array_item(playlist, i);
		const char *text = obs_data_get_string(item, "value");
		/* An entry the host's list hides plays not at all; only a boolean hides it. */
		obs_data_item_t *hidden = obs_data_item_byname(item, "hidden");
		const bool skipped =
		    hidden && obs_data_item_gettype(hidden) == OBS_DATA_BOOLEAN && obs_data_item_get_bool(hidden);
		obs_data_item_release(&hidden);
		if (text && *text && !skipped) {
			std::error_code error;
			if (std::filesystem::is_directory(text, error))
				w.has_folder = true;
			else
				w.items.push_back(text);
		}
		obs_data_release(item);
	}
	obs_data_array_release(playlist);
	return w;
}

std::string SettingsTarget::check(obs_data_t *settings, size_t plays)
{
	auto *ctx = static_cast<playlist_source *>(ctx_);
	std::ostringstream fault;
	wanted_settings w = read_wanted(settings);

	if (ctx->w.behavior != w.behavior) {
		fault << "behavior " << ctx->w.behavior << " for \""
		      << obs_data_get_string(settings, "playback_behavior") << "\"";
		return fault.str();
	}
	if (ctx->w.loop != w.loop || ctx->w.play_and_pause != w.play_and_pause)
		return "loop or play-and-pause not as set";

	std::vector<std::string> paths;
	for (size_t i = 0; i < ctx->w.entries.num; i++) {
		const playlist_entry &e = ctx->w.entries.array[i];
		if (!e.path || !*e.path || !e.media) {
			fault << "entry " << i << " without a path or media";
			return fault.str();
		}
		paths.push_back(e.path);
		const char *options = fakevlc_media_options(e.media);
		if (!options_are_safe(options)) {
			fault << "entry " << i << " (" << e.path
			      << ") has options beyond the module's own: " << options;
			return fault.str();
		}
		/* Options a reused media got from an earlier update stay; the last of each counts. */
		bool url = strstr(e.path, "://") != nullptr;
		std::optional<long long> caching = last_option(options, "network-caching");
		std::optional<long long> audio = last_option(options, "audio-track");
		std::optional<long long> sub = last_option(options, "sub-track");
		if (url ? caching != w.network_caching : caching.has_value()) {
			fault << "entry " << i << " (" << e.path << ") network caching " << caching.value_or(-1)
			      << " for " << (url ? std::to_string(w.network_caching) : "none (not a URL)");
			return fault.str();
		}
		if (audio != w.audio_track || (w.subtitle_enable && sub != w.sub_track) ||
		    subtitles_on(options) != w.subtitle_enable) {
			fault << "entry " << i << " tracks: " << options;
			return fault.str();
		}
	}

	/* The items in their order (any order under shuffle); folders add their files anywhere. */
	std::vector<std::string> items = w.items;
	bool in_order;
	if (w.shuffle) {
		std::sort(items.begin(), items.end());
		std::sort(paths.begin(), paths.end());
		in_order = w.has_folder ? std::includes(paths.begin(), paths.end(), items.begin(), items.end())
					: paths == items;
	} else if (w.has_folder) {
		auto next = paths.begin();
		in_order = std::all_of(items.begin(), items.end(), [&](const std::string &item) {
			next = std::find(next, paths.end(), item);
			if (next == paths.end())
				return false;
			++next;
			return true;
		});
	} else {
		in_order = paths == items;
	}
	if (!in_order) {
		fault << ctx->w.entries.num << " entries do not hold the " << items.size() << " items as listed";
		return fault.str();
	}

	/* The source is never shown here: only "always play" starts a list that has entries, at its
	 * first entry, with that entry's own media; otherwise the walk stands before the first. */
	const bool started = ctx->w.entries.num && w.behavior == BEHAVIOR_ALWAYS_PLAY;
	size_t wanted_plays = started ? 1 : 0;
	if (plays != wanted_plays) {
		fault << plays << " starts of the player for " << wanted_plays;
		return fault.str();
	}
	if (ctx->w.walk.entry != (started ? 0 : -1) || !ctx->w.walk.nest.empty()) {
		fault << "the walk at entry " << ctx->w.walk.entry << " (" << ctx->w.walk.nest.size()
		      << " levels down) after " << (started ? "a start" : "no start");
		return fault.str();
	}
	const int state = fakevlc_play_state(player_at_hand(ctx).player);
	if (started) {
		if (state != libvlc_Playing ||
		    fakevlc_player_media(player_at_hand(ctx).player) != ctx->w.entries.array[0].media) {
			fault << "the player (state " << state << ") does not play the first entry's media";
			return fault.str();
		}
	} else if (state == libvlc_Playing || state == libvlc_Paused) {
		fault << "the player left in state " << state << " without a start";
		return fault.str();
	}

	obs_properties_t *props = playlist_source_properties(ctx);
	for (const char *key : {"loop", "shuffle", "playandpause", "playback_behavior", "playlist", "network_caching",
				"track", "subtitle_enable", "subtitle"})
		if (!obs_properties_get(props, key)) {
			fault << "properties without \"" << key << "\"";
			break;
		}
	obs_properties_destroy(props);
	return fault.str();
}

std::string SettingsTarget::run(const uint8_t *data, size_t size)
{
	if (!ctx_)
		return "no source";
	std::string text(reinterpret_cast<const char *>(data), size);
	obs_data_t *settings = obs_data_create_from_json(text.c_str());
	if (!settings)
		settings = obs_data_create();
	playlist_source_defaults(settings);

	size_t plays = fakevlc_calls("libvlc_media_player_play");
	playlist_source_update(ctx_, settings);
	worker_wait_idle(static_cast<playlist_source *>(ctx_));
	std::string fault = check(settings, fakevlc_calls("libvlc_media_player_play") - plays);
	obs_data_release(settings);
	/* The fake keeps every call: without this, a long run grows without bound. */
	fakevlc_clear_log();
	return fault;
}
