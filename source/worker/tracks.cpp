// SPDX-License-Identifier: GPL-2.0-or-later
#include "tracks.h"

#include "../../libvlc/libvlc_binding.h"

namespace {

/* The id of the track at `index` (0-based, as ":audio-track" and ":sub-track" count them) in
 * libVLC's list, which names "Disable" (id -1) before the tracks; -1 when there is no such track.
 * Takes the list. */
int track_id_at(libvlc_track_description_t *tracks, int index)
{
	int id = -1;
	for (const libvlc_track_description_t *t = tracks; t && index >= 0; t = t->p_next) {
		if (t->i_id < 0)
			continue;
		if (index-- == 0)
			id = t->i_id;
	}
	if (tracks)
		vlc.libvlc_track_description_list_release(tracks);
	return id;
}

} // namespace

void tracks_fall_back_to_first_audio(libvlc_media_player_t *player)
{
	/* The module always names a track; none selected means the item lacks it (or has no sound). */
	if (vlc.libvlc_audio_get_track(player) >= 0)
		return;
	const int first = track_id_at(vlc.libvlc_audio_get_track_description(player), 0);
	if (first >= 0)
		vlc.libvlc_audio_set_track(player, first);
}

void tracks_select(libvlc_media_player_t *player, int track, int subtitle, bool subtitle_enable)
{
	/* As at an opening: a track the item lacks plays its first one. */
	const int audio = track_id_at(vlc.libvlc_audio_get_track_description(player), (int)((unsigned)track - 1u));
	if (audio >= 0)
		vlc.libvlc_audio_set_track(player, audio);
	else
		tracks_fall_back_to_first_audio(player);
	const int spu = subtitle_enable
			    ? track_id_at(vlc.libvlc_video_get_spu_description(player), (int)((unsigned)subtitle - 1u))
			    : -1;
	vlc.libvlc_video_set_spu(player, spu);
}
