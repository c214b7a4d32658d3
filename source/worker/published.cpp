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

/* libVLC's report at an item's start lags what the host shows by up to its step. */
constexpr int64_t report_step_ms = 500;

/* The time of a new item or after a seek: held at `time_ms` until its first hand-over. */
void await_time(published_state &p, int64_t time_ms)
{
	p.time_ms = time_ms;
	p.time_at_ns = os_gettime_ns();
	p.time_running = false;
	p.time_awaits = true;
	p.time_leads = false;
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
	const bool playing = state == OBS_MEDIA_STATE_PLAYING && !p.time_awaits;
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
	if (p.time_awaits) {
		/* Nothing handed over yet: a report well past the point says the item plays without
		 * a picture or sound to show it (the time goes by libVLC's reports then). */
		if (time_ms < p.time_ms + 2 * report_step_ms)
			return;
		p.time_awaits = false;
		p.time_ms = time_ms;
		p.time_at_ns = now;
		p.time_running = true;
		return;
	}
	const int64_t reading = reading_at(p, now);
	if (p.time_leads && time_ms < reading && time_ms > reading - report_step_ms && p.time_running)
		return;
	p.time_at_ns = now;
	if (time_ms >= reading) {
		p.time_ms = time_ms;
		p.time_running = true;
		p.time_leads = false;
	} else {
		p.time_ms = reading;
		p.time_running = false;
	}
}

void publish_seek(playlist_source *ctx, int64_t time_ms)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	await_time(ctx->published, std::max<int64_t>(time_ms, 0));
}

void publish_time_anchor(playlist_source *ctx, uint64_t at_ns)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	if (!p.time_awaits)
		return;
	p.time_awaits = false;
	p.time_leads = true;
	p.time_at_ns = at_ns;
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
	await_time(p, 0);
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

void publish_place(playlist_source *ctx, const walk_place &place, const char *path)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	p.place = place;
	/* A new item: its time starts with its place, never paired with the item before's. */
	await_time(p, 0);
	p.length_ms = 0;
	if (path) {
		p.index = place.entry;
		p.path = path;
		p.follows = -1;
	}
}

void publish_waiting_point(playlist_source *ctx, std::shared_ptr<const resume_point> point)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	ctx->published.waiting = std::move(point);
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
	p.follows = -1;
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
	p.place = {};
}

void publish_list_kept(playlist_source *ctx, std::vector<std::string> paths, long index, const std::string &path,
		       const walk_place &place, long follows)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	p.count = (long)paths.size();
	p.index = index >= 0 && index < p.count ? index : -1;
	p.path = p.index >= 0 ? paths[(size_t)p.index] : path;
	p.follows = p.index < 0 && follows < p.count ? follows : -1;
	p.last_path = paths.empty() ? "" : paths.back();
	p.paths.swap(paths);
	p.place = place;
	p.pending.has_position = false;
	p.pending.index = -1;
	p.pending.path.clear();
}

void resolve_request(playlist_source *ctx, int count)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	published_state &p = ctx->published;
	pending_requests &r = p.pending;
	r.count -= std::min(count, r.count);
	if (r.count > 0)
		return;
	/* The time a query read while the pause was on its way stays the paused time: it never jumps
	 * on while the state reads paused. */
	if (r.has_time && p.state == OBS_MEDIA_STATE_PAUSED) {
		p.time_ms = r.time_ms;
		p.time_at_ns = os_gettime_ns();
		p.time_running = false;
	}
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
	} else if (view.index >= 0) {
		/* A new item starts at its beginning: position and time read as one. */
		r.has_time = true;
		r.time_ms = 0;
	} else if (view.has_state && view.state == OBS_MEDIA_STATE_PAUSED && !r.has_time) {
		/* A pause holds the time from the moment it reads paused: state and time agree. */
		r.has_time = true;
		r.time_ms = reading_at(p, os_gettime_ns());
	}
	return true;
}

namespace {

int64_t time_read(const published_state &p, uint64_t now_ns)
{
	return p.pending.has_time ? p.pending.time_ms : reading_at(p, now_ns);
}

} // namespace

published_snapshot published_read(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	const published_state &p = ctx->published;
	published_snapshot s;
	s.state = p.pending.has_state ? p.pending.state : p.state;
	s.time_ms = time_read(p, os_gettime_ns());
	s.length_ms = p.pending.has_position ? 0 : p.length_ms;
	s.index = p.pending.has_position ? p.pending.index : p.index;
	s.path = p.pending.has_position ? p.pending.path : p.path;
	s.paths = p.paths;
	s.follows = p.pending.has_position ? -1 : p.follows;
	s.place = p.place;
	s.waiting = p.waiting;
	return s;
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
	return time_read(ctx->published, os_gettime_ns());
}

int64_t published_get_duration(playlist_source *ctx)
{
	std::lock_guard<std::mutex> lock(ctx->published.mutex);
	/* The item a request moves to is not known yet. */
	return ctx->published.pending.has_position ? 0 : ctx->published.length_ms;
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
