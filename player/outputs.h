// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The player's outputs: its lines, the contact sheet, the WAV of the mix, the summary files. */

#include <cstdio>
#include <string>
#include <vector>

#include "run_state.h"

/* The user's standard error, also while file descriptor 2 goes to libVLC's log. */
extern FILE *user_stderr;

/* One line on the user's standard error, kept for the summary: an error, which the exit status
 * counts, or a note, which it does not. */
void error_line(const std::string &text);
void note_line(const std::string &text);

/* The host's raw video callback: thumbnails of the composed canvas for the contact sheet. */
void raw_video(void *, struct video_data *frame);

/* The host's raw audio callback: the mix into audio.wav. */
void mixed_audio(void *, size_t, struct audio_data *audio);

/* How a line names an item: its path, and inside a playlist file which of its items. */
std::string item_name(const item_played &item);

/* "item 2/3" and, inside a playlist file, "item 1/1, its item 2/3". */
std::string item_place(const session &s, const item_played &item);

/* Writes contact-sheet.png of the thumbnails taken, when there is one, each labelled with its
 * picture's item and place in it. Once the deliveries are attributed, after the host stopped. */
void write_contact_sheet(session &s);

/* Writes summary.json and host.log, and prints the summary lines. */
void write_run_files(session &s);

/* One line of the report, printed in order: an item's verdict on standard output, an error or a
 * note on standard error. */
struct report_entry {
	enum kind_t { verdict, error, note } kind;
	std::string text;
};

/* The lines for items just judged: for one that played its verdict with what arrived and its tags,
 * for one left before anything of it arrived a word on that, for one that failed its error (what
 * libVLC said and where the rest is), and a note where --audio-track gave no sound. A playlist
 * file's own opening has none. Under the mutex. */
std::vector<report_entry> verdict_lines(const session &s, const std::vector<size_t> &judged);

/* Prints the lines in their order, errors and notes also kept for the summary; on a terminal in
 * place of the progress line, which the next redraw puts back. */
void print_report(const std::vector<report_entry> &lines, bool terminal);
