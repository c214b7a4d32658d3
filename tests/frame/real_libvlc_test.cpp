// SPDX-License-Identifier: GPL-2.0-or-later
/* The module against the real host and the real libVLC installed on the machine. */
#include <gtest/gtest.h>

#include "test_host.h"

TEST(RealLibvlc, LoadsRegistersAndCreatesSources)
{
	TestHost host;
	ASSERT_TRUE(host.module_loaded());
	EXPECT_EQ(host.log_matching("VLC found, VLC video source enabled").size(), 1u);
	EXPECT_TRUE(host.log_matching("Couldn't").empty());
	EXPECT_TRUE(host.type_registered());
	EXPECT_STREQ(obs_source_get_display_name("vlc_source_corvale"), "VLC Playlist (corvale)");

	for (int i = 0; i < 3; i++) {
		obs_source_t *source = host.create_source(nullptr, ("vlc" + std::to_string(i)).c_str());
		ASSERT_NE(source, nullptr);
		obs_source_release(source);
	}
	EXPECT_TRUE(host.log_matching("Couldn't create libvlc instance").empty());
}

/* A host may load the module again in one process (this suite's hosts do, one per test): the
 * second load must not reuse the libVLC instance the first unload released. Before, creating a
 * source after the reload crashed inside libvlc_media_player_new. */
TEST(RealLibvlc, LoadedAgainInOneProcessCreatesSourcesAgain)
{
	for (int load = 0; load < 2; load++) {
		TestHost host;
		ASSERT_TRUE(host.module_loaded()) << "load " << load;
		obs_source_t *source = host.create_source(nullptr, "vlc");
		ASSERT_NE(source, nullptr) << "load " << load;
		obs_source_release(source);
		EXPECT_TRUE(host.log_matching("Couldn't create libvlc instance").empty()) << "load " << load;
	}
}
