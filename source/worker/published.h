// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <obs-module.h>
#include <vlc/vlc.h>

constexpr int metadata_tag_count = 26;

/* The tags of one media, in libVLC's field order, copied while libVLC held it. */
struct media_tags {
	std::string text[metadata_tag_count];
	bool set[metadata_tag_count] = {};
};
/* Reads them; on the thread that holds the media (libVLC's handlers, the worker). */
std::shared_ptr<const media_tags> read_media_tags(libvlc_media_t *media);

/* The host's requests that the worker has yet to carry out, newest last: what a query must answer
 * at once (a stop reads STOPPED) is answered from here until the worker resolved them all. */
struct pending_requests {
	int count = 0;
	bool has_state = false;
	obs_media_state state = OBS_MEDIA_STATE_NONE;
	bool has_position = false;
	long index = -1;
	std::string path;
	bool has_time = false;
	int64_t time_ms = 0;
};

/* What queries read, under `mutex`, held only to copy a few fields: a query never waits for
 * libVLC. The worker alone writes it; the slots write only `pending`. */
struct published_state {
	std::mutex mutex;
	/* The playlist's state, not the last item's: playing across item changes. */
	obs_media_state state = OBS_MEDIA_STATE_NONE;
	/* The play time: `time_ms` at `time_at_ns` (host clock), running on from there while
	 * `time_running`. Length in ms; 0 when unknown. */
	int64_t time_ms = 0;
	uint64_t time_at_ns = 0;
	bool time_running = false;
	int64_t length_ms = 0;
	/* Position of the entry playing or opened last (-1: none since the list was built), the
	 * number of entries, that entry's path, and the last entry's path (for the file dialog). */
	long index = -1;
	long count = 0;
	std::string path;
	std::string last_path;
	/* Every entry's path, for an answer right after play_playlist_item. */
	std::vector<std::string> paths;
	/* The tags of the media that plays; `media` names it by address. */
	std::shared_ptr<const media_tags> tags;
	const void *media = nullptr;
	pending_requests pending;
};

struct playlist_source;

/* From the worker. A state change also stops or starts the play time. */
void publish_state(playlist_source *ctx, obs_media_state state);
/* libVLC reported the play time: it never goes back while playing (a report behind the reading
 * holds it until libVLC caught up) and holds still while not playing. */
void publish_time_report(playlist_source *ctx, int64_t time_ms);
void publish_seek(playlist_source *ctx, int64_t time_ms);
void publish_length(playlist_source *ctx, int64_t length_ms);
/* The item the player was given: its tags, and a play time from 0. */
void publish_new_item(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags);
/* True when `media` is the one that plays and a tag changed. */
bool publish_tags(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags);
void publish_position(playlist_source *ctx, long index, const char *path);
/* A new list; `index`: the entry it starts at right after (-1: none). */
void publish_list(playlist_source *ctx, std::vector<std::string> paths, long index = -1);
/* The worker carried out a request: once none is left, queries read what it published. */
void resolve_request(playlist_source *ctx);

/* From the slots, before the command is queued: the state, position (an entry's index) or
 * play time a query reads until the worker carried it out; `has_*` false leaves that part alone. */
struct request_view {
	bool has_state = false;
	obs_media_state state = OBS_MEDIA_STATE_NONE;
	long index = -1; /* -1: no position */
	bool has_time = false;
	int64_t time_ms = 0;
};
/* False when the view names an entry that is not in the list (nothing is requested then). */
bool request(playlist_source *ctx, const request_view &view);

/* The host's queries and the procedures' answers. */
obs_media_state published_get_state(playlist_source *ctx);
int64_t published_get_time(playlist_source *ctx);
int64_t published_get_duration(playlist_source *ctx);
/* Position, count and path of the entry, as the pending requests leave them. */
void published_get_position(playlist_source *ctx, long *index, long *count, std::string *path);
long published_get_count(playlist_source *ctx);
/* False when no media plays; `set` false when it has no text for the field. */
bool published_get_tag(playlist_source *ctx, int field, std::string *text, bool *set);
