// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Control interface of the fake libVLC used by the tests. The fake exports the libVLC functions
 * the module binds (same names, libVLC 3 signatures) plus these fakevlc_* functions. */

#include <cstddef>
#include <cstdint>
#include <vlc/vlc.h>

extern "C" {

/* Forget every call, failure request and handle; objects still alive are counted as leaks first. */
void fakevlc_reset(void);

/* Calls since the last reset. */
size_t fakevlc_calls(const char *function);
/* Every call since the last reset, one line each: the function name, then its arguments
 * separated by single blanks (handles as #<id>, texts as given, numbers in decimal). */
const char *fakevlc_log(void);
void fakevlc_clear_log(void);

/* The next `times` calls of `function` fail (NULL, or -1 for int results). */
void fakevlc_fail(const char *function, int times);

/* References still held, by kind: "instance", "media", "media_list", "media_player",
 * "media_list_player", "string" (texts returned by libvlc_media_get_meta). */
int fakevlc_live(const char *kind);
/* Stable small id of a handle, the one the log shows. */
int fakevlc_id(const void *handle);

/* The value libvlc_clock returns (microseconds); 1000000 after a reset. */
void fakevlc_set_clock(int64_t us);

/* Media. */
const char *fakevlc_media_mrl(libvlc_media_t *media);     /* the path or location it was made from */
const char *fakevlc_media_options(libvlc_media_t *media); /* options added, one per line */
int fakevlc_media_refs(libvlc_media_t *media);
void fakevlc_media_set_meta(libvlc_media_t *media, int field, const char *text);
/* Paths or locations for which media creation returns NULL (exact match; empty text clears). */
void fakevlc_refuse_mrl(const char *mrl);

/* Lists and list players. */
libvlc_media_list_t *fakevlc_list_of(libvlc_media_list_player_t *mlp);
size_t fakevlc_list_count(libvlc_media_list_t *list);
libvlc_media_t *fakevlc_list_item(libvlc_media_list_t *list, size_t index);
int fakevlc_playback_mode(libvlc_media_list_player_t *mlp);
libvlc_media_player_t *fakevlc_player_of(libvlc_media_list_player_t *mlp);

/* Players created since the last reset, in creation order. */
size_t fakevlc_player_count(void);
libvlc_media_player_t *fakevlc_player(size_t index);
libvlc_media_list_player_t *fakevlc_list_player(size_t index);

/* State a player reports. */
void fakevlc_set_state(libvlc_media_player_t *mp, int state);
void fakevlc_set_length(libvlc_media_player_t *mp, int64_t ms);
void fakevlc_set_time(libvlc_media_player_t *mp, int64_t ms);
/* NULL: no item. Raises MediaChanged on the calling thread, as libVLC's item changes do. */
void fakevlc_set_media(libvlc_media_player_t *mp, libvlc_media_t *media);
void fakevlc_set_video_size(libvlc_media_player_t *mp, unsigned width, unsigned height);
/* The item's audio tracks, ids 1 to count, and the one libVLC selected (-1: none). */
void fakevlc_set_audio_tracks(libvlc_media_player_t *mp, int count, int selected);
/* The same for its subtitle tracks; the audio track selected, and the subtitle track in `spu`. */
void fakevlc_set_spu_tracks(libvlc_media_player_t *mp, int count, int selected);
int fakevlc_selected_tracks(libvlc_media_player_t *mp, int *spu);

/* Drive a player the way libVLC does, through the callbacks installed on it.
 * video_format: calls the format callback with the code (4 chars, rewritten in place) and the
 * proposed size (updated in place); pitches and lines get 8 entries, preset to 0xFFFFFFFF. */
unsigned fakevlc_video_format(libvlc_media_player_t *mp, char chroma[5], unsigned *width, unsigned *height,
			      unsigned pitches[8], unsigned lines[8]);
/* One picture: lock (planes preset to a sentinel), writes `byte` into every byte of
 * pitches[i] x lines[i] of each plane the format callback described, then display.
 * Returns the number of planes the lock callback filled. */
int fakevlc_video_picture(libvlc_media_player_t *mp, unsigned char byte);
int fakevlc_audio_setup(libvlc_media_player_t *mp, char format[5], unsigned *rate, unsigned *channels);
void fakevlc_audio_play(libvlc_media_player_t *mp, const void *samples, unsigned count, int64_t pts);
/* libVLC's pause, resume and flush of the sound, with the date it passes. */
void fakevlc_audio_pause(libvlc_media_player_t *mp, int64_t pts);
void fakevlc_audio_resume(libvlc_media_player_t *mp, int64_t pts);
void fakevlc_audio_flush(libvlc_media_player_t *mp, int64_t pts);
/* Calls the handlers attached for the event type on the player's event manager. */
void fakevlc_raise(libvlc_media_player_t *mp, int event_type);

/* Notes on the above. Pointers that are not handles (callbacks, opaque data) log as ptr or null;
 * event managers log as their owner's id; libvlc_free logs the text it frees. Any call with a
 * NULL, unknown, released or wrongly typed handle aborts with a message on stderr, as does
 * libvlc_media_list_add_media without the list lock held. The drivers above abort when the
 * player has no such callback. Time and length read 0 until set; libvlc_video_get_size fails
 * while the size is 0 x 0. A reset keeps every record's memory, so no later handle reuses an
 * address a module may still hold. */

/* Additions. References a reset found still held (the "leaks" it counted), by kind as for
 * fakevlc_live; NULL sums every kind. */
int fakevlc_leaks(const char *kind);
size_t fakevlc_list_player_count(void);
/* What the list player controls did: libvlc_NothingSpecial until the first play, then
 * libvlc_Playing, libvlc_Paused or libvlc_Stopped. Of the events, only a move to another item
 * raises one, as libVLC's does: MediaChanged with that item, on the calling thread (the fake's
 * player does not hold the item, so the playlist's references stay as the module left them). */
int fakevlc_list_state(libvlc_media_list_player_t *mlp);
/* Index of the list item the list player is at; -1 before the first play. */
long fakevlc_list_index(libvlc_media_list_player_t *mlp);

/* Raises an event on a list player's or a media's event manager (handlers on the calling
 * thread; p_obj is the handle). */
void fakevlc_raise_list(libvlc_media_list_player_t *mlp, int event_type);
void fakevlc_raise_media(libvlc_media_t *md, int event_type);

/* The media player alone (the module walks the playlist itself). fakevlc_media_add_subitem: an
 * item of a playlist file, as libVLC's input adds it while the file plays (the subitem list holds
 * the only reference). fakevlc_play_state: what play, set_pause and stop did, as for the list
 * player above (set_media leaves Stopped). fakevlc_player_media: the player's media, not
 * retained. */
libvlc_media_t *fakevlc_media_add_subitem(libvlc_media_t *md, const char *mrl);
int fakevlc_play_state(libvlc_media_player_t *mp);
libvlc_media_t *fakevlc_player_media(libvlc_media_player_t *mp);

/* Calls the log callback libvlc_log_set installed, on the calling thread, with a message of that
 * level, module and object type ("demux", "input"); nothing when none is set. */
void fakevlc_log_message(int level, const char *module, const char *object, const char *text);

/* From now on, every call of `function` waits (after it is logged and counted) until
 * fakevlc_unblock; fakevlc_blocked tells how many calls wait in it now. A reset lets them go. */
void fakevlc_block(const char *function);
void fakevlc_unblock(const char *function);
int fakevlc_blocked(const char *function);
}
