// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* A random source for a shuffle that hands out its values in order; a draw past the end is a
 * fault of the code under test. */

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "source/playlist/playlist_shuffle.h"

struct Script {
	std::vector<uint64_t> values;
	size_t used = 0;
	playlist_random source()
	{
		return [this]() -> uint64_t {
			if (used >= values.size()) {
				ADD_FAILURE() << "more draws than scripted";
				return 0;
			}
			return values[used++];
		};
	}
};
