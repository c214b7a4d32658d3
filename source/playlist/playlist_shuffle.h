// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

/* Where a shuffle's draws come from: each call gives the next value of a random sequence. A draw
 * over r choices takes value % r, so a source uniform over 64 bits biases no entry measurably. */
using playlist_random = std::function<uint64_t()>;

/* The shuffle order of n entries: n draws k = value % r, r = n down to 1, each taking the k-th
 * of the indices still unused in ascending order. Writes the n indices in play order to `order`.
 * Finds the k-th remaining index in a Fenwick tree instead of shifting a list, so a draw costs
 * O(log n) rather than O(n), with the same draws and the same result. The values come from
 * rand() here, from `random` in the second form (rand() again when `random` is empty). */
void playlist_shuffle_order(size_t n, size_t *order);
void playlist_shuffle_order_with(size_t n, size_t *order, const playlist_random &random);

/* The same shuffle, except that the first draw chooses among the n - 1 indices other than
 * `avoid_index`, so the order never starts with it when n > 1 (a restart that reshuffles never
 * plays the item that played last again first). Uniform over the orders allowed. An
 * `avoid_index` of n or more avoids nothing: the result is playlist_shuffle_order_with's. */
void playlist_shuffle_order_avoiding_first(size_t n, size_t *order, size_t avoid_index, const playlist_random &random);

/* A source's own sequence (std::mt19937_64 from `seed`). Keep one per source and pass it by
 * reference: each shuffle then continues the sequence, while a copy would repeat it. */
playlist_random playlist_random_source(uint64_t seed);
/* A seed that differs between sources and between runs: the system's random device (when it
 * works) mixed with the host's clock. */
uint64_t playlist_random_seed(void);
