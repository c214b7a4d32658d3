// SPDX-License-Identifier: GPL-2.0-or-later
#include "published.h"

#include <algorithm>

#include <util/platform.h>

#include "context.h"
#include "../libvlc/libvlc_binding.h"

void publish_state(playlist_source *ctx, obs_media_state state)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	if (!ctx->published.announced)
		ctx->published.state = state;
}

void announce_state(playlist_source *ctx, obs_media_state state)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.state = state;
	ctx->published.announced++;
}

void command_settled(playlist_source *ctx, obs_media_state state)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	if (ctx->published.announced > 0)
		ctx->published.announced--;
	if (!ctx->published.announced)
		ctx->published.state = state;
}

void publish_time(playlist_source *ctx, int64_t time_ms, bool playing)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.time_ms = time_ms;
	ctx->published.time_at_ns = playing ? os_gettime_ns() : 0;
}

void publish_length(playlist_source *ctx, int64_t length_ms)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.length_ms = length_ms;
}

bool publish_media_tags(playlist_source *ctx, libvlc_media_t *media, bool new_item)
{
	std::string tags[metadata_tag_count];
	bool set[metadata_tag_count] = {};
	for (int i = 0; media && i < metadata_tag_count; i++) {
		if (char *text = vlc.libvlc_media_get_meta(media, (libvlc_meta_t)i)) {
			tags[i] = text;
			set[i] = true;
			vlc.libvlc_free(text);
		}
	}
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	/* A meta change of an item that no longer plays says nothing of the one that does. */
	if (!new_item && p.media != media)
		return false;
	p.media = media;
	bool changed = false;
	for (int i = 0; i < metadata_tag_count; i++) {
		changed = changed || p.tag_set[i] != set[i] || p.tags[i] != tags[i];
		p.tags[i].swap(tags[i]);
		p.tag_set[i] = set[i];
	}
	if (new_item) {
		p.time_ms = 0;
		p.time_at_ns = 0;
		p.length_ms = 0;
	}
	return changed;
}

void publish_position(playlist_source *ctx, long index, const char *path)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.index = index;
	ctx->published.path = path ? path : "";
}

void publish_list(playlist_source *ctx, std::vector<std::string> paths)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	p.count = (long)paths.size();
	p.index = -1;
	p.path.clear();
	p.last_path = paths.empty() ? "" : paths.back();
	p.paths.swap(paths);
	p.media = nullptr;
	for (int i = 0; i < metadata_tag_count; i++) {
		p.tags[i].clear();
		p.tag_set[i] = false;
	}
	p.time_ms = 0;
	p.time_at_ns = 0;
	p.length_ms = 0;
}

obs_media_state published_get_state(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	return ctx->published.state;
}

int64_t published_get_time(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	const published_state &p = ctx->published;
	int64_t time = p.time_ms;
	/* libVLC reports the time a few times a second; between reports it runs on. */
	if (p.time_at_ns && p.state == OBS_MEDIA_STATE_PLAYING)
		time += (int64_t)((os_gettime_ns() - p.time_at_ns) / 1'000'000);
	if (p.length_ms > 0)
		time = std::min(time, p.length_ms);
	return time;
}

int64_t published_get_duration(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	return ctx->published.length_ms;
}

bool published_get_tag(playlist_source *ctx, int field, std::string *text, bool *set)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	if (field < 0 || field >= metadata_tag_count || !ctx->published.media)
		return false;
	*set = ctx->published.tag_set[field];
	*text = ctx->published.tags[field];
	return true;
}
