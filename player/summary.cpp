// SPDX-License-Identifier: GPL-2.0-or-later
#include "summary.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

// Turns the record of a run into the text of summary.json. finish_gaps has to come first: for each
// item it runs find_gaps over the picture timestamps and stores the median period, the longest
// steady gap and the gaps found in the record. summary_json then only reads the record and builds
// one string, passing text through json_quote and fractional values through number; the settings
// alone go in as they are. Without finish_gaps before it, it writes whatever periods and gaps the
// record already holds.
const char *const item_tags[4] = {"title", "artist", "album", "now_playing"};

std::string json_quote(const std::string &text)
{
	std::string out = "\"";
	for (size_t i = 0; i < text.size(); i++) {
		unsigned char c = (unsigned char)text[i];
		if (c >= 0x80) {
			/* Whole UTF-8 sequences pass; any other byte becomes U+FFFD, so the file stays JSON. */
			size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
			// The size test keeps the loop below from reading past the end when the text is cut
			// off inside a sequence.
			bool valid = length && i + length <= text.size();
			for (size_t k = 1; valid && k < length; k++)
				valid = ((unsigned char)text[i + k] & 0xc0) == 0x80;
			if (valid && length == 3) {
				unsigned char d = (unsigned char)text[i + 1];
				/* no overlong forms, no UTF-16 surrogates */
				valid = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);
			}
			if (valid && length == 4) {
				unsigned char d = (unsigned char)text[i + 1];
				// f0 followed by less than 90 would spell a value under U+10000 in too many bytes;
				// f4 followed by 90 or more would lie past U+10FFFF, the last code point.
				valid = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
			}
			if (valid) {
				out.append(text, i, length);
				// The loop's own i++ steps over the last byte of the sequence.
				i += length - 1;
			} else {
				// Replaces one byte and resumes at the next, so a text ending in the cut-off e2 82
				// gets two replacements.
				out += "\\ufffd";
			}
			continue;
		}
		switch (c) {
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if (c < 0x20 || c == 0x7f) {
				char buffer[8];
				snprintf(buffer, sizeof(buffer), "\\u%04x", c);
				out += buffer;
			} else {
				out += (char)c;
			}
		}
	}
	return out + "\"";
}

// Index i means the same picture in ts, arrivals and held. With a period of 40 ms, an interval of
// 120 ms is a gap of 80 ms, while one of exactly 80 ms is none. Gaps are appended to what `gaps`
// already holds; when no period can be told, nothing is appended and 0 is returned.
double find_gaps(const std::vector<uint64_t> &ts, const std::vector<double> &arrivals, size_t warmup,
		 std::vector<frame_gap> &gaps, const std::vector<uint8_t> &held)
{
	// A picture past the end of `held` counts as not held, so an empty vector leaves nothing out.
	auto counts = [&](size_t i) { /* interval between pictures i and i + 1 */
				      return !(i < held.size() && held[i]) && !(i + 1 < held.size() && held[i + 1]);
	};
	// `intervals` keeps even those next to held pictures, so that its index still names the
	// pictures; `sorted` takes only those that count.
	std::vector<double> intervals, sorted;
	for (size_t i = 1; i < ts.size(); i++) {
		// The timestamps are unsigned: a step backwards would wrap to a huge interval, so it
		// becomes 0.
		intervals.push_back(ts[i] > ts[i - 1] ? (double)(ts[i] - ts[i - 1]) / 1e6 : 0.0);
		if (counts(i - 1))
			sorted.push_back(intervals.back());
	}
	if (sorted.size() < 2)
		return 0;
	// Only the middle element has to be in place. With an even count it is the upper of the two:
	// 40, 40, 42, 120 gives 42.
	std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
	double period = sorted[sorted.size() / 2];
	// Repeated or backward timestamps can make the median 0, and the test below would then take
	// positive intervals of any length for gaps.
	if (period <= 0)
		return 0;
	/* libVLC displays an item's last picture up to about two periods after the one before it,
	 * and may show it once more while the item ends; the host now shows both (the end's clear
	 * used to drop them): neither interval is a steady-state gap. */
	for (size_t i = 0; i < intervals.size(); i++) {
		// The last two intervals are left out here but still count for the median: 10 pictures
		// make 9 intervals, of which 0 to 6 are looked at.
		if (intervals[i] <= 2 * period || !counts(i) || i + 2 >= intervals.size())
			continue;
		frame_gap gap;
		gap.at = i + 1 < arrivals.size() ? arrivals[i + 1] : 0;
		gap.length_ms = intervals[i] - period;
		// Compared with the interval's index, so intervals next to held pictures use up the
		// warm-up too.
		gap.steady = i >= warmup;
		gaps.push_back(gap);
	}
	return period;
}

void finish_gaps(run_record &record, const std::vector<std::vector<double>> &arrivals)
{
	// Cleared so that a second call replaces the gaps instead of doubling them.
	record.gaps.clear();
	for (size_t i = 0; i < record.items.size(); i++) {
		item_played &item = record.items[i];
		std::vector<frame_gap> gaps;
		static const std::vector<double> none;
		/* Past the first few pictures: libVLC settles its clock on the first ones. */
		item.frame_period_ms =
		    find_gaps(item.timestamps, i < arrivals.size() ? arrivals[i] : none, 5, gaps, item.held);
		item.max_steady_gap_ms = 0;
		for (auto &gap : gaps)
			if (gap.steady)
				item.max_steady_gap_ms = std::max(item.max_steady_gap_ms, gap.length_ms);
		// Gaps of the warm-up go into the record as well, marked as not steady; only the maximum
		// ignores them.
		record.gaps.insert(record.gaps.end(), gaps.begin(), gaps.end());
	}
}

namespace {

std::string number(double value)
{
	// JSON has no form for NaN or infinity.
	if (!std::isfinite(value))
		return "null";
	char buffer[32];
	snprintf(buffer, sizeof(buffer), "%.3f", value);
	return buffer;
}

std::string integer(uint64_t value)
{
	return std::to_string(value);
}

std::string string_array(const std::vector<std::string> &values)
{
	std::string out = "[";
	for (size_t i = 0; i < values.size(); i++)
		out += (i ? ", " : "") + json_quote(values[i]);
	return out + "]";
}

} // namespace

std::string summary_json(const run_record &r)
{
	std::string j = "{\n";
	j += "  \"player\": \"corvale-play\",\n";
	j += "  \"module\": " + json_quote(r.module_path) + ",\n";
	// Inserted unquoted, as an object, so it must already be valid JSON.
	j += "  \"settings\": " + (r.settings_json.empty() ? std::string("{}") : r.settings_json) + ",\n";
	j += "  \"playlist\": " + string_array(r.playlist) + ",\n";
	j += "  \"ended_by\": " + json_quote(r.ended_by) + ",\n";
	j += "  \"exit_status\": " + std::to_string(r.exit_status) + ",\n";
	j += "  \"duration\": " + number(r.duration) + ",\n";

	j += "  \"items_played\": [";
	for (size_t i = 0; i < r.items.size(); i++) {
		const item_played &it = r.items[i];
		// The comma goes before each element but the first, which leaves none trailing.
		j += i ? ",\n    {" : "\n    {";
		j += "\"index\": " + std::to_string(it.index);
		if (it.in_list)
			j += ", \"in_list\": " + std::to_string(it.in_list) + ", \"list\": " + json_quote(it.list);
		// This flag and the next are written only when true: to a reader, a missing key means
		// false.
		if (it.playlist_file)
			j += ", \"playlist_file\": true";
		if (it.skipped)
			j += ", \"skipped\": true";
		j += ", \"path\": " + json_quote(it.path);
		j += ", \"title\": " + json_quote(it.title);
		j += ", \"tags\": {";
		for (size_t k = 0; k < it.tags.size(); k++)
			j += (k ? ", " : "") + json_quote(it.tags[k].first) + ": " + json_quote(it.tags[k].second);
		j += "}";
		j += ", \"started\": " + number(it.started);
		j += ", \"ended\": " + (it.ended < 0 ? std::string("null") : number(it.ended));
		j += ", \"frames\": " + integer(it.frames);
		j += ", \"audio_blocks\": " + integer(it.audio_blocks);
		j += ", \"frame_period_ms\": " + number(it.frame_period_ms);
		j += ", \"max_steady_gap_ms\": " + number(it.max_steady_gap_ms);
		j += ", \"formats\": [";
		for (size_t k = 0; k < it.formats.size(); k++)
			j += (k ? ", " : "") + std::string("{\"format\": ") + json_quote(it.formats[k].name) +
			     ", \"width\": " + std::to_string(it.formats[k].width) +
			     ", \"height\": " + std::to_string(it.formats[k].height) +
			     ", \"frames\": " + integer(it.formats[k].frames) + "}";
		j += "]";
		if (!it.error.empty())
			j += ", \"error\": " + json_quote(it.error);
		j += "}";
	}
	j += r.items.empty() ? "],\n" : "\n  ],\n";
	j += "  \"items_reached_host\": " + std::to_string(r.items_reached_host) + ",\n";

	j += "  \"video_formats\": [";
	for (size_t i = 0; i < r.formats.size(); i++) {
		const video_format_seen &f = r.formats[i];
		j += i ? ",\n    {" : "\n    {";
		j += "\"format\": " + json_quote(f.format);
		j += ", \"width\": " + std::to_string(f.width) + ", \"height\": " + std::to_string(f.height);
		// One operand has to be a std::string, as two C strings cannot be added.
		j += ", \"full_range\": " + std::string(f.full_range ? "true" : "false");
		j += ", \"frames\": " + integer(f.frames) + ", \"first_seen\": " + number(f.first_seen) + "}";
	}
	j += r.formats.empty() ? "],\n" : "\n  ],\n";

	j += "  \"frames_received\": " + integer(r.frames) + ",\n";
	j += "  \"audio_blocks_received\": " + integer(r.audio_blocks) + ",\n";
	j += "  \"audio_frames_received\": " + integer(r.audio_frames) + ",\n";
	j += "  \"mixed_audio_frames\": " + integer(r.mixed_audio_frames) + ",\n";
	j += "  \"sample_rate\": " + std::to_string(r.sample_rate) + ",\n";

	j += "  \"gaps\": [";
	for (size_t i = 0; i < r.gaps.size(); i++) {
		const frame_gap &g = r.gaps[i];
		j += (i ? ", " : "") + std::string("{\"at\": ") + number(g.at) +
		     ", \"length_ms\": " + number(g.length_ms) + ", \"steady\": " + (g.steady ? "true" : "false") + "}";
	}
	j += "],\n";

	j += "  \"events\": [";
	for (size_t i = 0; i < r.events.size(); i++) {
		const media_event &e = r.events[i];
		j += i ? ",\n    " : "\n    ";
		j += "{\"at\": " + number(e.at) + ", \"event\": " + json_quote(e.name) +
		     ", \"item\": " + std::to_string(e.item) + "}";
	}
	j += r.events.empty() ? "],\n" : "\n  ],\n";

	j += "  \"module_log\": [";
	for (size_t i = 0; i < r.module_log.size(); i++) {
		j += i ? ",\n    " : "\n    ";
		j += "{\"level\": " + std::to_string(r.module_log[i].level) +
		     ", \"text\": " + json_quote(r.module_log[i].text) + "}";
	}
	j += r.module_log.empty() ? "],\n" : "\n  ],\n";

	j += "  \"errors\": " + string_array(r.errors) + ",\n";
	j += "  \"notes\": " + string_array(r.notes) + ",\n";
	j += "  \"position_from\": " + json_quote(r.position_from) + ",\n";
	j += "  \"entries\": " + std::to_string(r.entries) + ",\n";
	// Both keys are absent when no file was named; with a file that never held a text, the list is
	// there but empty.
	if (!r.now_playing_file.empty()) {
		j += "  \"now_playing_file\": " + json_quote(r.now_playing_file) + ",\n";
		j += "  \"now_playing\": [";
		for (size_t i = 0; i < r.now_playing.size(); i++)
			j += (i ? ",\n    " : "\n    ") + std::string("{\"at\": ") + number(r.now_playing[i].at) +
			     ", \"text\": " + json_quote(r.now_playing[i].text) + "}";
		j += r.now_playing.empty() ? "],\n" : "\n  ],\n";
	}
	j += "  \"contact_sheet\": " + json_quote(r.contact_sheet) + ",\n";
	j += "  \"thumbnails\": " + std::to_string(r.thumbnails) + ",\n";
	// The last member, hence no comma; a new one goes above it.
	j += "  \"audio\": " + json_quote(r.audio_file) + "\n";
	j += "}\n";
	return j;
}
