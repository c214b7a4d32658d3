// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The media files the module plays, as ";"-separated "*.ext" patterns (lower case). The folder
 * expansion picks files by media_extensions; the properties dialog builds its file filter from
 * all four. */
extern const char video_extensions[];
extern const char audio_extensions[];
extern const char playlist_extensions[];
/* The three above joined in this order with one ";" between them. */
extern const char media_extensions[];

/* True when `extension` (with its dot, as os_get_path_extension gives it) equals one of the
 * patterns of media_extensions, ignoring case. */
bool media_extension_accepted(const char *extension);
/* The same for playlist_extensions alone: a playlist file, whose items are known once it opened. */
bool playlist_extension_named(const char *extension);
