// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Playback observation: the host's callbacks that record what reaches the host from the source,
 * and the judgement of each item from that record. */

#include <cstdarg>
#include <string>
#include <vector>

#include <obs.h>

#include "playlist_position.h"
#include "run_state.h"

/* The media signals of the source the player listens to. */
extern const char *const media_signals[10];

/* The host's log handler: every line into the run's host log, the module's own also apart. */
void log_handler(int level, const char *format, va_list args, void *);

/* A media signal of the source (`data` is its name); the module raises them on a thread of its
 * own. */
void on_media_signal(void *data, calldata_t *);

/* Called as the module hands each sound block to the host, on the module's audio thread. */
void tap_audio(void *, obs_source_t *, const struct audio_data *audio, bool);

/* Registers the async video filter through which the player sees every picture the host takes
 * from the source. */
void register_tap(void);

/* The predicted entry for a path the module names, or null. */
const playlist_entry_guess *entry_for_path(const session &s, const std::string &path);

/* The text of one tag through the module's get_metadata procedure; "" when unset. */
std::string metadata(obs_source_t *source, const char *tag);

/* Judges the items that are over, in order, from `judged` on, and returns them: an item is over
 * when the next one started, when it ended, or at the end of the run (`run_over`), when the item
 * still current is judged by what arrived of it until then. Its deliveries are counted a moment
 * later, since the host takes pictures a little after the module gave them. Sets each one's
 * error (with what libVLC said) or marks it skipped. Under the mutex. */
std::vector<size_t> judge_items(session &s, size_t &judged, bool run_over, bool playlist_end);

/* Reads the current item's tags (item_tags) through get_metadata once something of it reached
 * the host, and again each second while it plays, keeping what is set. `position` is the
 * module's last word on the entry playing, null when it has none. Not under the mutex. */
void read_tags(session &s, int state, const playlist_position *position);

/* Notes the current item's length from the module's first answer while it plays. */
void note_duration(session &s, int state, int64_t duration_ms);
