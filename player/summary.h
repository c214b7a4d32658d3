// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* What the host received during one run, and its JSON form (summary.json). */

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct video_format_seen {
	std::string format; /* the host's name, e.g. "I420" */
	uint32_t width = 0, height = 0;
	bool full_range = false;
	uint64_t frames = 0;
	double first_seen = 0; /* seconds since the run started */
};

struct frame_gap {
	double at = 0;        /* seconds since the run started, of the late frame */
	double length_ms = 0; /* time beyond one frame period with no new picture */
	bool steady = false;  /* inside an item, past its first frames */
};

/* One item as it was played; an item played twice (loop, previous) appears twice. */
struct item_played {
	int index = 0; /* 1-based position of its entry in the playlist, 0 when unknown */
	/* Inside a playlist file (m3u): 1-based position among the file's items; 0 otherwise. */
	int in_list = 0;
	/* The opening of a playlist file itself, which plays nothing: libVLC then plays its items. */
	bool playlist_file = false;
	/* Left before anything of it arrived: by a key, or on the way to --start-at. */
	bool skipped = false;
	bool left = false; /* a key moved away from it; not written out */
	std::string path;
	std::string list; /* the playlist file it is an item of, when in_list > 0 */
	std::string title;
	double started = 0;
	double ended = -1; /* -1: not seen to end */
	uint64_t frames = 0;
	uint64_t audio_blocks = 0;
	double frame_period_ms = 0; /* median interval between its pictures */
	double max_steady_gap_ms = 0;
	struct picture_format {
		std::string name;
		uint32_t width, height;
		uint64_t frames;
	};
	/* Host video formats and sizes of its pictures. The last picture of the previous item can
	 * reach the host just after this one started, so a format may hold a single picture. */
	std::vector<picture_format> formats;
	std::vector<uint64_t> timestamps; /* of its pictures, ns; not written out */
	std::vector<uint8_t> held;        /* per picture: taken while not playing; not written out */
	/* Host clock from which deliveries count to it: when it was seen to start. Not written out. */
	uint64_t started_ns = 0;
	bool title_final = false; /* read after its first picture or sound; not written out */
	/* The module's tags for it through get_metadata, those set, in item_tags' order; read once
	 * something of it reached the host and again while it plays. */
	std::vector<std::pair<std::string, std::string>> tags;
	uint64_t tags_read_ns = 0; /* host clock of the last read; not written out */
	/* The run ended before anything of it arrived: not a failure. Not written out. */
	bool cut = false;
	std::string libvlc_said; /* what libVLC said about its failure; not written out */
	/* Its length as the module first gave it while it played, ms; 0 when unknown. Not written out. */
	int64_t duration_ms = 0;
	/* libVLC's log file size at the event before its start, and at its start: what libVLC said
	 * about it lies between the first and the next item's start. Not written out. */
	long log_from = -1, log_start = -1;
	std::string error;
};

/* The tags the player reads for each item, as a now-playing plug-in does. */
extern const char *const item_tags[4];

struct media_event {
	double at = 0;
	std::string name;
	int item = 0;
	long played = -1; /* its position in items_played; not written out */
	/* A line the player prints also on a terminal (a new now-playing text); not an event of the
	 * source, never written out. */
	bool on_terminal = false;
};

/* A text the now-playing file came to hold, and when it was seen (seconds since the run started). */
struct now_playing_seen {
	double at = 0;
	std::string text;
};

struct log_line {
	int level = 0;
	std::string text;
};

struct run_record {
	std::string module_path;
	std::string settings_json; /* the source's settings as the host stores them */
	std::vector<std::string> playlist;
	std::vector<item_played> items;
	int items_reached_host = 0; /* of `items`: those any picture or sound of reached the host */
	std::vector<video_format_seen> formats;
	uint64_t frames = 0;
	uint64_t audio_blocks = 0;
	uint64_t audio_frames = 0;
	uint64_t mixed_audio_frames = 0;
	uint32_t sample_rate = 0;
	std::vector<frame_gap> gaps;
	std::vector<media_event> events;
	std::vector<log_line> module_log;
	std::vector<std::string> errors;
	std::vector<std::string> notes; /* worth a word, but no failure */
	std::string position_from;      /* "module" (its get_playlist_item) or "prediction" */
	/* The entries the module says its playlist has; 0 when it cannot say. */
	int entries = 0;
	/* --now-playing-file, and each text it held in turn. */
	std::string now_playing_file;
	std::vector<now_playing_seen> now_playing;
	std::string ended_by;
	double duration = 0;
	int exit_status = 0;
	std::string contact_sheet, audio_file;
	int thumbnails = 0;
};

/* JSON string literal of `text`, quotes included; bytes below 0x20 escaped, UTF-8 kept. */
std::string json_quote(const std::string &text);

/* Gaps between consecutive pictures of one item: an interval longer than two frame periods (so
 * more than one period without a new picture). The period is the median interval. The first
 * `warmup` intervals are not steady state. Pictures marked in `held` came while the item was
 * paused (libVLC shows the still picture again now and then): intervals next to them count for
 * neither. Returns the period in ms. */
double find_gaps(const std::vector<uint64_t> &timestamps_ns, const std::vector<double> &arrivals, size_t warmup,
		 std::vector<frame_gap> &gaps, const std::vector<uint8_t> &held = {});

/* Fills frame_period_ms, max_steady_gap_ms and the record's gaps from the items' timestamps. */
void finish_gaps(run_record &record, const std::vector<std::vector<double>> &arrivals);

std::string summary_json(const run_record &record);
