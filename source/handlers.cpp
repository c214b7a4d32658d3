// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include "walk.h"
#include "worker.h"
#include "../libvlc/libvlc_binding.h"

/* libVLC raises the media player's events on the item's input thread, inside its own locks: a
 * handler that stopped or moved the player would wait for itself (libVLC 3.0.24 hangs). So these
 * only copy what they must and post an event to the worker, in the order the events came. The
 * host's signals are sent by the worker. */

static playlist_source *source_of(void *data)
{
	return static_cast<playlist_source *>(data);
}

static void post_event(playlist_source *ctx, job_kind kind, int64_t value = 0)
{
	job j{kind};
	j.value = value;
	j.item_change = ctx->item_changes.load();
	worker_post(ctx, std::move(j));
}

static void on_meta_changed(const struct libvlc_event_t *event, void *data)
{
	/* Raised while libVLC holds the media: the tags are copied now. */
	playlist_source *ctx = source_of(data);
	if (publish_media_tags(ctx, static_cast<libvlc_media_t *>(event->p_obj), false))
		post_event(ctx, EVENT_TAGS);
}

/* Whether the handler of tag changes is still to be attached to the media: once per media,
 * however often it plays. libVLC 3 aborts on a detach of a handler it does not hold, so none is
 * ever detached; a media freed and another made at its address only misses its tag changes. The
 * note is bounded: past the bound it starts anew, and a media seen again gets a second handler,
 * which publishes the same tags twice. */
static bool first_look_at(playlist_source *ctx, const void *media)
{
	constexpr size_t bound = 4096;
	std::lock_guard<std::mutex> lock(ctx->tags_watched_mutex);
	if (ctx->tags_watched.size() >= bound)
		ctx->tags_watched.clear();
	return ctx->tags_watched.insert(media).second;
}

/* libVLC raises the item change on the thread whose call made it: on the worker, inside one of
 * its moves, whose cause and position it notes. The media is held by the player here: its tags
 * are copied and its later tag changes (a stream's song) followed; it is never retained, as
 * libVLC's threads count it. */
static void on_media_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = source_of(data);
	libvlc_media_t *media = event->u.media_player_media_changed.new_media;
	job j{EVENT_MEDIA_CHANGED};
	j.media = media;
	j.item_change = ctx->item_changes.fetch_add(1) + 1;
	j.value = -1;
	if (on_worker(ctx)) {
		j.cause = (uint8_t)ctx->w.cause;
		if (walk_at_entry(ctx))
			j.value = walk_entry(ctx);
	}
	if (media && first_look_at(ctx, media)) {
		if (libvlc_event_manager_t *events = vlc.libvlc_media_event_manager(media))
			vlc.libvlc_event_attach(events, libvlc_MediaMetaChanged, on_meta_changed, ctx);
	}
	publish_media_tags(ctx, media, true);
	worker_post(ctx, std::move(j));
}

static void on_opening(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = source_of(data);
	post_event(ctx, EVENT_OPENING);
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
	if (media && publish_media_tags(ctx, media, false))
		post_event(ctx, EVENT_TAGS);
}

static void on_playing(const struct libvlc_event_t *, void *data)
{
	playlist_source *ctx = source_of(data);
	read_tags_again(ctx);
	post_event(ctx, EVENT_PLAYING);
}

static void on_paused(const struct libvlc_event_t *, void *data)
{
	post_event(source_of(data), EVENT_PAUSED);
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
	    {libvlc_MediaPlayerPaused, on_paused},
	    {libvlc_MediaPlayerEndReached, on_end_reached},
	    {libvlc_MediaPlayerEncounteredError, on_error},
	    {libvlc_MediaPlayerTimeChanged, on_time_changed},
	    {libvlc_MediaPlayerLengthChanged, on_length_changed},
	};
	for (const auto &e : player_events)
		vlc.libvlc_event_attach(player, e.type, e.handler, ctx);
}
