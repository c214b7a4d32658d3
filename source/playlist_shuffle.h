// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>

/* The shuffle order of n entries: n draws k = rand() % r, r = n down to 1, each taking the k-th
 * of the indices still unused in ascending order. Writes the n indices in play order to `order`.
 * Finds the k-th remaining index in a Fenwick tree instead of shifting a list, so a draw costs
 * O(log n) rather than O(n), with the same draws and the same result. */
void playlist_shuffle_order(size_t n, size_t *order);
