// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_shuffle.h"

#include <cstdlib>
#include <util/bmem.h>

void playlist_shuffle_order(size_t n, size_t *order)
{
	if (!n)
		return;
	/* tree[i] (1-based) counts the unused indices in (i - lowbit(i), i]; all are unused. */
	size_t *tree = (size_t *)bmalloc(sizeof(size_t) * (n + 1));
	for (size_t i = 1; i <= n; i++)
		tree[i] = i & (~i + 1);
	size_t top = 1;
	while (top * 2 <= n)
		top *= 2;

	for (size_t r = n; r >= 1; r--) {
		size_t k = (size_t)rand() % r;
		/* Descend to the largest position whose prefix holds k unused indices; the next
		 * position is the k-th (0-based) unused index, 1-based. */
		size_t pos = 0, rest = k;
		for (size_t step = top; step; step /= 2) {
			size_t next = pos + step;
			if (next <= n && tree[next] <= rest) {
				pos = next;
				rest -= tree[next];
			}
		}
		size_t index = pos; /* 0-based */
		*order++ = index;
		for (size_t i = index + 1; i <= n; i += i & (~i + 1))
			tree[i]--;
	}
	bfree(tree);
}
