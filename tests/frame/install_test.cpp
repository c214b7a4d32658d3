/* The installed layout is the one the host searches: install into a scratch root and let libobs
 * find the module on its own, as the host application does for per-user plug-ins. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_host.h"

TEST(Install, HostFindsTheInstalledModuleInThePerUserLayout)
{
	std::string root = scratch_dir("install");
	std::string command = "DESTDIR='" + root + "' cmake --install '" CORVALE_BUILD_DIR "' >/dev/null";
	ASSERT_EQ(std::system(command.c_str()), 0);

	std::string plugins = root + CORVALE_PLUGIN_DIR;
	ASSERT_TRUE(std::filesystem::exists(plugins + "/vlc-video-corvale/bin/64bit/vlc-video-corvale.so"));
	ASSERT_TRUE(std::filesystem::exists(plugins + "/vlc-video-corvale/data/locale/en-US.ini"));

	HostOptions options;
	options.module = HostOptions::Module::none;
	TestHost host(options);
	obs_add_module_path((plugins + "/%module%/bin/64bit").c_str(), (plugins + "/%module%/data").c_str());
	obs_load_all_modules();
	obs_post_load_modules();
	EXPECT_TRUE(host.type_registered());
	EXPECT_STREQ(obs_source_get_display_name("vlc_source_corvale"), "VLC Playlist (corvale)")
	    << "the locale comes from the installed data folder";
}
