/* Locale texts, with the module's own functions run in process. */
#include <gtest/gtest.h>

#include <obs-module.h>

#include "test_host.h"
#include "module/module_text.h"

extern "C" {
void obs_module_set_pointer(obs_module_t *module);
void obs_module_set_locale(const char *locale);
void obs_module_free_locale(void);
bool obs_module_get_string(const char *key, const char **out);
}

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
	/* Loading twice must not keep the first lookup alive (the allocator count is checked at
	 * shutdown). */
	obs_module_set_locale("en-US");
	obs_module_set_locale("de-DE");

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
