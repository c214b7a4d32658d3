// SPDX-License-Identifier: GPL-2.0-or-later
/* The settings of the now-playing file and of the fresh shuffle: defaults that keep the source as
 * it was, their controls as the host builds the dialog, and their texts in every language. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "fake_host.h"
#include "tests/frame/locale_file.h"
#include "source/now_playing/now_playing_format.h"
#include "source/settings.h"

namespace fs = std::filesystem;

namespace {

TEST(NowPlayingSettings, DefaultsKeepTheSourceAsItWas)
{
	TestHost host(fake_in_process());
	OBSDataAutoRelease settings = obs_data_create();
	playlist_source_defaults(settings);
	EXPECT_STREQ(obs_data_get_string(settings, "now_playing_file"), "") << "no file unless one is chosen";
	EXPECT_STREQ(obs_data_get_string(settings, "now_playing_format"), "{artist} - {title}");
	EXPECT_STREQ(obs_data_get_string(settings, "now_playing_format"), now_playing_default_format);
	EXPECT_FALSE(obs_data_get_bool(settings, "refresh_on_restart"));
	struct Typed {
		const char *key;
		obs_data_type type;
	} typed[] = {
	    {"now_playing_file", OBS_DATA_STRING},
	    {"now_playing_format", OBS_DATA_STRING},
	    {"refresh_on_restart", OBS_DATA_BOOLEAN},
	};
	for (auto &t : typed) {
		obs_data_item_t *item = obs_data_item_byname(settings, t.key);
		ASSERT_NE(item, nullptr) << t.key;
		EXPECT_EQ(obs_data_item_gettype(item), t.type) << t.key;
		obs_data_item_release(&item);
	}
}

/* As the host builds the dialog: the module loaded from its file, with its locale. */
TEST(NowPlayingSettings, ControlsWithTheirTextsAndKinds)
{
	HostOptions options;
	options.libvlc = FAKEVLC_PATH;
	TestHost host(options);
	ASSERT_TRUE(host.type_registered());
	obs_module_t *module = obs_get_module("vlc-video-corvale");
	ASSERT_NE(module, nullptr);
	auto locale_text = [&](const char *key) {
		const char *text = nullptr;
		EXPECT_TRUE(obs_module_get_locale_string(module, key, &text)) << key << " has a locale text";
		return std::string(text ? text : key);
	};
	struct HostProperties {
		obs_properties_t *props = obs_get_source_properties("vlc_source_corvale");
		~HostProperties() { obs_properties_destroy(props); }
		obs_property_t *get(const char *name) const { return obs_properties_get(props, name); }
	} p;
	ASSERT_NE(p.props, nullptr);

	obs_property_t *refresh = p.get("refresh_on_restart");
	ASSERT_NE(refresh, nullptr);
	EXPECT_EQ(obs_property_get_type(refresh), OBS_PROPERTY_BOOL);
	EXPECT_EQ(obs_property_description(refresh), locale_text("RefreshOnRestart"));

	obs_property_t *file = p.get("now_playing_file");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(obs_property_get_type(file), OBS_PROPERTY_PATH);
	EXPECT_EQ(obs_property_path_type(file), OBS_PATH_FILE_SAVE);
	EXPECT_EQ(obs_property_description(file), locale_text("NowPlayingFile"));
	EXPECT_EQ(obs_property_long_description(file), locale_text("NowPlayingFile.Description"));

	obs_property_t *format = p.get("now_playing_format");
	ASSERT_NE(format, nullptr);
	EXPECT_EQ(obs_property_get_type(format), OBS_PROPERTY_TEXT);
	EXPECT_EQ(obs_property_text_type(format), OBS_TEXT_DEFAULT) << "one line";
	EXPECT_EQ(obs_property_description(format), locale_text("NowPlayingFormat"));
	EXPECT_EQ(obs_property_long_description(format), locale_text("NowPlayingFormat.Description"));

	/* The hotkey's text, for the lead's registration of VLCSource.Shuffle. */
	EXPECT_EQ(locale_text("ShufflePlaylist"), "Shuffle playlist");
}

/* The format's tooltip is the only place the dialog names the fields: every language lists all
 * of them, as the formatter spells them, and the braces' escape. */
TEST(NowPlayingSettings, EveryLanguageListsEveryField)
{
	const fs::path locale_dir = fs::path(CORVALE_DATA_PATH) / "locale";
	size_t files = 0;
	for (auto &entry : fs::directory_iterator(locale_dir)) {
		if (entry.path().extension() != ".ini")
			continue;
		files++;
		SCOPED_TRACE(entry.path().filename().string());
		locale_file file = read_locale_file(entry.path());
		std::string description = file.texts["NowPlayingFormat.Description"];
		for (const char *field :
		     {"{title}", "{artist}", "{album}", "{now_playing}", "{file}", "{index}", "{count}", "{{", "}}"})
			EXPECT_NE(description.find(field), std::string::npos) << field;
		/* Its example is the default format, written as the user types it. */
		EXPECT_NE(description.find(now_playing_default_format), std::string::npos);
	}
	EXPECT_EQ(files, 13u);
}

/* The host looks keys up without regard to letter case: a hotkey text under "Shuffle" would
 * replace the shuffle checkbox's "shuffle". */
TEST(NowPlayingSettings, NoTwoKeysDifferOnlyInCase)
{
	const fs::path locale_dir = fs::path(CORVALE_DATA_PATH) / "locale";
	for (auto &entry : fs::directory_iterator(locale_dir)) {
		if (entry.path().extension() != ".ini")
			continue;
		SCOPED_TRACE(entry.path().filename().string());
		std::map<std::string, std::string> folded;
		for (auto &[key, text] : read_locale_file(entry.path()).texts) {
			std::string lower = key;
			std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
			auto [at, added] = folded.emplace(lower, key);
			EXPECT_TRUE(added) << key << " and " << at->second;
		}
	}
}

} // namespace
