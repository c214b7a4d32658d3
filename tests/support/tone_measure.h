// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* What a stretch of the host's mix holds: a tone's amplitude, and a mix told in windows written
 * as runs of one kind ("a200 .13 b98"). */

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

/* The amplitude of one frequency in [from, from + length) (Goertzel), for a tone that fits the
 * stretch in whole periods. */
inline double tone_amplitude(const std::vector<float> &s, size_t from, size_t length, double hz, double rate)
{
	const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
	double s1 = 0, s2 = 0;
	for (size_t i = from; i < from + length && i < s.size(); i++) {
		const double s0 = s[i] + coeff * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / (double)length;
}

/* Runs of the same window kind, as "a200 .13 b98". */
inline std::string window_runs(const std::string &w)
{
	std::string out;
	for (size_t i = 0; i < w.size();) {
		size_t j = i;
		while (j < w.size() && w[j] == w[i])
			j++;
		out += (out.empty() ? "" : " ") + std::string(1, w[i]) + std::to_string(j - i);
		i = j;
	}
	return out;
}
