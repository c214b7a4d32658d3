// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_shuffle.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <util/bmem.h>
#include <util/platform.h>

namespace {

/* `next()` gives the values; `avoid` (< n) is left out of the first draw. */
template <typename Next> void shuffle_order(size_t n, size_t *order, size_t avoid, Next &&next)
{
	if (!n)
		return;
	bool avoiding = avoid < n && n > 1;
	/* tree[i] (1-based) counts the unused indices in (i - lowbit(i), i]; all are unused. */
	size_t *tree = (size_t *)bmalloc(sizeof(size_t) * (n + 1));
	for (size_t i = 1; i <= n; i++)
		tree[i] = i & (~i + 1);
	size_t top = 1;
	while (top * 2 <= n)
		top *= 2;

	for (size_t r = n; r >= 1; r--) {
		size_t k;
		if (avoiding && r == n) {
			/* Nothing is used yet, so the k-th unused index is k itself; skip `avoid`. */
			k = (size_t)(next() % (uint64_t)(n - 1));
			if (k >= avoid)
				k++;
		} else {
			k = (size_t)(next() % (uint64_t)r);
		}
		/* Descend to the largest position whose prefix holds k unused indices; the next
		 * position is the k-th (0-based) unused index, 1-based. */
		size_t pos = 0, rest = k;
		for (size_t step = top; step; step /= 2) {
			size_t next_pos = pos + step;
			if (next_pos <= n && tree[next_pos] <= rest) {
				pos = next_pos;
				rest -= tree[next_pos];
			}
		}
		size_t index = pos; /* 0-based */
		*order++ = index;
		for (size_t i = index + 1; i <= n; i += i & (~i + 1))
			tree[i]--;
	}
	bfree(tree);
}

uint64_t from_rand()
{
	return (uint64_t)rand();
}

} // namespace

void playlist_shuffle_order(size_t n, size_t *order)
{
	shuffle_order(n, order, n, from_rand);
}

void playlist_shuffle_order_with(size_t n, size_t *order, const playlist_random &random)
{
	playlist_shuffle_order_avoiding_first(n, order, n, random);
}

void playlist_shuffle_order_avoiding_first(size_t n, size_t *order, size_t avoid_index, const playlist_random &random)
{
	if (random)
		shuffle_order(n, order, avoid_index, random);
	else
		shuffle_order(n, order, avoid_index, from_rand);
}

playlist_random playlist_random_source(uint64_t seed)
{
	return [engine = std::mt19937_64(seed)]() mutable { return (uint64_t)engine(); };
}

uint64_t playlist_random_seed(void)
{
	uint64_t seed = os_gettime_ns();
	/* random_device may throw where the system has none; the clock alone still differs per run. */
	try {
		std::random_device device;
		seed ^= ((uint64_t)device() << 32) ^ (uint64_t)device();
	} catch (...) {
	}
	/* A run of sources made in the same tick still get different seeds. */
	static std::atomic<uint64_t> sources{0};
	return seed ^ (0x9e3779b97f4a7c15ull * ++sources);
}
