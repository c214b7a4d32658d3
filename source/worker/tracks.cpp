// SPDX-License-Identifier: GPL-2.0-or-later
#include "tracks.h"

#include "../../libvlc/libvlc_binding.h"

void tracks_fall_back_to_first_audio(libvlc_media_player_t *player)
{
	/* The module always names a track; none selected means the item lacks it (or has no sound). */
	if (vlc.libvlc_audio_get_track(player) >= 0)
		return;
	libvlc_track_description_t *tracks = vlc.libvlc_audio_get_track_description(player);
	int first = -1;
	/* libVLC lists "Disable" (id -1) before the tracks. */
	for (const libvlc_track_description_t *t = tracks; t && first < 0; t = t->p_next)
		if (t->i_id >= 0)
			first = t->i_id;
	if (tracks)
		vlc.libvlc_track_description_list_release(tracks);
	if (first >= 0)
		vlc.libvlc_audio_set_track(player, first);
}
