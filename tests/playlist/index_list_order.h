// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The shuffle's index-list rule written out directly, as the reference the fast shuffle and the
 * update must match draw for draw: k = rand() % r, then element k leaves the list of indices. */

#include <cstddef>
#include <cstdlib>
#include <vector>

inline std::vector<size_t> index_list_order(size_t n)
{
	std::vector<size_t> indices(n), order;
	for (size_t i = 0; i < n; i++)
		indices[i] = i;
	for (size_t r = n; r >= 1; r--) {
		size_t k = (size_t)rand() % r;
		order.push_back(indices[k]);
		indices.erase(indices.begin() + (long)k);
	}
	return order;
}
