// SPDX-License-Identifier: GPL-2.0-or-later
#include "handlers.h"

#include "worker.h"
#include "../../libvlc/libvlc_binding.h"

/* libVLC raises the media player's events on the item's input thread, inside its own locks: a
 * handler that stopped or moved the player would wait for itself (libVLC 3.0.24 hangs). So these
 * only copy what they must and post an event to the worker, in the order the events came. The
 * host's signals are sent by the worker. */

static playlist_source *source_of(void *data)
{
	return static_cast<playlist_source *>(data);
}

static job event_of(playlist_source *ctx, job_kind kind, int64_t value = 0)
{
	job j{kind};
	j.value = value;
	j.item_change = ctx->item_changes.load();
	j.command = ctx->commands.load();
	return j;
}

static void post_event(playlist_source *ctx, job_kind kind, int64_t value = 0)
{
	worker_post(ctx, event_of(ctx, kind, value));
}

/* The tags of `media`, read here while libVLC holds it, for the worker to publish. */
static void post_tags(playlist_source *ctx, const void *media, std::shared_ptr<const media_tags> tags)
{
	job j = event_of(ctx, EVENT_TAGS);
	j.media = media;
	j.tags = std::move(tags);
	worker_post(ctx, std::move(j));
}

static void on_meta_changed(const struct libvlc_event_t *event, void *data)
{
	auto *media = static_cast<libvlc_media_t *>(event->p_obj);
	post_tags(source_of(data), media, read_media_tags(media));
}

void handlers_follow_tags(playlist_source *ctx, libvlc_media_t *media)
{
	if (libvlc_event_manager_t *events = vlc.libvlc_media_event_manager(media))
		vlc.libvlc_event_attach(events, libvlc_MediaMetaChanged, on_meta_changed, ctx);
}

void handlers_unfollow_tags(playlist_source *ctx, libvlc_media_t *media)
{
	if (libvlc_event_manager_t *events = vlc.libvlc_media_event_manager(media))
		vlc.libvlc_event_detach(events, libvlc_MediaMetaChanged, on_meta_changed, ctx);
}

/* libVLC raises the item change on the thread whose call made it: the worker, inside one of its
 * moves. The media is held by the player here: its tags are copied; it is never retained, as
 * libVLC's threads count it. */
static void on_media_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = source_of(data);
	libvlc_media_t *media = event->u.media_player_media_changed.new_media;
	ctx->item_changes.fetch_add(1);
	publish_new_item(ctx, media, read_media_tags(media));
}

static void on_opening(const struct libvlc_event_t *, void *data)
{
	post_event(source_of(data), EVENT_OPENING);
}

/* libVLC merges the tags a demuxer reads at opening without telling of it: they are read again
 * once the item plays and once its length is known. These are raised on the item's input thread,
 * and the player lets go of its media only after that thread ended, so the media noted at the
 * item change is alive here. */
static void read_tags_again(playlist_source *ctx)
{
	libvlc_media_t *media;
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		media = static_cast<libvlc_media_t *>(const_cast<void *>(ctx->published.media));
	}
	if (media)
		post_tags(ctx, media, read_media_tags(media));
}

static void on_playing(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = source_of(data);
	read_tags_again(ctx);
	post_event(ctx, EVENT_PLAYING);
}

static void on_end_reached(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = source_of(data);
	post_event(ctx, EVENT_END, (int64_t)ctx->bridge.video_displays.load());
}

static void on_error(const struct libvlc_event_t *, void *data)
{
	post_event(source_of(data), EVENT_ERROR);
}

static void on_time_changed(const struct libvlc_event_t *event, void *data)
{
	post_event(source_of(data), EVENT_TIME, event->u.media_player_time_changed.new_time);
}

static void on_buffering(const struct libvlc_event_t *event, void *data)
{
	post_event(source_of(data), EVENT_BUFFERING, (int64_t)event->u.media_player_buffering.new_cache);
}

static void on_length_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = source_of(data);
	read_tags_again(ctx);
	post_event(ctx, EVENT_LENGTH, event->u.media_player_length_changed.new_length);
}

void playback_handlers_attach(playlist_source *ctx)
{
	libvlc_event_manager_t *player = vlc.libvlc_media_player_event_manager(ctx->media_player);
	const struct {
		libvlc_event_type_t type;
		libvlc_callback_t handler;
	} player_events[] = {
	    {libvlc_MediaPlayerMediaChanged, on_media_changed},
	    {libvlc_MediaPlayerOpening, on_opening},
	    {libvlc_MediaPlayerPlaying, on_playing},
	    {libvlc_MediaPlayerEndReached, on_end_reached},
	    {libvlc_MediaPlayerEncounteredError, on_error},
	    {libvlc_MediaPlayerTimeChanged, on_time_changed},
	    {libvlc_MediaPlayerLengthChanged, on_length_changed},
	    {libvlc_MediaPlayerBuffering, on_buffering},
	};
	for (const auto &e : player_events)
		vlc.libvlc_event_attach(player, e.type, e.handler, ctx);
}
