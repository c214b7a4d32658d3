// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* A clip of audio and subtitle tracks made by ffmpeg, and what tells them apart in what the host
 * receives: the tone's pitch and the text's colour. */

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_host.h"

/* A subtitle file of one text, in one colour: for the whole clip, or `seconds` of texts of half a
 * second each (a track selected while the clip plays shows the next one). */
inline std::string subtitle_file(const std::string &name, const std::string &colour, const std::string &text,
				 int seconds = 0)
{
	const std::string path = scratch_dir("tracks-" + name) + "/" + name + ".srt";
	std::ofstream out(path);
	auto at = [](int ms) {
		char t[16];
		snprintf(t, sizeof(t), "00:00:%02d,%03d", ms / 1000, ms % 1000);
		return std::string(t);
	};
	const int texts = seconds ? seconds * 2 : 1;
	for (int i = 0; i < texts; i++)
		out << i + 1 << "\n"
		    << at(seconds ? i * 500 : 0) << " --> " << (seconds ? at(i * 500 + 500) : at(9000))
		    << "\n<font color=\"" << colour << "\">" << text << "</font>\n\n";
	return path;
}

/* Two audio tracks (a 440 Hz and a 1000 Hz tone) and two subtitle tracks (a red text, flagged as
 * the default, and a green one) on black, `seconds` long; `repeated`: the texts come every half
 * second. */
inline std::string tracks_clip(int seconds = 3, bool repeated = false)
{
	const int every = repeated ? seconds : 0;
	const std::string one = subtitle_file("one", "#FF0000", "ONE ONE", every),
			  two = subtitle_file("two", "#00FF00", "TWO TWO", every);
	const std::string d = std::to_string(seconds);
	return test_media("tracks-two-audio-two-subtitles-" + d + "s" + (repeated ? "-repeated" : "") + ".mkv",
			  "-f lavfi -i color=c=black:size=320x240:rate=25:duration=" + d +
			      " -f lavfi -i "
			      "sine=frequency=440:sample_rate=48000:duration=" +
			      d +
			      " -f lavfi -i "
			      "sine=frequency=1000:sample_rate=48000:duration=" +
			      d + " -i '" + one + "' -i '" + two +
			      "' -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -c:v libx264 -pix_fmt yuv420p -c:a "
			      "flac -c:s srt -disposition:a:0 default -disposition:a:1 0 -disposition:s:0 default "
			      "-disposition:s:1 0");
}

/* The pitch of a tone from its zero crossings, past the first tenth of a second. */
inline double pitch(const std::vector<float> &samples, double rate)
{
	const size_t from = (size_t)(rate / 10);
	if (samples.size() < from + (size_t)(rate / 2))
		return 0;
	size_t crossings = 0;
	for (size_t i = from + 1; i < samples.size(); i++)
		crossings += (samples[i - 1] < 0) != (samples[i] < 0);
	return crossings / 2.0 / ((double)(samples.size() - from) / rate);
}

/* Pixels of the text's colour in a picture of black (4:2:0 chroma): red lifts Cr, green lowers
 * both Cb and Cr. */
struct Text {
	size_t red = 0, green = 0;
};

inline Text text_in(const FrameTap::Frame &f)
{
	Text t;
	if (f.format != VIDEO_FORMAT_I420)
		return t;
	const uint32_t w = (f.width + 1) / 2, h = (f.height + 1) / 2;
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			const int u = f.planes[1][(size_t)y * f.linesize[1] + x];
			const int v = f.planes[2][(size_t)y * f.linesize[2] + x];
			t.red += v > 180;
			t.green += u < 100 && v < 100;
		}
	return t;
}

/* The most text of each colour in any picture the host received. */
inline Text most_text(const FrameTap &frames)
{
	Text most;
	for (const FrameTap::Frame &f : frames.frames()) {
		const Text t = text_in(f);
		most.red = std::max(most.red, t.red);
		most.green = std::max(most.green, t.green);
	}
	return most;
}
