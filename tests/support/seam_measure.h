// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Clips whose pictures say which item and which picture they are and whose tone says which item,
 * and what a change of item shows in the host: the pictures as the host rendered them (in runs
 * of one play of an item) and its mix in 2.5 ms windows (whose tone, silence, two at once). For
 * the seamless change tests and seam_bench. */

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_host.h"
#include "tone_measure.h"

namespace seam {

constexpr uint32_t rate = 48000;

/* Item k's tone: 400 (k + 1) Hz, whole periods in a 2.5 ms window. */
inline int tone_hz(int item)
{
	return 400 * (item + 1);
}

/* Item k's pictures: chroma 60 + 40 k tells the item, luma 20 + step n the picture n (a step of 3
 * holds 70 pictures, 1 up to 215); its tone as above. H.264 without B-frames, with AAC in MP4 or
 * FLAC in Matroska. `seconds`: best a whole number of AAC's 1024-sample frames at 48 kHz and of
 * pictures, so that neither edge of a clip holds silence of the encoder's padding. */
inline std::string seam_clip(int item, const std::string &container, unsigned w, unsigned h, unsigned fps,
			     double seconds, int step)
{
	const std::string size = std::to_string(w) + "x" + std::to_string(h);
	const std::string audio = container == "mkv" ? "flac" : "aac";
	return test_media("seam-" + std::to_string(item) + "-" + std::to_string((int)(seconds * 10)) + "-" + size +
			      "-" + std::to_string(fps) + "-" + std::to_string(step) + "." + container,
			  "-f lavfi -i \"color=c=black:size=" + size + ":rate=" + std::to_string(fps) +
			      ",geq=lum='20+" + std::to_string(step) + "*N':cb=" + std::to_string(60 + 40 * item) +
			      ":cr=128\" -f lavfi -i sine=frequency=" + std::to_string(tone_hz(item)) +
			      ":sample_rate=48000 -af 'pan=stereo|c0=c0|c1=c0,volume=2' -t " + std::to_string(seconds) +
			      " -c:v libx264 -bf 0 -crf 10 -pix_fmt yuv420p -c:a " + audio + " -shortest");
}

struct Picture {
	int item, n;
	uint64_t rendered_ns;
};

inline std::vector<Picture> rendered(const FrameTap &tap, int step)
{
	std::vector<Picture> out;
	for (const FrameTap::Frame &f : tap.frames()) {
		if (f.planes[0].empty() || f.planes[1].empty())
			continue;
		out.push_back({(int)std::lround((f.planes[1][0] - 60) / 40.0),
			       (int)std::lround((f.planes[0][0] - 20) / (double)step), f.rendered_ns});
	}
	return out;
}

/* The rendered pictures in runs of one play of an item: a new run at another item, or at an
 * earlier picture of the same one (a looping list's next pass). */
inline std::vector<std::vector<Picture>> plays_of(const std::vector<Picture> &pictures)
{
	std::vector<std::vector<Picture>> runs;
	for (const Picture &p : pictures) {
		if (runs.empty() || runs.back().back().item != p.item || p.n < runs.back().back().n)
			runs.emplace_back();
		runs.back().push_back(p);
	}
	return runs;
}

inline std::string describe(const std::vector<std::vector<Picture>> &runs)
{
	std::string out;
	for (const auto &r : runs)
		out += (out.empty() ? "" : " ") + std::to_string(r.front().item) + ":" + std::to_string(r.front().n) +
		       "-" + std::to_string(r.back().n);
	return out;
}

inline double amplitude(const std::vector<float> &s, size_t from, size_t length, double hz)
{
	return tone_amplitude(s, from, length, hz, rate);
}

/* The mix in 2.5 ms windows: the item whose tone it holds ('0'...), '+' two items' tones at
 * once, '.' silence, '?' else. A tone is 0.25 in amplitude; a window cut between two tones holds
 * part of each. */
constexpr size_t window = rate / 400;

inline std::string windows(const std::vector<float> &s, int items)
{
	std::string out;
	for (size_t from = 0; from + window <= s.size(); from += window) {
		float peak = 0;
		for (size_t i = from; i < from + window; i++)
			peak = std::max(peak, std::fabs(s[i]));
		int found = 0;
		char kind = '?';
		for (int k = 0; k < items; k++) {
			if (amplitude(s, from, window, tone_hz(k)) > 0.1) {
				found++;
				kind = (char)('0' + k);
			}
		}
		out += peak < 0.01f ? '.' : found > 1 ? '+' : kind;
	}
	return out;
}

inline std::string runs(const std::string &w)
{
	return window_runs(w);
}

/* The longest run of silent samples (ms) in [from, to) of the mix, between the first and the
 * last sound of it: a tone crosses zero in a sample or two, a hole between items lasts. */
inline double longest_silence_ms(const std::vector<float> &s, size_t from = 0, size_t to = SIZE_MAX)
{
	size_t first = from, last = std::min(to, s.size());
	while (first < last && std::fabs(s[first]) < 0.01f)
		first++;
	while (last > first && std::fabs(s[last - 1]) < 0.01f)
		last--;
	size_t longest = 0, run = 0;
	for (size_t i = first; i < last; i++) {
		run = std::fabs(s[i]) < 0.01f ? run + 1 : 0;
		longest = std::max(longest, run);
	}
	return (double)longest * 1000.0 / rate;
}

/* The items in the order their tones are heard (runs of at least 20 ms). */
inline std::vector<int> tones_heard(const std::string &w)
{
	std::vector<int> out;
	for (size_t i = 0; i < w.size();) {
		size_t j = i;
		while (j < w.size() && w[j] == w[i])
			j++;
		if (w[i] >= '0' && w[i] <= '9' && j - i >= 8 && (out.empty() || out.back() != w[i] - '0'))
			out.push_back(w[i] - '0');
		i = j;
	}
	return out;
}

/* The host's warnings that it reset a source's sound clock. */
inline size_t clock_resets(const TestHost &host, const char *name)
{
	return host.log_matching(std::string("'") + name + "' exceeded TS_SMOOTHING_THRESHOLD").size();
}

} // namespace seam
