// SPDX-License-Identifier: GPL-2.0-or-later
/* Locale texts, with the module's own functions run in process, and the locale files as the host
 * reads them. */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <obs-module.h>
#include <util/text-lookup.h>

#include "locale_file.h"
#include "test_host.h"
#include "source/module_text.h"

extern "C" {
void obs_module_set_pointer(obs_module_t *module);
void obs_module_set_locale(const char *locale);
void obs_module_free_locale(void);
bool obs_module_get_string(const char *key, const char **out);
}

namespace fs = std::filesystem;

namespace {

const fs::path locale_dir = fs::path(CORVALE_DATA_PATH) / "locale";

/* The host's main languages besides English. */
const char *const languages[] = {"de-DE", "es-ES", "fr-FR", "it-IT", "ja-JP", "ko-KR",
				 "pl-PL", "pt-BR", "ru-RU", "tr-TR", "zh-CN", "zh-TW"};

TEST(Locale, KeysWithoutTextComeBackUnchanged)
{
	HostOptions options;
	options.module = HostOptions::Module::none;
	TestHost host(options);

	/* Before any locale is loaded, every key is its own text: the very pointer passed in. */
	const char *key = "VLCSource";
	EXPECT_EQ(module_text(key), key);

	/* A module handle of the host's, for the data folder the locale is read from. */
	obs_module_t *module = nullptr;
	ASSERT_EQ(obs_open_module(&module, CORVALE_MODULE_PATH, CORVALE_DATA_PATH), MODULE_SUCCESS);
	obs_module_set_pointer(module);
	/* The second locale replaces the first, whose lookup must not stay alive (the allocator
	 * count is checked at shutdown); a locale without a file falls back to en-US. */
	obs_module_set_locale("de-DE");
	EXPECT_STREQ(module_text("VLCSource"), "VLC-Wiedergabeliste (corvale)");
	obs_module_set_locale("xx-XX");

	EXPECT_STREQ(module_text("VLCSource"), "VLC Playlist (corvale)") << "en-US is the fallback locale";
	const char *unknown = "NoSuchKey";
	EXPECT_EQ(module_text(unknown), unknown);
	const char *out = nullptr;
	EXPECT_TRUE(obs_module_get_string("PlayPause", &out));
	EXPECT_STREQ(out, "Play / Pause");
	EXPECT_FALSE(obs_module_get_string(unknown, &out));

	obs_module_free_locale();
	EXPECT_EQ(module_text(key), key);
	obs_module_free_locale(); /* with no lookup loaded */
}

TEST(LocaleFiles, EveryMainLanguageHasAFile)
{
	for (const char *language : languages)
		EXPECT_TRUE(fs::is_regular_file(locale_dir / (std::string(language) + ".ini"))) << language;
}

/* Every file in the folder, the host's main languages and any other: exactly en-US's keys, each
 * with a text, in UTF-8, and read by the host's own parser as the test reads it. */
TEST(LocaleFiles, EveryFileHasExactlyTheEnglishKeysEachWithAText)
{
	locale_file english = read_locale_file(locale_dir / "en-US.ini");
	ASSERT_TRUE(english.faults.empty()) << english.faults.front();
	ASSERT_FALSE(english.texts.empty());

	size_t files = 0;
	for (auto &entry : fs::directory_iterator(locale_dir)) {
		if (entry.path().extension() != ".ini")
			continue;
		files++;
		std::string name = entry.path().filename().string();
		SCOPED_TRACE(name);
		locale_file file = read_locale_file(entry.path());
		for (auto &fault : file.faults)
			ADD_FAILURE() << fault;

		for (auto &[key, text] : english.texts)
			if (!file.texts.count(key))
				ADD_FAILURE() << "no text for " << key;
		for (auto &[key, text] : file.texts) {
			EXPECT_TRUE(english.texts.count(key)) << "key " << key << " is not one of en-US's";
			EXPECT_NE(text.find_first_not_of(" \t"), std::string::npos) << "empty text for " << key;
		}

		lookup_t *lookup = text_lookup_create(entry.path().string().c_str());
		ASSERT_NE(lookup, nullptr) << "the host cannot read it";
		for (auto &[key, text] : file.texts) {
			const char *host_text = nullptr;
			EXPECT_TRUE(text_lookup_getstr(lookup, key.c_str(), &host_text)) << key;
			EXPECT_EQ(host_text ? std::string(host_text) : std::string("(none)"), text)
			    << "the host reads " << key << " otherwise";
		}
		text_lookup_destroy(lookup);
	}
	EXPECT_GE(files, std::size(languages) + 1) << "en-US and every main language";
}

/* The English texts are the module's own words in the host's interface (source name, hotkeys,
 * properties): each is checked as written, so that a typo fails. A key added to en-US.ini needs
 * its text here too. */
TEST(LocaleFiles, EnglishTextsAreTheInterfacesWords)
{
	const std::map<std::string, std::string> expected = {
	    {"VLCSource", "VLC Playlist (corvale)"},
	    {"PlayPause", "Play / Pause"},
	    {"Restart", "Restart"},
	    {"Stop", "Stop"},
	    {"PlaylistNext", "Next in playlist"},
	    {"PlaylistPrev", "Previous in playlist"},
	    {"LoopPlaylist", "Loop playlist"},
	    {"shuffle", "Shuffle playlist"},
	    {"playandpause", "Pause at the start of each item"},
	    {"PlaybackBehavior", "When the source is hidden or shown"},
	    {"PlaybackBehavior.StopRestart", "Stop when hidden, restart when shown"},
	    {"PlaybackBehavior.PauseUnpause", "Pause when hidden, unpause when shown"},
	    {"PlaybackBehavior.AlwaysPlay", "Always play, even when hidden"},
	    {"Playlist", "Playlist"},
	    {"NetworkCaching", "Network caching (ms)"},
	    {"AudioTrack", "Audio track"},
	    {"SubtitleEnable", "Show subtitles"},
	    {"SubtitleTrack", "Subtitle track"},
	    {"RefreshOnRestart", "Re-read folders and reshuffle at each restart"},
	    {"NowPlayingFile", "Now-playing file"},
	    {"NowPlayingFile.Description", "A text file that always holds the item playing, for a text source that "
					   "reads from a file. Leave it empty for no file."},
	    {"NowPlayingFormat", "Now-playing text"},
	    {"NowPlayingFormat.Description",
	     "Fields: {title}, {artist}, {album}, {now_playing} (a stream's current song), {file} (the file name, "
	     "or the URL), {index}, {count}. Text in [ ] is written only when every field in it has a value: "
	     "[{artist} - ]{title}. [[, ]], {{ and }} write the brackets themselves. The default, {artist} - {title}, "
	     "writes a stream's current song, else artist - title, else the title, else the file name."},
	    {"ShufflePlaylist", "Shuffle playlist"},
	    {"Resume", "Go on where it left off when the host starts again"},
	    {"Resume.Description",
	     "When the source is made again from its saved settings (the next start of the host, a scene collection "
	     "loaded), its first play goes on with the item it played, a few seconds before where it was, in the same "
	     "shuffled order. A stop, a restart or a change of the settings starts from the top."},
	    {"KeepPlayingOnEdit", "Keep playing when the playlist is edited"},
	    {"KeepPlayingOnEdit.Description",
	     "When the playlist is edited while an item plays (an entry added, removed or moved, a script's change of "
	     "the settings), that item plays on and the playlist goes on after it in the new order. A removed item "
	     "plays to its end, then the entry that followed it. Off, every edit starts the playlist over at its "
	     "first entry."},
	    {"SeamlessChanges", "Seamless item changes"},
	    {"SeamlessChanges.Description",
	     "Prepares the next item a moment before the one that plays ends, so that its first picture and sound "
	     "follow without a gap or a repeated picture. Costs a second player for that moment; turn it off on a weak "
	     "machine. Streams and playlist files change as before."},
	};
	locale_file english = read_locale_file(locale_dir / "en-US.ini");
	ASSERT_TRUE(english.faults.empty()) << english.faults.front();
	for (auto &[key, text] : english.texts) {
		auto want = expected.find(key);
		if (want == expected.end())
			ADD_FAILURE() << "en-US.ini has " << key << "=\"" << text << "\", which this table lacks";
		else
			EXPECT_EQ(text, want->second) << "the English text of " << key;
	}
	for (auto &[key, text] : expected)
		EXPECT_TRUE(english.texts.count(key)) << "en-US.ini lacks " << key << "=\"" << text << "\"";
}

/* The checks above on small broken files, so that each can be seen to fail. */
TEST(LocaleFiles, TheReaderTellsWhatIsWrong)
{
	struct broken {
		const char *content;
		const char *fault;
	} cases[] = {
	    {"A=\"x\"\nA=\"y\"\n", "key A given twice"},
	    {"A=x\n", "line 1 is not key=\"value\": A=x"},
	    {"A=\"x\" \n", "line 1 is not key=\"value\": A=\"x\" "},
	    {"A=\"caf\xE9\"\n", "not valid UTF-8"},      /* Latin-1 */
	    {"A=\"\xC0\xAF\"\n", "not valid UTF-8"},     /* overlong "/" */
	    {"A=\"\xED\xA0\x80\"\n", "not valid UTF-8"}, /* a surrogate */
	    {"A=\"\xE6\x97\"\n", "not valid UTF-8"},     /* cut short */
	};
	std::string dir = scratch_dir("locale-reader");
	for (auto &c : cases) {
		SCOPED_TRACE(c.content);
		fs::path path = fs::path(dir) / "broken.ini";
		std::ofstream(path, std::ios::binary) << c.content;
		locale_file file = read_locale_file(path);
		ASSERT_FALSE(file.faults.empty());
		EXPECT_EQ(file.faults.front(), c.fault);
	}
	std::ofstream(fs::path(dir) / "good.ini", std::ios::binary) << "A=\"\xE6\x97\xA5 \xF0\x9F\x8E\xAC\"\n";
	EXPECT_TRUE(read_locale_file(fs::path(dir) / "good.ini").faults.empty());
}

} // namespace
