#include "settings_target.h"

#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "fakevlc.h"
#include "source/context.h"
#include "source/playlist.h"
#include "source/settings.h"

SettingsTarget::SettingsTarget()
{
	source_ = obs_source_create("vlc_source_corvale", "fuzz", nullptr, nullptr);
	ctx_ = source_ ? obs_obj_get_data(source_) : nullptr;
}

SettingsTarget::~SettingsTarget()
{
	obs_source_release(source_);
	obs_wait_for_destroy_queue();
}

/* What a media's options may be: the three the module adds, with integers only. */
static bool options_are_safe(const char *options)
{
	static const std::regex allowed(R"(:(network-caching|audio-track|sub-track)=-?[0-9]+)");
	std::istringstream lines(options ? options : "");
	for (std::string line; std::getline(lines, line);)
		if (!std::regex_match(line, allowed))
			return false;
	return true;
}

std::string SettingsTarget::check(obs_data_t *settings)
{
	auto *ctx = static_cast<playlist_source *>(ctx_);
	std::ostringstream fault;

	for (size_t i = 0; i < ctx->entries.num; i++) {
		const playlist_entry &e = ctx->entries.array[i];
		if (!e.path || !*e.path || !e.media) {
			fault << "entry " << i << " without a path or media";
			return fault.str();
		}
		if (!options_are_safe(fakevlc_media_options(e.media))) {
			fault << "entry " << i << " (" << e.path
			      << ") has options beyond the module's own: " << fakevlc_media_options(e.media);
			return fault.str();
		}
	}

	libvlc_media_list_t *list = fakevlc_list_of(ctx->media_list_player);
	size_t listed = list ? fakevlc_list_count(list) : 0;
	if (listed != ctx->entries.num) {
		fault << "the list player has " << listed << " items for " << ctx->entries.num << " entries";
		return fault.str();
	}
	for (size_t i = 0; i < listed; i++)
		if (fakevlc_list_item(list, i) != ctx->entries.array[i].media) {
			fault << "list item " << i << " is not the entry's media";
			return fault.str();
		}

	int mode = fakevlc_playback_mode(ctx->media_list_player);
	int wanted = obs_data_get_bool(settings, "loop") ? libvlc_playback_mode_loop : libvlc_playback_mode_default;
	if (mode != wanted) {
		fault << "playback mode " << mode << " for loop " << obs_data_get_bool(settings, "loop");
		return fault.str();
	}
	if (ctx->behavior > BEHAVIOR_ALWAYS_PLAY)
		return "behavior out of range";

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

	playlist_source_update(ctx_, settings);
	std::string fault = check(settings);
	obs_data_release(settings);
	/* The fake keeps every call: without this, a long run grows without bound. */
	fakevlc_clear_log();
	return fault;
}
