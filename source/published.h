// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <obs-module.h>
#include <vlc/vlc.h>

constexpr int metadata_tag_count = 26;

/* What the worker and libVLC's handlers publish for the host's queries, under `mutex`, held only
 * to copy a few fields: a query never waits for libVLC. */
struct published_state {
	std::mutex mutex;
	/* The playlist's state, not the last item's: playing across item changes. */
	obs_media_state state = OBS_MEDIA_STATE_NONE;
	/* Commands whose state the slots published ahead of the worker and that it has yet to carry
	 * out: until then, libVLC's events do not change the state. */
	int announced = 0;
	/* The play time (ms) libVLC reported last and when (host clock, ns): while playing, a query
	 * adds the time since. Length in ms; 0 when unknown. */
	int64_t time_ms = 0;
	uint64_t time_at_ns = 0;
	int64_t length_ms = 0;
	/* Position of the entry playing or opened last (-1: none since the list was built), the
	 * number of entries, that entry's path, and the last entry's path (for the file dialog). */
	long index = -1;
	long count = 0;
	std::string path;
	std::string last_path;
	/* Every entry's path, for an answer right after play_playlist_item. */
	std::vector<std::string> paths;
	/* The tags of the media that plays, in libVLC's field order; `media` names it by address. */
	std::string tags[metadata_tag_count];
	bool tag_set[metadata_tag_count] = {};
	const void *media = nullptr;
};

struct playlist_source;

/* From the worker and libVLC's handlers. */
void publish_state(playlist_source *ctx, obs_media_state state);
void publish_time(playlist_source *ctx, int64_t time_ms, bool playing);
void publish_length(playlist_source *ctx, int64_t length_ms);
/* The tags of `media`, read while libVLC holds it (its item-change and meta-change handlers): a
 * copy, so that a query never touches a media that libVLC's threads may be counting. */
/* True when the media is the one that plays and a tag changed. */
bool publish_media_tags(playlist_source *ctx, libvlc_media_t *media, bool new_item);
void publish_position(playlist_source *ctx, long index, const char *path);
void publish_list(playlist_source *ctx, std::vector<std::string> paths);

/* From the slots: the state a command leaves, before the worker carries it out; the worker
 * calls command_settled when it did. */
void announce_state(playlist_source *ctx, obs_media_state state);
void command_settled(playlist_source *ctx, obs_media_state state);

/* The host's queries and the procedures' answers. */
obs_media_state published_get_state(playlist_source *ctx);
int64_t published_get_time(playlist_source *ctx);
int64_t published_get_duration(playlist_source *ctx);
/* False when no media plays; `set` false when it has no text for the field. */
bool published_get_tag(playlist_source *ctx, int field, std::string *text, bool *set);
