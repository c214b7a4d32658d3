// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The player's outputs: its lines, the contact sheet, the WAV of the mix, the summary files. */

#include <cstdio>
#include <string>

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

/* Writes contact-sheet.png from the sheet when it holds a thumbnail. Under the mutex. */
void write_contact_sheet(session &s, const contact_sheet &sheet);

/* Writes summary.json and host.log, and prints the summary lines. */
void write_run_files(session &s);
