// SPDX-License-Identifier: GPL-2.0-or-later
/* Settings defaults and the properties dialog, in process (locale loaded) with the fake libVLC. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "index_list_order.h"
#include "fakevlc.h"
#include "fake_host.h"
#include "source/worker/worker.h"
#include "source/settings.h"
#include "source/settings.h"

namespace {

// Checks what a playlist source offers to its user: default settings, the dialog's controls, the
// file filter and the folder the file dialog starts in. Most tests call the module's functions
// directly with a source's context or null; the one on controls loads the module from its file and
// asks the host for the properties instead. Settings go in through playlist_source_update(), and
// default_path_of() then builds a new dialog, so it shows the entries the context holds at that
// moment. The last test runs these two steps on separate threads.
struct Properties {
	obs_properties_t *props;
	explicit Properties(void *ctx) : props(playlist_source_properties(ctx)) {}
	~Properties() { obs_properties_destroy(props); }
	obs_property_t *get(const char *name) const { return obs_properties_get(props, name); }
};

std::string default_path_of(void *ctx)
{
	Properties p(ctx);
	const char *path = obs_property_editable_list_default_path(p.get("playlist"));
	// The text belongs to the property, so it is copied into the result before p destroys the
	// dialog. "(none)" stands for null and keeps it distinct from an empty path.
	return path ? path : "(none)";
}

TEST(PlaylistSettings, DefaultsOnAnEmptySettingsObject)
{
	TestHost host(fake_in_process());
	OBSDataAutoRelease settings = obs_data_create();
	playlist_source_defaults(settings);
	EXPECT_TRUE(obs_data_get_bool(settings, "loop"));
	EXPECT_FALSE(obs_data_get_bool(settings, "shuffle"));
	EXPECT_FALSE(obs_data_get_bool(settings, "playandpause"));
	EXPECT_STREQ(obs_data_get_string(settings, "playback_behavior"), "stop_restart");
	EXPECT_EQ(obs_data_get_int(settings, "network_caching"), 400);
	EXPECT_EQ(obs_data_get_int(settings, "track"), 1);
	EXPECT_FALSE(obs_data_get_bool(settings, "subtitle_enable"));
	EXPECT_EQ(obs_data_get_int(settings, "subtitle"), 1);
	EXPECT_FALSE(obs_data_get_bool(settings, "resume"));
	EXPECT_FALSE(obs_data_get_bool(settings, "keep_playing_on_edit")) << "stored scenes start over as before";
	EXPECT_FALSE(obs_data_get_bool(settings, "seamless_changes")) << "stored scenes change items as before";
	/* Defaults of the right types: a boolean read as a number would be 0 here. */
	for (const char *key : {"loop", "shuffle", "playandpause", "subtitle_enable", "resume", "keep_playing_on_edit",
				"seamless_changes"}) {
		obs_data_item_t *item = obs_data_item_byname(settings, key);
		ASSERT_NE(item, nullptr) << key;
		EXPECT_EQ(obs_data_item_gettype(item), OBS_DATA_BOOLEAN) << key;
		obs_data_item_release(&item);
	}
	obs_data_item_t *playlist = obs_data_item_byname(settings, "playlist");
	EXPECT_EQ(playlist, nullptr) << "no default playlist";
	obs_data_item_release(&playlist);
}

/* What the worker is handed: the switch as stored, and off for a scene stored without it. */
TEST(PlaylistSettings, KeepPlayingOnEditReachesTheUpdate)
{
	TestHost host(fake_in_process());
	struct Case {
		const char *what;
		int stored; /* -1: not stored */
		bool expected;
	} cases[] = {
	    {"a scene stored before the switch", -1, false},
	    {"switched off", 0, false},
	    {"switched on", 1, true},
	};
	for (auto &c : cases) {
		OBSDataAutoRelease settings = obs_data_create();
		playlist_source_defaults(settings);
		if (c.stored >= 0)
			obs_data_set_bool(settings, "keep_playing_on_edit", c.stored != 0);
		update_request request;
		request.keep_playing_on_edit = !c.expected;
		playlist_read_settings(settings, &request);
		EXPECT_EQ(request.keep_playing_on_edit, c.expected) << c.what;
	}
}

/* As the host builds the dialog: the module loaded from its file, with its locale, no context. */
TEST(PlaylistSettings, ControlsInDialogOrderWithLabelsAndLimits)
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
	struct Control {
		const char *name;
		obs_property_type type;
		const char *label;
		int min, max, step;
	} expected[] = {
	    {"loop", OBS_PROPERTY_BOOL, "LoopPlaylist"},
	    {"shuffle", OBS_PROPERTY_BOOL, "shuffle"},
	    {"playandpause", OBS_PROPERTY_BOOL, "playandpause"},
	    {"playback_behavior", OBS_PROPERTY_LIST, "PlaybackBehavior"},
	    {"playlist", OBS_PROPERTY_EDITABLE_LIST, "Playlist"},
	    {"refresh_on_restart", OBS_PROPERTY_BOOL, "RefreshOnRestart"},
	    {"resume", OBS_PROPERTY_BOOL, "Resume"},
	    {"keep_playing_on_edit", OBS_PROPERTY_BOOL, "KeepPlayingOnEdit"},
	    {"seamless_changes", OBS_PROPERTY_BOOL, "SeamlessChanges"},
	    {"now_playing_file", OBS_PROPERTY_PATH, "NowPlayingFile"},
	    {"now_playing_format", OBS_PROPERTY_TEXT, "NowPlayingFormat"},
	    {"network_caching", OBS_PROPERTY_INT, "NetworkCaching", 100, 60000, 10},
	    {"track", OBS_PROPERTY_INT, "AudioTrack", 1, 10, 1},
	    {"subtitle_enable", OBS_PROPERTY_BOOL, "SubtitleEnable"},
	    {"subtitle", OBS_PROPERTY_INT, "SubtitleTrack", 1, 10, 1},
	};
	struct HostProperties {
		obs_properties_t *props = obs_get_source_properties("vlc_source_corvale");
		~HostProperties() { obs_properties_destroy(props); }
		obs_property_t *get(const char *name) const { return obs_properties_get(props, name); }
	} p;
	ASSERT_NE(p.props, nullptr);
	EXPECT_EQ(obs_properties_get_flags(p.props), (uint32_t)OBS_PROPERTIES_DEFER_UPDATE);
	obs_property_t *property = obs_properties_first(p.props);
	for (auto &c : expected) {
		ASSERT_NE(property, nullptr) << "missing " << c.name;
		EXPECT_STREQ(obs_property_name(property), c.name);
		EXPECT_EQ(obs_property_get_type(property), c.type) << c.name;
		EXPECT_EQ(obs_property_description(property), locale_text(c.label)) << c.name;
		if (c.type == OBS_PROPERTY_INT) {
			EXPECT_EQ(obs_property_int_min(property), c.min) << c.name;
			EXPECT_EQ(obs_property_int_max(property), c.max) << c.name;
			EXPECT_EQ(obs_property_int_step(property), c.step) << c.name;
			EXPECT_EQ(obs_property_int_type(property), OBS_NUMBER_SCROLLER) << c.name;
		}
		obs_property_next(&property);
	}
	EXPECT_EQ(property, nullptr) << "no further controls";

	obs_property_t *behavior = p.get("playback_behavior");
	EXPECT_EQ(obs_property_list_type(behavior), OBS_COMBO_TYPE_LIST);
	EXPECT_EQ(obs_property_list_format(behavior), OBS_COMBO_FORMAT_STRING);
	struct Item {
		const char *label, *value;
	} items[] = {{"PlaybackBehavior.StopRestart", "stop_restart"},
		     {"PlaybackBehavior.PauseUnpause", "pause_unpause"},
		     {"PlaybackBehavior.AlwaysPlay", "always_play"}};
	ASSERT_EQ(obs_property_list_item_count(behavior), 3u);
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(obs_property_list_item_name(behavior, i), locale_text(items[i].label));
		EXPECT_STREQ(obs_property_list_item_string(behavior, i), items[i].value);
	}

	EXPECT_EQ(obs_property_long_description(p.get("resume")), locale_text("Resume.Description"));
	EXPECT_EQ(obs_property_long_description(p.get("keep_playing_on_edit")),
		  locale_text("KeepPlayingOnEdit.Description"));
	EXPECT_EQ(obs_property_long_description(p.get("seamless_changes")), locale_text("SeamlessChanges.Description"));

	obs_property_t *playlist = p.get("playlist");
	EXPECT_EQ(obs_property_editable_list_type(playlist), OBS_EDITABLE_LIST_TYPE_FILES_AND_URLS);
	EXPECT_EQ(obs_property_editable_list_default_path(playlist), nullptr) << "no context, no folder";
}

TEST(PlaylistSettings, FileDialogFilterText)
{
	TestHost host(fake_in_process());
	// Groups are separated by ";;", and the first joins the video, audio and playlist lists in
	// that order. An extension therefore appears there and again in its own group, and *.mp2 and
	// *.ogg, being in both video and audio, appear twice in the first. The whole string is
	// compared, so order and spacing count.
	const char *expected =
	    "Media Files (*.3g2 *.3gp *.3gp2 *.3gpp *.amv *.asf *.avi *.bik *.bin *.crf *.divx *.drc *.dv *.evo *.f4v "
	    "*.flv *.gvi *.gxf *.iso *.m1v *.m2v *.m2t *.m2ts *.m4v *.mkv *.mov *.mp2 *.mp2v *.mp4 *.mp4v *.mpe *.mpeg "
	    "*.mpeg1 *.mpeg2 *.mpeg4 *.mpg *.mpv2 *.mts *.mtv *.mxf *.mxg *.nsv *.nuv *.ogg *.ogm *.ogv *.ogx *.ps "
	    "*.rec *.rm *.rmvb *.rpl *.thp *.tod *.ts *.tts *.txd *.vob *.vro *.webm *.wm *.wmv *.wtv *.xesc *.3ga "
	    "*.669 *.a52 *.aac *.ac3 *.adt *.adts *.aif *.aifc *.aiff *.amb *.amr *.aob *.ape *.au *.awb *.caf *.dts "
	    "*.flac *.it *.kar *.m4a *.m4b *.m4p *.m5p *.mid *.mka *.mlp *.mod *.mpa *.mp1 *.mp2 *.mp3 *.mpc *.mpga "
	    "*.mus *.oga *.ogg *.oma *.opus *.qcp *.ra *.rmi *.s3m *.sid *.spx *.tak *.thd *.tta *.voc *.vqf *.w64 "
	    "*.wav *.wma *.wv *.xa *.xm *.asx *.b4s *.cue *.ifo *.m3u *.m3u8 *.pls *.ram *.rar *.sdp *.vlc *.xspf "
	    "*.wax *.wvx *.zip *.conf);;"
	    "Video Files (*.3g2 *.3gp *.3gp2 *.3gpp *.amv *.asf *.avi *.bik *.bin *.crf *.divx *.drc *.dv *.evo *.f4v "
	    "*.flv *.gvi *.gxf *.iso *.m1v *.m2v *.m2t *.m2ts *.m4v *.mkv *.mov *.mp2 *.mp2v *.mp4 *.mp4v *.mpe *.mpeg "
	    "*.mpeg1 *.mpeg2 *.mpeg4 *.mpg *.mpv2 *.mts *.mtv *.mxf *.mxg *.nsv *.nuv *.ogg *.ogm *.ogv *.ogx *.ps "
	    "*.rec *.rm *.rmvb *.rpl *.thp *.tod *.ts *.tts *.txd *.vob *.vro *.webm *.wm *.wmv *.wtv *.xesc);;"
	    "Audio Files (*.3ga *.669 *.a52 *.aac *.ac3 *.adt *.adts *.aif *.aifc *.aiff *.amb *.amr *.aob *.ape *.au "
	    "*.awb *.caf *.dts *.flac *.it *.kar *.m4a *.m4b *.m4p *.m5p *.mid *.mka *.mlp *.mod *.mpa *.mp1 *.mp2 "
	    "*.mp3 *.mpc *.mpga *.mus *.oga *.ogg *.oma *.opus *.qcp *.ra *.rmi *.s3m *.sid *.spx *.tak *.thd *.tta "
	    "*.voc *.vqf *.w64 *.wav *.wma *.wv *.xa *.xm);;"
	    "Playlist Files (*.asx *.b4s *.cue *.ifo *.m3u *.m3u8 *.pls *.ram *.rar *.sdp *.vlc *.xspf *.wax *.wvx "
	    "*.zip *.conf)";
	Properties p(nullptr);
	EXPECT_STREQ(obs_property_editable_list_filter(p.get("playlist")), expected);
}

TEST(PlaylistSettings, DefaultFolderFromTheLastEntry)
{
	TestHost host(fake_in_process());
	OBSSourceAutoRelease source = host.create_source();
	void *ctx = obs_obj_get_data(source);
	ASSERT_NE(ctx, nullptr);
	wait_for_host_update();

	auto update = [&](const std::vector<std::string> &items, bool shuffle = false,
			  const std::set<size_t> &hidden = {}) {
		OBSDataAutoRelease settings = playlist_settings(items);
		OBSDataArrayAutoRelease list = obs_data_get_array(settings, "playlist");
		for (size_t i : hidden) {
			OBSDataAutoRelease item = obs_data_array_item(list, i);
			obs_data_set_bool(item, "hidden", true);
		}
		playlist_source_defaults(settings);
		obs_data_set_bool(settings, "shuffle", shuffle);
		playlist_source_update(ctx, settings);
		worker_wait_idle(static_cast<playlist_source *>(ctx));
	};
	struct Case {
		std::vector<std::string> items;
		const char *folder;
		std::set<size_t> hidden = {};
	} cases[] = {
	    {{}, "(none)"},
	    {{"/videos/clip.mp4"}, "/videos/"},
	    {{"D:\\Videos\\clip.mp4"}, "D:/Videos/"},
	    {{"http://127.0.0.1:8080/a/b/c.mkv"}, "http://127.0.0.1:8080/a/b/"},
	    {{"clip.mp4"}, "clip.mp4"},
	    {{"/videos/"}, "/videos/"},
	    {{"/one/a.mkv", "/two/b.mkv"}, "/two/"},
	    {{"/two/b.mkv", "/one/a.mkv"}, "/one/"},
	    /* The dialog lists hidden entries too: the last one listed counts, hidden or not. */
	    {{"/one/a.mkv", "/two/b.mkv"}, "/two/", {1}},
	    {{"/one/a.mkv", "/two/b.mkv"}, "/two/", {0}},
	    {{"/one/a.mkv", "/two/b.mkv"}, "/two/", {0, 1}},
	    {{"/one/a.mkv", "/two/b.mkv", "/three/c.mkv"}, "/three/", {1}},
	    {{"/one/a.mkv", "/two/"}, "/two/", {1}},
	};
	for (auto &c : cases) {
		update(c.items, false, c.hidden);
		EXPECT_EQ(default_path_of(ctx), c.folder) << (c.items.empty() ? "(empty)" : c.items.back());
	}

	/* After a shuffle, the entry now last counts: pick a seed that moves another one there. */
	std::vector<std::string> items = {"/one/a.mkv", "/two/b.mkv", "/three/c.mkv"};
	unsigned seed = 1;
	size_t last = 2;
	for (; seed < 100; seed++) {
		srand(seed);
		last = index_list_order(3).back();
		if (last != 2)
			break;
	}
	ASSERT_NE(last, 2u);
	srand(seed);
	update(items, true);
	const std::string &path = items[last];
	EXPECT_EQ(default_path_of(ctx), path.substr(0, path.rfind('/') + 1));

	/* A hidden last entry is not shuffled, as it does not play: its folder stays. */
	for (unsigned draw = 1; draw < 20; draw++) {
		srand(draw);
		update(items, true, {2});
		EXPECT_EQ(default_path_of(ctx), "/three/") << "seed " << draw;
	}
}

/* The dialog may be built while the host's video thread applies new settings. */
TEST(PlaylistSettings, PropertiesWhileUpdating)
{
	TestHost host(fake_in_process());
	OBSSourceAutoRelease source = host.create_source();
	void *ctx = obs_obj_get_data(source);
	ASSERT_NE(ctx, nullptr);
	wait_for_host_update();

	std::thread updater([&] {
		for (int i = 0; i < 200; i++) {
			OBSDataAutoRelease settings =
			    playlist_settings(i % 3 ? std::vector<std::string>{"/a/x.mkv", "/b/y.mkv", "/c/z.mkv"}
						    : std::vector<std::string>{});
			playlist_source_defaults(settings);
			obs_data_set_bool(settings, "shuffle", i % 2);
			playlist_source_update(ctx, settings);
			worker_wait_idle(static_cast<playlist_source *>(ctx));
		}
	});
	std::vector<std::string> seen;
	for (int i = 0; i < 200; i++)
		seen.push_back(default_path_of(ctx));
	updater.join();
	for (auto &folder : seen)
		EXPECT_TRUE(folder == "(none)" || folder == "/a/" || folder == "/b/" || folder == "/c/") << folder;
}

} // namespace
