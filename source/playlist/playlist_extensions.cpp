// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_extensions.h"

#include <cstring>
#include <util/c99defs.h>
#include <util/dstr.h>

#define VIDEO_EXTENSIONS                                                                                               \
	"*.3g2;*.3gp;*.3gp2;*.3gpp;*.amv;*.asf;*.avi;*.bik;*.bin;*.crf;*.divx;*.drc;*.dv;*.evo;*.f4v;*.flv;*.gvi;"     \
	"*.gxf;*.iso;*.m1v;*.m2v;*.m2t;*.m2ts;*.m4v;*.mkv;*.mov;*.mp2;*.mp2v;*.mp4;*.mp4v;*.mpe;*.mpeg;*.mpeg1;"       \
	"*.mpeg2;*.mpeg4;*.mpg;*.mpv2;*.mts;*.mtv;*.mxf;*.mxg;*.nsv;*.nuv;*.ogg;*.ogm;*.ogv;*.ogx;*.ps;*.rec;*.rm;"    \
	"*.rmvb;*.rpl;*.thp;*.tod;*.ts;*.tts;*.txd;*.vob;*.vro;*.webm;*.wm;*.wmv;*.wtv;*.xesc"
#define AUDIO_EXTENSIONS                                                                                               \
	"*.3ga;*.669;*.a52;*.aac;*.ac3;*.adt;*.adts;*.aif;*.aifc;*.aiff;*.amb;*.amr;*.aob;*.ape;*.au;*.awb;*.caf;"     \
	"*.dts;*.flac;*.it;*.kar;*.m4a;*.m4b;*.m4p;*.m5p;*.mid;*.mka;*.mlp;*.mod;*.mpa;*.mp1;*.mp2;*.mp3;*.mpc;"       \
	"*.mpga;*.mus;*.oga;*.ogg;*.oma;*.opus;*.qcp;*.ra;*.rmi;*.s3m;*.sid;*.spx;*.tak;*.thd;*.tta;*.voc;*.vqf;"      \
	"*.w64;*.wav;*.wma;*.wv;*.xa;*.xm"
#define PLAYLIST_EXTENSIONS                                                                                            \
	"*.asx;*.b4s;*.cue;*.ifo;*.m3u;*.m3u8;*.pls;*.ram;*.rar;*.sdp;*.vlc;*.xspf;*.wax;*.wvx;*.zip;*.conf"

const char video_extensions[] = VIDEO_EXTENSIONS;
const char audio_extensions[] = AUDIO_EXTENSIONS;
const char playlist_extensions[] = PLAYLIST_EXTENSIONS;
const char media_extensions[] = VIDEO_EXTENSIONS ";" AUDIO_EXTENSIONS ";" PLAYLIST_EXTENSIONS;

/* Whether `extension` is one of the "*.ext" patterns of `patterns`, ignoring case. */
static bool extension_in(const char *patterns, const char *extension)
{
	if (!extension || !*extension)
		return false;
	size_t length = strlen(extension);
	/* Each token starts at the "." after "*" and runs to the next ";" or the end. */
	const char *token = patterns + 1;
	for (;;) {
		const char *end = strchr(token, ';');
		size_t token_length = end ? (size_t)(end - token) : strlen(token);
		if (token_length == length && astrcmpi_n(token, extension, length) == 0)
			return true;
		if (!end)
			return false;
		token = end + 2;
	}
}

bool media_extension_accepted(const char *extension)
{
	return extension_in(media_extensions, extension);
}

bool playlist_extension_named(const char *extension)
{
	return extension_in(playlist_extensions, extension);
}
