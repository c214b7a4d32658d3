// SPDX-License-Identifier: GPL-2.0-or-later
#include "handlers.h"

#include "queue.h"
#include "../../libvlc/libvlc_binding.h"
#include "../../libvlc/log_capture.h"

/* libVLC raises the media player's events on the item's input thread, inside its own locks: a
 * handler that stopped or moved the player would wait for itself (libVLC 3.0.24 hangs). So these
 * only copy what they must and post an event to the worker, in the order the events came. The
 * host's signals are sent by the worker. */

static playlist_source *source_of(void *data)
{
	return static_cast<player_slot *>(data)->ctx;
}

static uint8_t player_of(void *data)
{
	return static_cast<player_slot *>(data)->index;
}

/* `data`: the player's slot, which the event names. */
static job event_of(void *data, job_kind kind, int64_t value = 0)
{
	playlist_source *ctx = source_of(data);
	job j{kind};
	j.value = value;
	j.item_change = ctx->item_changes.load();
	j.command = ctx->commands.load();
	j.player = player_of(data);
	return j;
}

static void post_event(void *data, job_kind kind, int64_t value = 0)
{
	worker_post(source_of(data), event_of(data, kind, value));
}

/* The tags of `media`, read here while libVLC holds it, for the worker to publish. */
static void post_tags(void *data, const void *media, std::shared_ptr<const media_tags> tags)
{
	job j = event_of(data, EVENT_TAGS);
	j.media = media;
	j.tags = std::move(tags);
	worker_post(source_of(data), std::move(j));
}

static void on_meta_changed(const struct libvlc_event_t *event, void *data)
{
	auto *media = static_cast<libvlc_media_t *>(event->p_obj);
	post_tags(data, media, read_media_tags(media));
}

void handlers_follow_tags(playlist_source *ctx, uint8_t player, libvlc_media_t *media)
{
	if (libvlc_event_manager_t *events = vlc.libvlc_media_event_manager(media))
		vlc.libvlc_event_attach(events, libvlc_MediaMetaChanged, on_meta_changed,
					&ctx->players[player].handlers);
}

void handlers_unfollow_tags(playlist_source *ctx, uint8_t player, libvlc_media_t *media)
{
	if (libvlc_event_manager_t *events = vlc.libvlc_media_event_manager(media))
		vlc.libvlc_event_detach(events, libvlc_MediaMetaChanged, on_meta_changed,
					&ctx->players[player].handlers);
}

/* libVLC raises the item change on the thread whose call made it: the worker, inside one of its
 * moves. The media is held by the player here: its tags are copied; it is never retained, as
 * libVLC's threads count it. */
static void on_media_changed(const struct libvlc_event_t *event, void *data)
{
	playlist_source *ctx = source_of(data);
	/* A player that prepares the next item: the list is not at it yet (the worker takes it over
	 * itself, walk.h). */
	if (player_of(data) != ctx->w.current_player)
		return;
	libvlc_media_t *media = event->u.media_player_media_changed.new_media;
	ctx->item_changes.fetch_add(1);
	publish_new_item(ctx, media, read_media_tags(media));
}

static void on_opening(const struct libvlc_event_t *, void *data)
{
	/* On the item's input thread, before its access and demuxer open (log_capture.h). */
	log_capture_claim_thread(source_of(data)->log_slot);
	post_event(data, EVENT_OPENING);
}

/* libVLC merges the tags a demuxer reads at opening without telling of it: they are read again
 * once the item plays and once its length is known. These are raised on the item's input thread,
 * and the player lets go of its media only after that thread ended, so the media noted at the
 * item change is alive here. */
static void read_tags_again(void *data)
{
	playlist_source *ctx = source_of(data);
	libvlc_media_t *media;
	{
		std::lock_guard<std::mutex> lock(ctx->published.mutex);
		media = static_cast<libvlc_media_t *>(const_cast<void *>(ctx->published.media));
	}
	if (media)
		post_tags(data, media, read_media_tags(media));
}

static void on_playing(const struct libvlc_event_t *, void *data)
{
	read_tags_again(data);
	post_event(data, EVENT_PLAYING);
}

static void on_end_reached(const struct libvlc_event_t *, void *data)
{
	post_event(data, EVENT_END, (int64_t)source_of(data)->players[player_of(data)].bridge.video_displays.load());
}

/* Only a player that prepares the next item says something here: it stands at its first
 * picture. */
static void on_paused(const struct libvlc_event_t *, void *data)
{
	post_event(data, EVENT_PAUSED);
}

void handlers_on_drained(void *data, int64_t end_us)
{
	post_event(data, EVENT_DRAINED, end_us);
}

static void on_error(const struct libvlc_event_t *, void *data)
{
	post_event(data, EVENT_ERROR);
}

static void on_time_changed(const struct libvlc_event_t *event, void *data)
{
	post_event(data, EVENT_TIME, event->u.media_player_time_changed.new_time);
}

static void on_buffering(const struct libvlc_event_t *event, void *data)
{
	post_event(data, EVENT_BUFFERING, (int64_t)event->u.media_player_buffering.new_cache);
}

static void on_length_changed(const struct libvlc_event_t *event, void *data)
{
	read_tags_again(data);
	post_event(data, EVENT_LENGTH, event->u.media_player_length_changed.new_length);
}

void playback_handlers_attach(playlist_source *ctx, uint8_t index)
{
	libvlc_event_manager_t *player = vlc.libvlc_media_player_event_manager(ctx->players[index].player);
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
	    {libvlc_MediaPlayerBuffering, on_buffering},
	};
	for (const auto &e : player_events)
		vlc.libvlc_event_attach(player, e.type, e.handler, &ctx->players[index].handlers);
}
