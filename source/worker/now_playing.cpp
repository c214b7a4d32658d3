// SPDX-License-Identifier: GPL-2.0-or-later

#include "now_playing.h"

#include "network_item.h"
#include "walk.h"
#include "../now_playing/now_playing_format.h"

/* The now-playing file, on the worker: written when an item starts and when its tags change,
 * emptied when playback stops or the list ends. The writer skips a text that did not change and
 * warns once about a path it cannot write, the check once about a format; playback never waits on
 * it beyond the write. */

void playlist_now_playing_configure(playlist_source *ctx)
{
	const worker_state &w = ctx->w;
	/* A new path (or none) first empties the file written before. */
	if (!w.settings || w.settings->now_playing_file.empty()) {
		ctx->w.now_playing.write(nullptr, std::string());
		return;
	}
	/* Here, not at each write: a format that says something odd is warned about once. */
	ctx->w.now_playing_format.check(w.settings->now_playing_format);
}

void playlist_now_playing_changed(playlist_source *ctx)
{
	worker_state &w = ctx->w;
	if (!w.settings || w.settings->now_playing_file.empty())
		return;
	/* Nothing plays, or a network item has yet to flow: the file says nothing (it is written
	 * once the item's pictures or sound reach the host). */
	if (at_rest(w.phase) ||
	    ((w.phase == list_phase::opening || w.phase == list_phase::buffering) && network_item_at_hand(ctx)))
		return;
	std::string title, artist, album, now;
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		const published_state &p = ctx->published;
		if (!p.media || !p.tags)
			return;
		title = p.tags->text[libvlc_meta_Title];
		artist = p.tags->text[libvlc_meta_Artist];
		album = p.tags->text[libvlc_meta_Album];
		now = p.tags->text[libvlc_meta_NowPlaying];
	}
	now_playing_fields fields;
	fields.title = title.c_str();
	fields.artist = artist.c_str();
	fields.album = album.c_str();
	fields.now_playing = now.c_str();
	const long last = walk_last_entry(ctx);
	std::string unlisted;
	long follows = -1;
	bool wraps = false;
	if (last >= 0 && (size_t)last < w.entries.num) {
		fields.path = w.entries.array[last].path;
		fields.index = (size_t)last + 1;
	} else if (walk_unlisted(ctx, &unlisted, &follows, &wraps)) {
		/* An edit removed it while it plays: it has no place in the list, only its path. */
		fields.path = unlisted.c_str();
	}
	fields.count = w.entries.num;
	w.now_playing.write(w.settings->now_playing_file.c_str(),
			    now_playing_text(fields, w.settings->now_playing_format.c_str()));
}

void playlist_now_playing_clear(playlist_source *ctx)
{
	ctx->w.now_playing.clear();
}
