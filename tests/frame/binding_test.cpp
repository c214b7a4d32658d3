// SPDX-License-Identifier: GPL-2.0-or-later
/* The module's own binding and instance, run in process with the fake libVLC. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "libvlc/libvlc_binding.h"

namespace {

// A library lacking one function leaves the binding partly filled and the source type
// unregistered.
TEST(Binding, StopsAtTheFirstMissingFunction)
{
	TestHost host(fake_in_process(FAKEVLC_DIR "/libfakevlc_no_new_from_media.so"));
	/* Rows before the missing one are bound, the ones after it are not even looked up. */
	EXPECT_NE(vlc.libvlc_media_player_new, nullptr);
	// These null checks depend on row order: moving release or free ahead of new_from_media would
	// break them.
	EXPECT_EQ(vlc.libvlc_media_player_new_from_media, nullptr);
	EXPECT_EQ(vlc.libvlc_media_player_release, nullptr);
	EXPECT_EQ(vlc.libvlc_free, nullptr);
	EXPECT_FALSE(host.type_registered());
}

TEST(Binding, InstanceIsMadeOnceAndTriedAgainAfterAFailure)
{
	// Declared before the sources, so it is destroyed after they are released.
	TestHost host(fake_in_process());
	ASSERT_TRUE(host.type_registered());
	EXPECT_EQ(libvlc_instance, nullptr) << "loading makes no instance";

	fakevlc_fail("libvlc_new", 1);
	// Set before the first success, so the expected base is 5000000 * 1000 = 5000000000 ns.
	fakevlc_set_clock(5000000);
	OBSSourceAutoRelease failed = host.create_source(nullptr, "failed");
	EXPECT_EQ(obs_obj_get_data(failed), nullptr) << "create fails without an instance";
	EXPECT_EQ(host.log_matching("Couldn't create libvlc instance").size(), 1u);
	EXPECT_EQ(libvlc_instance, nullptr);

	OBSSourceAutoRelease first = host.create_source(nullptr, "first");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(clock_base_ns, 5000000LL * 1000);
	// Moves the clock so that taking the base again would show up as 9000000000 instead.
	fakevlc_set_clock(9000000);
	OBSSourceAutoRelease second = host.create_source(nullptr, "second");
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(fakevlc_calls("libvlc_new"), 2u) << "one failed call, one that made the shared instance";
	EXPECT_EQ(clock_base_ns, 5000000LL * 1000) << "the clock base is taken once";
	ASSERT_EQ(fakevlc_player_count(), 2u) << "each source has a player of its own";
	EXPECT_NE(fakevlc_player(0), fakevlc_player(1));
	EXPECT_EQ(fakevlc_list_player_count(), 0u) << "the sources walk their playlists themselves";
}

TEST(Binding, UnloadWithoutInstanceOnlyClosesTheLibrary)
{
	{
		// The inner scope ends the host's lifetime before the release count is read.
		TestHost host(fake_in_process());
		ASSERT_TRUE(host.type_registered());
	}
	EXPECT_EQ(fakevlc_calls("libvlc_release"), 0u);
}

/* Scripts can create sources from several host threads at once. */
TEST(Binding, ConcurrentFirstCreationsMakeOneInstance)
{
	TestHost host(fake_in_process());
	constexpr int threads = 8;
	// Sized up front: each thread writes only its own element and nothing reallocates, so no lock
	// is needed.
	std::vector<obs_source_t *> sources(threads);
	std::vector<std::thread> workers;
	// `i` is captured by value because the loop goes on changing it while workers run.
	for (int i = 0; i < threads; i++)
		workers.emplace_back(
		    [&, i] { sources[i] = host.create_source(nullptr, ("s" + std::to_string(i)).c_str()); });
	// Joining first makes the workers' writes visible to the checks below; destroying a joinable
	// thread would also terminate the process.
	for (auto &w : workers)
		w.join();
	EXPECT_EQ(fakevlc_calls("libvlc_new"), 1u);
	for (auto *source : sources) {
		EXPECT_NE(obs_obj_get_data(source), nullptr);
		// These are raw pointers, so each reference is dropped by hand while the host still
		// exists.
		obs_source_release(source);
	}
}

} // namespace
