// SPDX-License-Identifier: GPL-2.0-or-later
/* Replays every input of the fuzzing corpus (seeds and the crashes the fuzzer found) through
 * the fuzz target's own entry point, with the ordinary compiler: each must keep the invariants,
 * and the source must give back every libVLC reference afterwards. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fake_host.h"
#include "settings_target.h"

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryInputKeepsTheInvariants)
{
	TestHost host(fake_in_process());
	ASSERT_TRUE(host.started());

	std::vector<fs::path> inputs;
	for (auto &entry : fs::directory_iterator(CORVALE_FUZZ_CORPUS))
		if (entry.is_regular_file())
			inputs.push_back(entry.path());
	std::sort(inputs.begin(), inputs.end());
	ASSERT_FALSE(inputs.empty()) << "no corpus in " << CORVALE_FUZZ_CORPUS;

	{
		SettingsTarget target;
		ASSERT_TRUE(target.ready());
		for (auto &path : inputs) {
			std::ifstream file(path, std::ios::binary);
			std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
						   std::istreambuf_iterator<char>());
			EXPECT_EQ(target.run(bytes.data(), bytes.size()), "") << path.filename();
		}
	}
	EXPECT_EQ(fakevlc_live("media"), 0);
	EXPECT_EQ(fakevlc_live("media_list"), 0);
	EXPECT_EQ(fakevlc_live("media_player"), 0);
}
