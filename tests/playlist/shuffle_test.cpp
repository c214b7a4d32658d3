// SPDX-License-Identifier: GPL-2.0-or-later
/* The shuffle with its random numbers given: scripted draws give known orders, every order is a
 * permutation, the avoided entry never comes first, and a source's own sequence moves on. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "source/playlist/playlist_shuffle.h"
#include "scripted_draws.h"

namespace {

std::vector<size_t> shuffled(size_t n, size_t avoid, const playlist_random &random)
{
	std::vector<size_t> order(n, (size_t)-1);
	playlist_shuffle_order_avoiding_first(n, order.data(), avoid, random);
	return order;
}

bool is_permutation_of_n(std::vector<size_t> order)
{
	std::sort(order.begin(), order.end());
	for (size_t i = 0; i < order.size(); i++)
		if (order[i] != i)
			return false;
	return true;
}

TEST(ShuffleWithRandom, ScriptedDrawsGiveTheOrderOfTheRule)
{
	const size_t none = (size_t)-1;
	struct Case {
		const char *what;
		size_t n, avoid;
		std::vector<uint64_t> draws;
		std::vector<size_t> expected;
	} cases[] = {
	    {"k-th unused index each draw", 4, none, {2, 0, 1, 0}, {2, 0, 3, 1}},
	    {"avoid index n: nothing avoided", 4, 4, {2, 0, 1, 0}, {2, 0, 3, 1}},
	    {"a first draw at or past the avoided index skips it", 4, 2, {2, 0, 1, 0}, {3, 0, 2, 1}},
	    {"a first draw before it takes its own index", 4, 2, {1, 0, 0, 0}, {1, 0, 2, 3}},
	    {"avoiding index 0", 4, 0, {0, 0, 0, 0}, {1, 0, 2, 3}},
	    {"avoiding the last index", 4, 3, {5, 0, 0, 0}, {2, 0, 1, 3}},
	    {"the first draw is over n - 1 choices", 3, 1, {3, 1, 0}, {2, 1, 0}},
	    {"values keep all 64 bits: (2^32 + 1) % 3 is 2", 3, none, {(1ull << 32) + 1, 0, 0}, {2, 0, 1}},
	    {"two entries: the avoided one goes second", 2, 0, {7, 7}, {1, 0}},
	    {"one entry cannot be avoided", 1, 0, {9}, {0}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Script script{c.draws};
		EXPECT_EQ(shuffled(c.n, c.avoid, script.source()), c.expected);
		EXPECT_EQ(script.used, c.n) << "one draw per entry";
	}
	Script none_scripted;
	playlist_shuffle_order_avoiding_first(0, nullptr, 0, none_scripted.source());
	playlist_shuffle_order_with(0, nullptr, none_scripted.source());
	EXPECT_EQ(none_scripted.used, 0u) << "no entries, no draws";
}

/* Every script of draws for small lists: each gives a permutation, none starts with the avoided
 * entry, and no two give the same order, so every allowed order comes from exactly one script
 * and a uniform source makes them all equally likely. */
TEST(ShuffleWithRandom, EveryScriptGivesAnotherAllowedPermutation)
{
	for (size_t n = 1; n <= 6; n++) {
		for (size_t avoid = 0; avoid <= n; avoid++) {
			SCOPED_TRACE("n=" + std::to_string(n) + " avoid=" + std::to_string(avoid));
			bool avoiding = avoid < n && n > 1;
			/* Choices of each draw: the first over n - 1 when avoiding, then r = n - 1 .. 1. */
			std::vector<uint64_t> radix;
			for (size_t r = n; r >= 1; r--)
				radix.push_back(avoiding && r == n ? n - 1 : r);
			std::vector<uint64_t> draws(n, 0);
			std::set<std::vector<size_t>> seen;
			size_t scripts = 0;
			for (bool more = true; more; scripts++) {
				Script script{draws};
				std::vector<size_t> order = shuffled(n, avoid, script.source());
				ASSERT_TRUE(is_permutation_of_n(order));
				if (avoiding) {
					ASSERT_NE(order[0], avoid);
				}
				ASSERT_TRUE(seen.insert(order).second) << "two scripts gave one order";
				/* The next script, counting in the draws' mixed radix. */
				more = false;
				for (size_t i = n; i-- > 0;) {
					if (++draws[i] < radix[i]) {
						more = true;
						break;
					}
					draws[i] = 0;
				}
			}
			size_t factorial = 1;
			for (size_t i = 2; i <= n; i++)
				factorial *= i;
			size_t allowed = avoiding ? factorial / n * (n - 1) : factorial;
			EXPECT_EQ(seen.size(), allowed);
			EXPECT_EQ(scripts, allowed);
		}
	}
}

TEST(ShuffleWithRandom, LongListsStayPermutationsAndAvoidTheirFirst)
{
	playlist_random random = playlist_random_source(2024);
	for (size_t n : {2u, 17u, 1000u, 4097u})
		for (size_t avoid : {(size_t)0, n / 2, n - 1})
			for (int round = 0; round < 10; round++) {
				std::vector<size_t> order = shuffled(n, avoid, random);
				ASSERT_TRUE(is_permutation_of_n(order)) << "n=" << n;
				ASSERT_NE(order[0], avoid) << "n=" << n;
			}
}

/* Restarts of one source: its own sequence, kept and passed by reference, draws a new order each
 * time. Seeded, so the figures below are the same on every run. */
TEST(ShuffleWithRandom, ASourcesOwnSequenceGivesANewOrderEachRestart)
{
	const size_t n = 12;
	playlist_random random = playlist_random_source(7);
	std::vector<size_t> previous = shuffled(n, n, random);
	std::set<std::vector<size_t>> orders{previous};
	for (int restart = 0; restart < 200; restart++) {
		/* The item that played last: the first after an early restart, another later. */
		size_t played = previous[(size_t)restart % 3];
		std::vector<size_t> order = shuffled(n, played, random);
		ASSERT_NE(order[0], played) << "restart " << restart;
		ASSERT_NE(order, previous) << "restart " << restart;
		orders.insert(order);
		previous = order;
	}
	EXPECT_EQ(orders.size(), 201u) << "no order came twice";

	/* The same seed gives the same sequence; a copy of a source repeats what the source draws. */
	playlist_random again = playlist_random_source(7);
	playlist_random fresh = playlist_random_source(7);
	EXPECT_EQ(shuffled(n, n, again), shuffled(n, n, fresh));
	playlist_random copy = again;
	EXPECT_EQ(shuffled(n, 3, copy), shuffled(n, 3, again));
	EXPECT_NE(shuffled(n, 3, again), shuffled(n, 3, again)) << "the kept source moved on";

	EXPECT_NE(playlist_random_seed(), playlist_random_seed()) << "two sources made at once differ";
}

/* The existing callers' shuffle: rand()'s values, the same with an empty source. */
TEST(ShuffleWithRandom, WithoutASourceItDrawsFromRand)
{
	for (size_t n : {1u, 5u, 64u}) {
		srand(31);
		std::vector<size_t> expected(n);
		playlist_shuffle_order(n, expected.data());
		int after = rand();

		srand(31);
		std::vector<size_t> order(n);
		playlist_shuffle_order_with(n, order.data(), playlist_random());
		EXPECT_EQ(rand(), after);
		EXPECT_EQ(order, expected);

		srand(31);
		playlist_shuffle_order_with(n, order.data(), [] { return (uint64_t)rand(); });
		EXPECT_EQ(order, expected);
	}
}

} // namespace
