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

/* Where the walk stands, for the save slot: the entry whose item plays (or whose playlist file the
 * item is in), the position among the file's items and their count, and how deep (0: at an entry
 * itself). */
struct walk_place {
	long entry = -1;
	long item = -1;
	long item_count = 0;
	size_t depth = 0;
};

struct resume_point;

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
	/* A new item or a seek: the time holds at `time_ms` until the first picture or sound after
	 * it (publish_time_anchor); then, until libVLC's reports caught up with the reading, a report
	 * a little behind it leaves it running. */
	bool time_awaits = false;
	bool time_leads = false;
	int64_t length_ms = 0;
	/* Position of the entry playing or opened last (-1: none since the list was built), the
	 * number of entries, that entry's path, and the last entry's path (for the file dialog). */
	long index = -1;
	long count = 0;
	std::string path;
	std::string last_path;
	/* Every entry's path, for an answer right after play_playlist_item. */
	std::vector<std::string> paths;
	/* The item that plays is no longer listed (an edit removed it; `index` is -1): the position
	 * of the entry that follows it, -1 when none does. */
	long follows = -1;
	/* The tags of the media that plays; `media` names it by address. */
	std::shared_ptr<const media_tags> tags;
	const void *media = nullptr;
	walk_place place;
	/* A point from the stored settings that no play has used yet: saved again as it came. */
	std::shared_ptr<const resume_point> waiting;
	pending_requests pending;
};

/* One reading of everything a query may read, as the pending requests leave it: all of it of the
 * same moment and the same item. */
struct published_snapshot {
	obs_media_state state = OBS_MEDIA_STATE_NONE;
	int64_t time_ms = 0;
	int64_t length_ms = 0;
	long index = -1;
	std::string path;
	std::vector<std::string> paths;
	long follows = -1;
	walk_place place;
	std::shared_ptr<const resume_point> waiting;
};

struct playlist_source;

/* From the worker. A state change also stops or starts the play time. */
void publish_state(playlist_source *ctx, obs_media_state state);
/* libVLC reported the play time: it never goes back while playing (a report behind the reading
 * holds it until libVLC caught up) and holds still while not playing. */
void publish_time_report(playlist_source *ctx, int64_t time_ms);
void publish_seek(playlist_source *ctx, int64_t time_ms);
/* The first picture or sound of the item or after the seek reached the host, stamped `at_ns`: the
 * time runs from there. */
void publish_time_anchor(playlist_source *ctx, uint64_t at_ns);
void publish_length(playlist_source *ctx, int64_t length_ms);
/* The item the player was given: its tags, and a play time from 0. */
void publish_new_item(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags);
/* True when `media` is the one that plays and a tag changed. */
bool publish_tags(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags);
/* The item the walk gave the player: where it stands, and the entry's position and path (null for an
 * item inside a playlist file, which leaves the position at the file's entry). */
void publish_place(playlist_source *ctx, const walk_place &place, const char *path);
void publish_waiting_point(playlist_source *ctx, std::shared_ptr<const resume_point> point);
/* A new list; `index`: the entry it starts at right after (-1: none). */
void publish_list(playlist_source *ctx, std::vector<std::string> paths, long index = -1);
/* A new list while the item plays on (an edit): its position in it (-1: no longer listed, then
 * `path` names it and `follows` the entry after it) and the walk's place there; its time, length
 * and tags go on. */
void publish_list_kept(playlist_source *ctx, std::vector<std::string> paths, long index, const std::string &path,
		       const walk_place &place, long follows);
/* The worker carried out `count` requests: once none is left, queries read what it published. */
void resolve_request(playlist_source *ctx, int count = 1);

/* From the slots, before the command is queued: the state, position (an entry's index) or
 * play time a query reads until the worker carried it out; `has_*` false leaves that part alone. */
struct request_view {
	bool has_state = false;
	obs_media_state state = OBS_MEDIA_STATE_NONE;
	long index = -1; /* -1: no position */
	bool has_time = false;
	int64_t time_ms = 0;
};
/* False when the view names an entry that is not in the list (nothing is requested then). A pause
 * holds the time a query reads with the state it reads. */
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
published_snapshot published_read(playlist_source *ctx);
