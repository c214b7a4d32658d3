// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <vlc/vlc.h>

/* When the item playing has audio tracks but none is selected, selects its first one: libVLC
 * 3 selects no sound at all when ":audio-track" names a track the item lacks. The worker calls it
 * once the item plays, when libVLC has made the item's tracks. */
void tracks_fall_back_to_first_audio(libvlc_media_player_t *player);

/* The settings' audio track and subtitles (1-based numbers, as the options count them) for the
 * item that plays, through libVLC's track selection: an edit changes them without a new opening.
 * Subtitles off, or a subtitle track the item lacks, shows none. */
void tracks_select(libvlc_media_player_t *player, int track, int subtitle, bool subtitle_enable);
