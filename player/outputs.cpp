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
void report_line(const std::string &text, bool error)
{
	fprintf(user_stderr, "corvale-play: %s\n", text.c_str());
	fflush(user_stderr);
	if (session *s = current) {
		std::lock_guard<std::mutex> guard(s->mutex);
		(error ? s->record.errors : s->record.notes).push_back(text);
	}
}

void error_line(const std::string &text)
{
	report_line(text, true);
}

void note_line(const std::string &text)
{
	report_line(text, false);
}

/* Thumbnails of the host's composed canvas (BGRA): at the first picture, then one a second. */
void raw_video(void *, struct video_data *frame)
{
	session *s = current;
	if (!s)
		return;
	uint64_t t = frame->timestamp;
	bool playing = s->state == OBS_MEDIA_STATE_PLAYING && s->frames > 0;
	std::lock_guard<std::mutex> guard(s->sheet_mutex);
	if (s->last_raw_ns && playing && t > s->last_raw_ns)
		s->played_ns += t - s->last_raw_ns;
	s->last_raw_ns = t;
	if (!playing || !s->sheet || s->played_ns < s->next_thumb_ns)
		return;
	s->next_thumb_ns = s->played_ns + 1000000000ull;
	const player_options &o = s->options;
	uint32_t tw = 160, th = (uint32_t)(160ull * o.height / o.width) & ~1u;
	rgb_image thumb = thumbnail_from_bgra(frame->data[0], frame->linesize[0], o.width, o.height, tw, th);
	int index = s->shown_index;
	std::string label = (index > 0 ? std::to_string(index) : std::string("?")) + "/" +
			    std::to_string(s->entries.size()) + " " + format_clock(s->media_time);
	s->sheet->add(std::move(thumb), label);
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

void write_contact_sheet(session &s, const contact_sheet &sheet)
{
	s.record.thumbnails = (int)sheet.size();
	if (!sheet.size())
		return;
	std::string error, path = (fs::path(s.options.output) / "contact-sheet.png").string();
	if (sheet.write_png(path, error))
		s.record.contact_sheet = path;
	else
		s.record.errors.push_back(error);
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
	printf("played %zu item(s): %llu pictures, %llu audio blocks; ended by %s\n", r.items.size(),
	       (unsigned long long)r.frames, (unsigned long long)r.audio_blocks, r.ended_by.c_str());
	if (!r.contact_sheet.empty())
		printf("contact sheet: %s\n", r.contact_sheet.c_str());
	if (!r.audio_file.empty())
		printf("audio: %s\n", r.audio_file.c_str());
	printf("summary: %s\n", summary.c_str());
}
