// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The host's log says why: one warning per item the worker skips or stream it gives up, naming
 * the source (as the host named it at the last update), the entry as listed and the reason, in
 * libVLC's own words where it logged one for that item (libvlc/log_capture.h). At most one line
 * a second per source: what fails meanwhile is told in one line when the second is over
 * ("and 12 more skipped ..."). On the worker. */

#include <cstdint>
#include <string>

struct playlist_source;

/* The worker's own: when its last line went out (libVLC clock, us; 0: none yet), and what failed
 * since without a line of its own. */
struct item_log_state {
	int64_t last_line_us = 0;
	uint32_t held_skipped = 0;
	uint32_t held_given_up = 0;
	uint32_t held_tries = 0;
	std::string held_last;
};

/* Why the worker left an item: the module's own words, to which libVLC's are added. */
enum item_skip_reason {
	SKIP_ERROR,          /* libVLC reported an error opening or playing it */
	SKIP_OPENING_STUCK,  /* it stayed opening for the watch's limit */
	SKIP_NEVER_PLAYED,   /* a network item that played nothing for the watch's limit */
	SKIP_NOTHING_PLAYED, /* it ended without a picture or a sound reaching the host */
	SKIP_NESTING,        /* a playlist file that opens items in a row with nothing playing */
};

/* Called where the worker leaves the item at hand, before it moves on (the walk still names it). */
void item_log_skipped(playlist_source *ctx, item_skip_reason why);
/* A network item that played, then stood still for the watch's limit: given up. */
void item_log_given_up(playlist_source *ctx);
/* At the end of an item: a skip when nothing of it reached the host and it is no playlist file. */
void item_log_on_end(playlist_source *ctx);
/* One reconnect try (1, 2, ...) of the item at hand, and why it is needed: a line of its own
 * under the same limit. */
void item_log_reconnect(playlist_source *ctx, unsigned attempt, const char *why);

/* The worker's deadline for the line of what was held (libVLC clock, us; 0: none). */
int64_t item_log_deadline(playlist_source *ctx);
void item_log_on_time(playlist_source *ctx, int64_t now_us);
/* What is held goes out now: the session ends. */
void item_log_flush(playlist_source *ctx);
