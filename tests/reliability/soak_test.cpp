// SPDX-License-Identifier: GPL-2.0-or-later
/* The short churn and soak of CI, with the real libVLC: sources created, updated and destroyed
 * while playing, and a looping playlist of short clips over many item changes. LeakSanitizer
 * (the asan build) and the host's block count (TestHost, at shutdown) check that nothing is
 * left; bench/reliability runs the long version and prints the RSS figures. */
#include <gtest/gtest.h>

#include "soak.h"
#include "test_host.h"

namespace {

TEST(Soak, TwoHundredCyclesOfPlayingSources)
{
	auto clips = soak_clips(3, 0.5);
	ASSERT_EQ(clips.size(), 3u);
	TestHost host(real_in_process());
	ChurnResult r = churn(clips, 200);
	EXPECT_EQ(r.cycles, 200u);
	EXPECT_EQ(r.played, 200u) << "every source played before its destroy";
}

TEST(Soak, LoopingPlaylistKeepsChangingItems)
{
	auto clips = soak_clips(4, 0.12);
	ASSERT_EQ(clips.size(), 4u);
	TestHost host(real_in_process());
	SoakResult r = soak_loop(clips, 150, 120);
	EXPECT_TRUE(r.reached) << r.item_changes << " item changes in " << r.seconds << " s";
}

} // namespace
