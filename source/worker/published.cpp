// SPDX-License-Identifier: GPL-2.0-or-later
#include "published.h"

#include <algorithm>

#include <util/platform.h>

#include "context.h"
#include "../../libvlc/libvlc_binding.h"

namespace {

/* The reading at `now_ns`, as queries give it (under the lock). */
int64_t reading_at(const published_state &p, uint64_t now_ns)
{
	int64_t time = p.time_ms;
	if (p.time_running && now_ns > p.time_at_ns)
		time += (int64_t)((now_ns - p.time_at_ns) / 1'000'000);
	if (p.length_ms > 0)
		time = std::min(time, p.length_ms);
	return time;
}

void hold_time(published_state &p, uint64_t now_ns, bool running)
{
	p.time_ms = reading_at(p, now_ns);
	p.time_at_ns = now_ns;
	p.time_running = running;
}

} // namespace

std::shared_ptr<const media_tags> read_media_tags(libvlc_media_t *media)
{
	auto tags = std::make_shared<media_tags>();
	for (int i = 0; media && i < metadata_tag_count; i++) {
		if (char *text = vlc.libvlc_media_get_meta(media, (libvlc_meta_t)i)) {
			tags->text[i] = text;
			tags->set[i] = true;
			vlc.libvlc_free(text);
		}
	}
	return tags;
}

void publish_state(playlist_source *ctx, obs_media_state state)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	const bool playing = state == OBS_MEDIA_STATE_PLAYING;
	/* Paused, the time holds still where it was; resumed, it goes on from there. */
	if (playing != p.time_running)
		hold_time(p, os_gettime_ns(), playing);
	p.state = state;
}

void publish_time_report(playlist_source *ctx, int64_t time_ms)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	const uint64_t now = os_gettime_ns();
	if (p.state != OBS_MEDIA_STATE_PLAYING) {
		/* At a pause libVLC reports where its output stands, behind what it reported while
		 * playing: the time holds still where the pause found it. */
		if (p.state != OBS_MEDIA_STATE_PAUSED)
			p.time_ms = time_ms;
		return;
	}
	const int64_t reading = reading_at(p, now);
	p.time_at_ns = now;
	if (time_ms >= reading) {
		p.time_ms = time_ms;
		p.time_running = true;
	} else {
		p.time_ms = reading;
		p.time_running = false;
	}
}

void publish_seek(playlist_source *ctx, int64_t time_ms)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	p.time_ms = std::max<int64_t>(time_ms, 0);
	p.time_at_ns = os_gettime_ns();
	p.time_running = p.state == OBS_MEDIA_STATE_PLAYING;
}

void publish_length(playlist_source *ctx, int64_t length_ms)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.length_ms = length_ms;
}

void publish_new_item(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	p.media = media;
	p.tags = std::move(tags);
	p.time_ms = 0;
	p.time_at_ns = os_gettime_ns();
	p.time_running = false;
	p.length_ms = 0;
}

bool publish_tags(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	/* A tag change of an item that no longer plays says nothing of the one that does. */
	if (!media || p.media != media || !tags)
		return false;
	bool changed = !p.tags;
	for (int i = 0; !changed && i < metadata_tag_count; i++)
		changed = p.tags->set[i] != tags->set[i] || p.tags->text[i] != tags->text[i];
	p.tags = std::move(tags);
	return changed;
}

void publish_position(playlist_source *ctx, long index, const char *path)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.index = index;
	ctx->published.path = path ? path : "";
}

void publish_list(playlist_source *ctx, std::vector<std::string> paths, long index)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	p.count = (long)paths.size();
	p.index = index >= 0 && index < p.count ? index : -1;
	p.path = p.index >= 0 ? paths[(size_t)p.index] : std::string();
	p.last_path = paths.empty() ? "" : paths.back();
	p.paths.swap(paths);
	/* A position requested in the list before names nothing in this one. */
	p.pending.has_position = false;
	p.pending.index = -1;
	p.pending.path.clear();
	p.media = nullptr;
	p.tags.reset();
	p.time_ms = 0;
	p.time_at_ns = 0;
	p.time_running = false;
	p.length_ms = 0;
}

void resolve_request(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	pending_requests &r = ctx->published.pending;
	if (r.count > 0 && --r.count == 0)
		r = {};
}

bool request(playlist_source *ctx, const request_view &view)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	if (view.index >= 0 && view.index >= (long)p.paths.size())
		return false;
	pending_requests &r = p.pending;
	r.count++;
	if (view.has_state) {
		r.has_state = true;
		r.state = view.state;
	}
	if (view.index >= 0) {
		r.has_position = true;
		r.index = view.index;
		r.path = p.paths[(size_t)view.index];
	}
	if (view.has_time) {
		r.has_time = true;
		r.time_ms = view.time_ms;
	}
	return true;
}

obs_media_state published_get_state(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	const published_state &p = ctx->published;
	return p.pending.has_state ? p.pending.state : p.state;
}

int64_t published_get_time(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	const published_state &p = ctx->published;
	if (p.pending.has_time)
		return p.pending.time_ms;
	return reading_at(p, os_gettime_ns());
}

int64_t published_get_duration(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	return ctx->published.length_ms;
}

void published_get_position(playlist_source *ctx, long *index, long *count, std::string *path)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	const published_state &p = ctx->published;
	*count = p.count;
	*index = p.pending.has_position ? p.pending.index : p.index;
	*path = p.pending.has_position ? p.pending.path : p.path;
}

long published_get_count(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	return ctx->published.count;
}

bool published_get_tag(playlist_source *ctx, int field, std::string *text, bool *set)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	const published_state &p = ctx->published;
	if (field < 0 || field >= metadata_tag_count || !p.media || !p.tags)
		return false;
	*set = p.tags->set[field];
	*text = p.tags->text[field];
	return true;
}
