#include "video.h"

enum video_format convert_chroma(char *, bool *full_range)
{
	*full_range = false;
	return VIDEO_FORMAT_BGRA;
}

unsigned playlist_source_video_format(void **, char *, unsigned *, unsigned *, unsigned *, unsigned *)
{
	return 0; /* TODO(bridge) */
}

void *playlist_source_video_lock(void *, void **)
{
	return nullptr;
}

void playlist_source_video_display(void *, void *) {}
