// SPDX-License-Identifier: GPL-2.0-or-later
/* The installed layout is the one the host searches: install into a scratch root and let libobs
 * find the module on its own, as the host application does for per-user plug-ins; the host then
 * shows the source, its dialog and its hotkeys in its own language from the installed files. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "locale_file.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

/* `cmake --install` of the build into a scratch root; the plug-in folder inside it. */
std::string install_per_user(const std::string &name)
{
	std::string root = scratch_dir(name);
	std::string command = "DESTDIR='" + root + "' cmake --install '" CORVALE_BUILD_DIR "' >/dev/null";
	EXPECT_EQ(std::system(command.c_str()), 0);
	return root + CORVALE_PLUGIN_DIR;
}

void load_installed(const std::string &plugins)
{
	obs_add_module_path((plugins + "/%module%/bin/64bit").c_str(), (plugins + "/%module%/data").c_str());
	obs_load_all_modules();
	obs_post_load_modules();
}

std::string bytes_of(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Install, HostFindsTheInstalledModuleInThePerUserLayoutWithEveryDataFile)
{
	std::string plugins = install_per_user("install");
	ASSERT_TRUE(fs::exists(plugins + "/vlc-video-corvale/bin/64bit/vlc-video-corvale.so"));

	/* Whatever data/ holds (every translation), installed as it is. */
	fs::path data = fs::path(CORVALE_DATA_PATH);
	size_t files = 0;
	for (auto &entry : fs::recursive_directory_iterator(data)) {
		if (!entry.is_regular_file())
			continue;
		files++;
		fs::path installed = fs::path(plugins) / "vlc-video-corvale/data" / fs::relative(entry.path(), data);
		if (!fs::exists(installed))
			ADD_FAILURE() << "not installed: " << installed;
		else if (bytes_of(installed) != bytes_of(entry.path()))
			ADD_FAILURE() << "installed otherwise: " << installed;
	}
	EXPECT_GT(files, 1u) << "en-US and its translations";

	HostOptions options;
	options.module = HostOptions::Module::none;
	TestHost host(options);
	load_installed(plugins);
	EXPECT_TRUE(host.type_registered());
	EXPECT_STREQ(obs_source_get_display_name("vlc_source_corvale"), "VLC Playlist (corvale)")
	    << "the locale comes from the installed data folder";
}

/* Where the host shows each text: the settings' labels, the behaviour list's items, the hotkeys. */
struct shown_text {
	const char *where; /* a property, "hotkey:<name>", or "list:<index>" of playback_behavior */
	const char *key;
};
const shown_text shown[] = {
    {"loop", "LoopPlaylist"},
    {"shuffle", "shuffle"},
    {"playandpause", "playandpause"},
    {"playback_behavior", "PlaybackBehavior"},
    {"list:0", "PlaybackBehavior.StopRestart"},
    {"list:1", "PlaybackBehavior.PauseUnpause"},
    {"list:2", "PlaybackBehavior.AlwaysPlay"},
    {"playlist", "Playlist"},
    {"network_caching", "NetworkCaching"},
    {"track", "AudioTrack"},
    {"subtitle_enable", "SubtitleEnable"},
    {"subtitle", "SubtitleTrack"},
    {"hotkey:VLCSource.PlayPause", "PlayPause"},
    {"hotkey:VLCSource.Restart", "Restart"},
    {"hotkey:VLCSource.Stop", "Stop"},
    {"hotkey:VLCSource.PlaylistNext", "PlaylistNext"},
    {"hotkey:VLCSource.PlaylistPrev", "PlaylistPrev"},
};

std::string hotkey_description(const std::string &name)
{
	struct search {
		std::string name, description = "(no such hotkey)";
	} s{name};
	obs_enum_hotkeys(
	    [](void *data, obs_hotkey_id, obs_hotkey_t *key) {
		    auto *s = static_cast<search *>(data);
		    if (s->name == obs_hotkey_get_name(key)) {
			    s->description = obs_hotkey_get_description(key);
			    return false;
		    }
		    return true;
	    },
	    &s);
	return s.description;
}

std::string text_shown(obs_properties_t *props, const std::string &where)
{
	if (where.rfind("hotkey:", 0) == 0)
		return hotkey_description(where.substr(7));
	if (where.rfind("list:", 0) == 0) {
		obs_property_t *list = obs_properties_get(props, "playback_behavior");
		const char *name = list ? obs_property_list_item_name(list, std::stoul(where.substr(5))) : nullptr;
		return name ? name : "(no such item)";
	}
	obs_property_t *p = obs_properties_get(props, where.c_str());
	const char *description = p ? obs_property_description(p) : nullptr;
	return description ? description : "(no such property)";
}

struct language_case {
	const char *host_locale;
	const char *file;       /* the installed locale file the texts come from */
	const char *loop_label; /* one text written out, so a file of the wrong language fails */
};

void PrintTo(const language_case &c, std::ostream *out)
{
	*out << c.host_locale;
}

class InstalledLanguage : public testing::TestWithParam<language_case> {};

TEST_P(InstalledLanguage, HostShowsTheLabelsAndHotkeysOfItsLocale)
{
	const language_case &c = GetParam();
	std::string plugins = install_per_user("language");

	HostOptions options;
	options.module = HostOptions::Module::none;
	TestHost host(options);
	ASSERT_TRUE(host.started());
	/* As the host application starts in the user's language: before its modules load. */
	obs_set_locale(c.host_locale);
	load_installed(plugins);
	ASSERT_TRUE(host.type_registered()) << "needs the real libVLC";

	locale_file texts = read_locale_file(fs::path(plugins) / "vlc-video-corvale/data/locale" / c.file);
	ASSERT_TRUE(texts.faults.empty()) << texts.faults.front();
	ASSERT_EQ(texts.texts["LoopPlaylist"], c.loop_label);

	OBSSourceAutoRelease source = host.create_source();
	ASSERT_TRUE(source);
	EXPECT_EQ(std::string(obs_source_get_display_name("vlc_source_corvale")), texts.texts["VLCSource"]);
	obs_properties_t *props = obs_source_properties(source);
	ASSERT_NE(props, nullptr);
	for (const shown_text &s : shown)
		EXPECT_EQ(text_shown(props, s.where), texts.texts[s.key]) << s.where << " (" << s.key << ")";
	obs_properties_destroy(props);
}

INSTANTIATE_TEST_SUITE_P(Locales, InstalledLanguage,
			 testing::Values(language_case{"de-DE", "de-DE.ini", "Wiedergabeliste wiederholen"},
					 language_case{"xx-XX", "en-US.ini", "Loop playlist"}),
			 [](const testing::TestParamInfo<language_case> &info) {
				 return std::string(info.param.host_locale[0] == 'x' ? "Unknown" : "German");
			 });

} // namespace
