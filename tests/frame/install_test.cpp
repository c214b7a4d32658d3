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

/* The plug-in folder an install by a user with this HOME goes to: the configured one, else the
 * user's own, as the install finds it when it runs. */
std::string plugin_dir_for(const std::string &home)
{
	std::string configured = CORVALE_PLUGIN_DIR;
	return configured.empty() ? home + "/.config/obs-studio/plugins" : configured;
}

/* `cmake --install` of the build into a scratch root; the plug-in folder inside it. */
std::string install_per_user(const std::string &name)
{
	std::string root = scratch_dir(name);
	const char *home = getenv("HOME");
	std::string command = "DESTDIR='" + root + "' cmake --install '" CORVALE_BUILD_DIR "' >/dev/null";
	EXPECT_EQ(std::system(command.c_str()), 0);
	return root + plugin_dir_for(home ? home : "");
}

/* Every module file below `root`. */
std::vector<std::string> modules_below(const std::string &root)
{
	std::vector<std::string> found;
	for (auto &entry : fs::recursive_directory_iterator(root))
		if (entry.is_regular_file() && entry.path().filename() == "vlc-video-corvale.so")
			found.push_back(entry.path().string());
	return found;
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

/* A tree configured by one user (in the default per-user layout) and installed by another: the
 * module goes to the installing user's folder, found when the install runs, and nowhere else;
 * without a HOME the install says so instead of writing below "/". The tree is a scratch one of
 * the module alone, configured here with the first user's HOME. */
TEST(Install, PerUserFolderIsThatOfWhoeverInstalls)
{
	std::string root = scratch_dir("install-other-user");
	std::string source = fs::path(CORVALE_DATA_PATH).parent_path().parent_path().string();
	std::string tree = root + "/build", configurer = root + "/home/configurer",
		    installer = root + "/home/installer";
	fs::create_directories(configurer);
	fs::create_directories(installer);
	ASSERT_EQ(std::system(("HOME='" + configurer + "' cmake -S '" + source + "' -B '" + tree +
			       "' -DCORVALE_BUILD_TESTS=OFF -DCORVALE_BUILD_BENCH=OFF -DCORVALE_BUILD_PLAYER=OFF "
			       ">'" +
			       root + "/configure.log' 2>&1 && cmake --build '" + tree +
			       "' --target vlc-video-corvale -j2 >'" + root + "/build.log' 2>&1")
				  .c_str()),
		  0)
	    << "see " << root << "/configure.log and build.log";
	auto install = [&](const std::string &env) {
		return std::system((env + " cmake --install '" + tree + "' >/dev/null 2>&1").c_str());
	};
	const std::string module = "/.config/obs-studio/plugins/vlc-video-corvale/bin/64bit/vlc-video-corvale.so";

	ASSERT_EQ(install("HOME='" + installer + "'"), 0);
	EXPECT_EQ(modules_below(root + "/home"), std::vector<std::string>{installer + module})
	    << "into the installing user's folder, not the configuring user's";
	std::string plugins = installer + "/.config/obs-studio/plugins";
	EXPECT_TRUE(fs::exists(plugins + "/vlc-video-corvale/data/locale/en-US.ini"));

	/* Staged below DESTDIR for a third user: that user's folder under it. */
	std::string stage = root + "/stage";
	ASSERT_EQ(install("HOME=/home/third DESTDIR='" + stage + "'"), 0);
	EXPECT_EQ(modules_below(stage), std::vector<std::string>{stage + "/home/third" + module});

	std::string bare = root + "/no-home";
	EXPECT_NE(install("env -u HOME DESTDIR='" + bare + "'"), 0);
	EXPECT_FALSE(fs::exists(bare + "/.config")) << "nothing below the root of the file system";

	HostOptions options;
	options.module = HostOptions::Module::none;
	TestHost host(options);
	load_installed(plugins);
	EXPECT_TRUE(host.type_registered()) << "the host finds it in that user's folder";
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
