// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Every libVLC function the module resolves, in resolution order. The first 44 are the table
 * libVLC 3 must offer (the list player's among them: a libVLC without them is not the libVLC 3
 * the module was built for, though it walks the playlist itself). Then libvlc_free, so that
 * metadata texts can be released; the media's event manager, so that the tags of the item that
 * plays are followed as they change; and what the walk over the playlist needs (source/worker/walk.h):
 * the player's own media, pause and the items a playlist file named; the detach of a media's
 * handler once the player left that media; and the player's audio tracks, so that an item
 * lacking the track asked for plays its first one (source/worker/tracks.h); and libVLC's log
 * callback with its context's accessors, so that the host's log says why an item was skipped
 * (log_capture.h). */
#define CORVALE_LIBVLC_FUNCTIONS(X)                                                                                    \
	X(libvlc_new)                                                                                                  \
	X(libvlc_release)                                                                                              \
	X(libvlc_clock)                                                                                                \
	X(libvlc_event_attach)                                                                                         \
	X(libvlc_media_new_path)                                                                                       \
	X(libvlc_media_new_location)                                                                                   \
	X(libvlc_media_add_option)                                                                                     \
	X(libvlc_media_release)                                                                                        \
	X(libvlc_media_retain)                                                                                         \
	X(libvlc_media_get_meta)                                                                                       \
	X(libvlc_media_player_new)                                                                                     \
	X(libvlc_media_player_new_from_media)                                                                          \
	X(libvlc_media_player_release)                                                                                 \
	X(libvlc_video_set_callbacks)                                                                                  \
	X(libvlc_video_set_format_callbacks)                                                                           \
	X(libvlc_audio_set_callbacks)                                                                                  \
	X(libvlc_audio_set_format_callbacks)                                                                           \
	X(libvlc_media_player_play)                                                                                    \
	X(libvlc_media_player_stop)                                                                                    \
	X(libvlc_media_player_get_time)                                                                                \
	X(libvlc_media_player_set_time)                                                                                \
	X(libvlc_video_get_size)                                                                                       \
	X(libvlc_media_player_event_manager)                                                                           \
	X(libvlc_media_player_get_state)                                                                               \
	X(libvlc_media_player_get_length)                                                                              \
	X(libvlc_media_player_get_media)                                                                               \
	X(libvlc_media_list_new)                                                                                       \
	X(libvlc_media_list_release)                                                                                   \
	X(libvlc_media_list_add_media)                                                                                 \
	X(libvlc_media_list_lock)                                                                                      \
	X(libvlc_media_list_unlock)                                                                                    \
	X(libvlc_media_list_event_manager)                                                                             \
	X(libvlc_media_list_player_new)                                                                                \
	X(libvlc_media_list_player_release)                                                                            \
	X(libvlc_media_list_player_play)                                                                               \
	X(libvlc_media_list_player_pause)                                                                              \
	X(libvlc_media_list_player_set_pause)                                                                          \
	X(libvlc_media_list_player_stop)                                                                               \
	X(libvlc_media_list_player_set_media_player)                                                                   \
	X(libvlc_media_list_player_set_media_list)                                                                     \
	X(libvlc_media_list_player_event_manager)                                                                      \
	X(libvlc_media_list_player_set_playback_mode)                                                                  \
	X(libvlc_media_list_player_next)                                                                               \
	X(libvlc_media_list_player_previous)                                                                           \
	X(libvlc_free)                                                                                                 \
	X(libvlc_media_event_manager)                                                                                  \
	X(libvlc_media_player_set_media)                                                                               \
	X(libvlc_media_player_set_pause)                                                                               \
	X(libvlc_media_subitems)                                                                                       \
	X(libvlc_media_list_count)                                                                                     \
	X(libvlc_media_list_item_at_index)                                                                             \
	X(libvlc_event_detach)                                                                                         \
	X(libvlc_audio_get_track)                                                                                      \
	X(libvlc_audio_get_track_description)                                                                          \
	X(libvlc_audio_set_track)                                                                                      \
	X(libvlc_track_description_list_release)                                                                       \
	X(libvlc_video_get_spu_description)                                                                            \
	X(libvlc_video_set_spu)                                                                                        \
	X(libvlc_log_set)                                                                                              \
	X(libvlc_log_unset)                                                                                            \
	X(libvlc_log_get_context)                                                                                      \
	X(libvlc_log_get_object)
