// SPDX-License-Identifier: GPL-2.0-or-later
#include "item_log.h"

#include <algorithm>

#include <util/base.h>

#include "clock.h"
#include "context.h"
#include "recovery_limits.h"
#include "walk.h"
#include "../../libvlc/log_capture.h"

namespace {

/* At most one line a second per source. */
constexpr int64_t line_interval_us = 1'000'000;

// The limits in these texts are literals, so a change to a limit has to be repeated here;
// item_log_given_up works its seconds out from watch_limit_us instead.
const char *reason_text(item_skip_reason why)
{
	switch (why) {
	case SKIP_ERROR:
		return "libVLC could not play it";
	case SKIP_OPENING_STUCK:
		return "it was still opening after 10 s";
	case SKIP_NEVER_PLAYED:
		return "nothing of it played for 10 s";
	case SKIP_NOTHING_PLAYED:
		return "it ended without a picture or a sound reaching the host";
	case SKIP_NESTING:
		return "its playlist file opened 64 items in a row with nothing playing (does it name itself?)";
	}
	return "";
}

std::string source_name(const playlist_source *ctx)
{
	// No settings exist before the first update; the line then carries an empty name.
	return ctx->w.settings ? ctx->w.settings->source_name : std::string();
}

/* The entry as the list holds it; an item inside a playlist file by its place there. */
std::string entry_text(const playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	std::string text = "'";
	// -1 before an entry was given, and checked against the list's size too: out of range, the
	// text is just a pair of quotes.
	const long last = walk_last_entry(ctx);
	if (last >= 0 && (size_t)last < w.entries.num)
		text += w.entries.array[last].path;
	text += "'";
	const walk_place place = walk_where(ctx);
	if (place.depth > 0)
		text += " (its item " + std::to_string(place.item + 1) + ")";
	return text;
}

// Begins with its own "; " so that callers append it straight after the reason.
std::string libvlc_words(const playlist_source *ctx)
{
	const std::string said = log_capture_item_errors(ctx->log_slot);
	return said.empty() ? "; libVLC logged no error for it" : "; libVLC says: " + said;
}

// Both direct and flushed lines go out here, so the stamp it leaves spaces the next one from
// either.
void write_line(playlist_source *ctx, const std::string &what)
{
	blog(LOG_WARNING, "[vlc-video-corvale] '%s': %s", source_name(ctx).c_str(), what.c_str());
	ctx->w.item_log.last_line_us = worker_now_us();
}

// Empty when nothing is held. With 12 skips and 1 try held it gives "and 12 more skipped, 1 more
// reconnect try".
std::string held_text(const item_log_state &s)
{
	std::string text;
	auto add = [&](uint32_t count, const char *one, const char *many) {
		if (!count)
			return;
		text += text.empty() ? "and " : ", ";
		text += std::to_string(count) + " more " + (count == 1 ? one : many);
	};
	add(s.held_skipped, "skipped", "skipped");
	add(s.held_given_up, "stream given up", "streams given up");
	add(s.held_tries, "reconnect try", "reconnect tries");
	return text;
}

// Counts and text go together: a non-empty held_last is what tells the deadline and the flush that
// something waits.
void forget_held(item_log_state &s)
{
	s.held_skipped = s.held_given_up = s.held_tries = 0;
	s.held_last.clear();
}

enum line_kind { LINE_SKIPPED, LINE_GIVEN_UP, LINE_TRY };

/* Writes `what` now, or holds it when the last line is less than a second old. */
void tell(playlist_source *ctx, line_kind kind, std::string what)
{
	item_log_state &s = ctx->w.item_log;
	const int64_t now = worker_now_us();
	// With the last line at 5,000,000 us, a call at 5,400,000 is held and one at 6,000,000 is
	// written. A stamp of 0 lets the first line out at once.
	if (s.last_line_us && now < s.last_line_us + line_interval_us) {
		(kind == LINE_SKIPPED ? s.held_skipped : kind == LINE_GIVEN_UP ? s.held_given_up : s.held_tries)++;
		// Only the newest text is kept; earlier ones survive as counts.
		s.held_last = std::move(what);
		return;
	}
	/* What was held and not yet told (the worker was busy past its deadline) goes with it. */
	const std::string held = held_text(s);
	if (!held.empty())
		what += " (" + held + " before it)";
	// Without this the flush would tell the same failures a second time.
	forget_held(s);
	write_line(ctx, what);
}

} // namespace

void item_log_skipped(playlist_source *ctx, item_skip_reason why)
{
	tell(ctx, LINE_SKIPPED, "skipped " + entry_text(ctx) + ": " + reason_text(why) + libvlc_words(ctx));
}

void item_log_given_up(playlist_source *ctx)
{
	// A negative caching value reads as 0 in the line.
	const int64_t caching_ms = std::max(ctx->w.network_caching, 0);
	tell(ctx, LINE_GIVEN_UP,
	     "gave up " + entry_text(ctx) + ": no new data for " + std::to_string(watch_limit_us / 1'000'000) +
		 " s plus its " + std::to_string(caching_ms) + " ms of network caching" + libvlc_words(ctx));
}

void item_log_on_end(playlist_source *ctx)
{
	const bridge_state &b = player_at_hand(ctx).bridge;
	const uint64_t item = b.item.load();
	// One match is enough: a video format, a picture or a sound recorded for the current item
	// means it was not skipped.
	if (b.video_format_item.load() == item || b.video_output_item.load() == item ||
	    b.audio_output_item.load() == item)
		return;
	/* A playlist file ends without a picture too: libVLC added the items it names. */
	if (walk_item_named_items(ctx))
		return;
	item_log_skipped(ctx, SKIP_NOTHING_PLAYED);
}

void item_log_reconnect(playlist_source *ctx, unsigned attempt, const char *why)
{
	tell(ctx, LINE_TRY,
	     "reconnecting to " + entry_text(ctx) + " (try " + std::to_string(attempt) + "): " + (why ? why : ""));
}

int64_t item_log_deadline(playlist_source *ctx)
{
	const item_log_state &s = ctx->w.item_log;
	return s.held_last.empty() ? 0 : s.last_line_us + line_interval_us;
}

// Does nothing before the deadline, or when the deadline is 0 because nothing is held.
void item_log_on_time(playlist_source *ctx, int64_t now_us)
{
	const int64_t due = item_log_deadline(ctx);
	if (due && now_us >= due)
		item_log_flush(ctx);
}

// Does not look at the interval itself; item_log_on_time does that before calling.
void item_log_flush(playlist_source *ctx)
{
	item_log_state &s = ctx->w.item_log;
	if (s.held_last.empty())
		return;
	// The counts include the last one: three held skips read "and 3 more skipped; the last: ..."
	// with the third's text. The line is built before forget_held clears its parts.
	const std::string line = held_text(s) + "; the last: " + s.held_last;
	forget_held(s);
	write_line(ctx, line);
}
