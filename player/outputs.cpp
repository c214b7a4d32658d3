// SPDX-License-Identifier: GPL-2.0-or-later
/* The player's outputs: its lines on the terminal, the contact sheet of the host's canvas, the
 * WAV of the host's mix, summary.json and host.log. */
#include "outputs.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <obs.h>

#include "observation.h"
#include "progress.h"

namespace fs = std::filesystem;

/* The user's standard error. libVLC writes its own chatter to file descriptor 2, which goes to
 * the output folder while the host runs. */
FILE *user_stderr = stderr;

/* One line on standard error, kept for the summary as well: an error, which the exit status
 * counts, or a note, which it does not. */
namespace {

void report_line(const std::string &text, bool error)
{
	/* Standard output first: where both streams go to one place, the lines keep their order. */
	fflush(stdout);
	fprintf(user_stderr, "corvale-play: %s\n", text.c_str());
	fflush(user_stderr);
	if (session *s = current) {
		std::lock_guard<std::mutex> guard(s->mutex);
		(error ? s->record.errors : s->record.notes).push_back(text);
	}
}

} // namespace

void error_line(const std::string &text)
{
	report_line(text, true);
}

void note_line(const std::string &text)
{
	report_line(text, false);
}

namespace {

const uint32_t thumb_width = 160, sheet_columns = 8;
const size_t max_thumbnails = 1800;

uint32_t thumb_height(const player_options &o)
{
	return (uint32_t)((uint64_t)thumb_width * o.height / o.width) & ~1u;
}

} // namespace

/* Each thumbnail is of a canvas frame in which the host drew a picture of the source, which this
 * callback gets a few frames after the host drew it: one at each item's first picture, then one
 * a second of its playback. */
void raw_video(void *, struct video_data *frame)
{
	session *s = current;
	if (!s)
		return;
	size_t picture;
	{
		std::lock_guard<std::mutex> guard(s->mutex);
		if (s->thumbnails_full)
			return;
		const auto &pictures = s->pictures;
		size_t k = pictures.size();
		while (k > 0 && pictures[k - 1].drawn_ns > frame->timestamp)
			k--;
		if (k == 0 || pictures[k - 1].drawn_ns != frame->timestamp)
			return; /* this frame shows no new picture, or none yet */
		picture = k - 1;
		const picture_seen &p = pictures[picture];
		long owner =
		    owner_of(s->record.items, delivered_ns(p, s->clock_offset == INT64_MAX ? 0 : s->clock_offset));
		if (owner == s->thumb_owner && p.played_ns < s->thumb_played_ns + 1000000000ull)
			return;
		/* The item before's last picture shown again is not the next item's first. */
		if (owner != s->thumb_owner && picture > 0 && p.print && p.print == pictures[picture - 1].print)
			return;
		s->thumb_owner = owner;
		s->thumb_played_ns = p.played_ns;
	}
	const player_options &o = s->options;
	rgb_image thumb = thumbnail_from_bgra(frame->data[0], frame->linesize[0], (uint32_t)o.width, (uint32_t)o.height,
					      thumb_width, thumb_height(o));
	std::lock_guard<std::mutex> guard(s->mutex);
	if (s->thumbnails.size() >= max_thumbnails)
		s->thumbnails_full = true;
	else
		s->thumbnails.push_back({std::move(thumb), picture});
}

void mixed_audio(void *, size_t, struct audio_data *audio)
{
	session *s = current;
	if (!s)
		return;
	const float *planes[2] = {(const float *)audio->data[0], (const float *)audio->data[1]};
	{
		std::lock_guard<std::mutex> guard(s->wav_mutex);
		s->wav.write(planes, audio->frames);
	}
	std::lock_guard<std::mutex> guard(s->mutex);
	s->record.mixed_audio_frames += audio->frames;
}

/* How an error line names an item. */
std::string item_name(const item_played &item)
{
	std::string name = "\"" + (item.path.empty() ? item.title : item.path) + "\"";
	if (item.in_list)
		name += " (item " + std::to_string(item.in_list) + " of \"" + item.list + "\")";
	return name;
}

/* "item 2/3" and, inside a playlist file, "item 1/1, its item 2/3". */
std::string item_place(const session &s, const item_played &item)
{
	std::string place =
	    "item " + (item.index ? std::to_string(item.index) : std::string("?")) + "/" + std::to_string(s.count());
	if (item.in_list) {
		const playlist_entry_guess *guess = entry_for_path(s, item.list);
		place += ", its item " + std::to_string(item.in_list);
		if (guess && !guess->sub_items.empty())
			place += "/" + std::to_string(guess->sub_items.size());
	}
	return place;
}

void write_contact_sheet(session &s)
{
	run_record &r = s.record;
	r.thumbnails = (int)s.thumbnails.size();
	if (s.thumbnails.empty())
		return;
	/* Each label is its picture's: the item it counts to and its place in that item. */
	std::vector<long> owners;
	std::vector<uint64_t> positions;
	picture_positions(r.items, s.pictures, s.clock_offset == INT64_MAX ? 0 : s.clock_offset, owners, positions);
	contact_sheet sheet(thumb_width, thumb_height(s.options), sheet_columns, max_thumbnails);
	std::string last_label;
	for (auto &thumb : s.thumbnails) {
		long owner = owners[thumb.picture];
		int index = owner >= 0 ? r.items[(size_t)owner].index : 0;
		std::string label = (index > 0 ? std::to_string(index) : std::string("?")) + "/" +
				    std::to_string(s.count()) + " " +
				    format_clock((int64_t)((positions[thumb.picture] + 500000) / 1000000));
		/* Two of one item's second (its first picture came before its start was known): the first. */
		if (label != last_label)
			sheet.add(std::move(thumb.image), label);
		last_label = label;
	}
	r.thumbnails = (int)sheet.size();
	s.thumbnails.clear();
	std::string error, path = (fs::path(s.options.output) / "contact-sheet.png").string();
	if (sheet.write_png(path, error))
		r.contact_sheet = path;
	else
		r.errors.push_back(error);
}

void write_run_files(session &s)
{
	const run_record &r = s.record;
	std::string summary = (fs::path(s.options.output) / "summary.json").string();
	if (FILE *f = fopen(summary.c_str(), "w")) {
		std::string json = summary_json(r);
		fwrite(json.data(), 1, json.size(), f);
		fclose(f);
	}
	if (FILE *f = fopen((fs::path(s.options.output) / "host.log").c_str(), "w")) {
		for (auto &line : s.host_log)
			fprintf(f, "%d %s\n", line.level, line.text.c_str());
		fclose(f);
	}
	size_t failed = 0;
	for (auto &item : r.items)
		failed += !item.error.empty();
	fflush(user_stderr);
	printf("played %d item(s)%s: %llu pictures, %llu audio blocks; ended by %s\n", r.items_reached_host,
	       failed ? (", " + std::to_string(failed) + " failed").c_str() : "", (unsigned long long)r.frames,
	       (unsigned long long)r.audio_blocks, r.ended_by.c_str());
	if (!r.contact_sheet.empty())
		printf("contact sheet: %s\n", r.contact_sheet.c_str());
	if (!r.audio_file.empty())
		printf("audio: %s\n", r.audio_file.c_str());
	printf("summary: %s\n", summary.c_str());
}

std::vector<report_entry> verdict_lines(const session &s, const std::vector<size_t> &judged)
{
	std::vector<report_entry> out;
	for (size_t k : judged) {
		const item_played &item = s.record.items[k];
		if (item.playlist_file)
			continue;
		if (!item.error.empty()) {
			out.push_back({report_entry::error, item_name(item) + ": " + item.error + item.libvlc_said});
			continue;
		}
		std::string line = item_place(s, item) + "  \"" + (item.path.empty() ? item.title : item.path) + "\": ";
		if (item.skipped) {
			line += item.cut ? "the run ended before anything of it arrived"
					 : "left before anything of it arrived";
		} else {
			line += "played, " + std::to_string(item.frames) + " pictures, " +
				std::to_string(item.audio_blocks) + " sound blocks";
			for (size_t t = 0; t < item.tags.size(); t++)
				line += (t ? ", " : "; ") + item.tags[t].first + " " + json_quote(item.tags[t].second);
		}
		out.push_back({report_entry::verdict, line});
		if (item.frames && !item.audio_blocks && s.options.audio_track > 1)
			out.push_back({report_entry::note, item_name(item) + ": no sound with --audio-track " +
							       std::to_string(s.options.audio_track) +
							       " (it may have fewer audio tracks)"});
	}
	return out;
}

void print_report(const std::vector<report_entry> &lines, bool terminal)
{
	for (const report_entry &line : lines) {
		if (terminal)
			printf("\r\033[K");
		if (line.kind == report_entry::verdict) {
			printf("%s\n", line.text.c_str());
			fflush(stdout);
		} else {
			report_line(line.text, line.kind == report_entry::error);
		}
	}
}
