// SPDX-License-Identifier: GPL-2.0-or-later
#include "video.h"

#include <algorithm>

#include <util/platform.h>

#include "fourcc.h"
#include "handover.h"
#include "../libvlc/libvlc_binding.h"

namespace {

struct chroma_row {
	uint32_t code;
	uint32_t request; /* 0: keep libVLC's code */
	video_format format;
	bool full_range;
};

/* The range column says what the pixels that arrive are, measured on clips of black and white
 * bars (libVLC 3.0.24): libVLC hands a picture over in its own range whatever the code, but
 * names a full-range one by a J code only where the decoder does (H.264 and JPEG in full range
 * arrive as J420, J422, J444; 4:2:0 to 4:4:4 raw and FFV1 pictures of either range arrive with
 * the I code, which says nothing of their range, and are taken as limited, as libVLC's own
 * outputs take them). The J codes it converts come out in the range of the code asked for:
 * J440 as limited I444, J444 as RGB; J422 goes over as it is, like J420. Planar 4:2:2 keeps all
 * of its chroma rows in the host's I422 (NV12 would halve them). */
constexpr chroma_row chroma_table[] = {
    {fourcc("RGBA"), 0, VIDEO_FORMAT_RGBA, true},
    {fourcc("BGRA"), 0, VIDEO_FORMAT_BGRA, true},
    {fourcc("NV12"), 0, VIDEO_FORMAT_NV12, false},
    {fourcc("I420"), 0, VIDEO_FORMAT_I420, false},
    {fourcc("IYUV"), 0, VIDEO_FORMAT_I420, false},
    {fourcc("NV21"), fourcc("NV12"), VIDEO_FORMAT_NV12, false},
    {fourcc("I422"), 0, VIDEO_FORMAT_I422, false},
    {fourcc("Y42B"), 0, VIDEO_FORMAT_I422, false},
    {fourcc("YV12"), fourcc("NV12"), VIDEO_FORMAT_NV12, false},
    {fourcc("yv12"), fourcc("NV12"), VIDEO_FORMAT_NV12, false},
    {fourcc("J420"), 0, VIDEO_FORMAT_I420, true},
    {fourcc("UYVY"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("UYNV"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("UYNY"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("Y422"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("HDYC"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("AVUI"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("uyv1"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("2vuy"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("2Vuy"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("2Vu1"), 0, VIDEO_FORMAT_UYVY, false},
    {fourcc("YUY2"), 0, VIDEO_FORMAT_YUY2, false},
    {fourcc("YUYV"), 0, VIDEO_FORMAT_YUY2, false},
    {fourcc("YUNV"), 0, VIDEO_FORMAT_YUY2, false},
    {fourcc("V422"), 0, VIDEO_FORMAT_YUY2, false},
    {fourcc("YVYU"), 0, VIDEO_FORMAT_YVYU, false},
    {fourcc("v210"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("cyuv"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("CYUV"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("VYUY"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("NV16"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("NV61"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("I410"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("J422"), 0, VIDEO_FORMAT_I422, true},
    {fourcc("I444"), 0, VIDEO_FORMAT_I444, false},
    {fourcc("J444"), fourcc("RGBA"), VIDEO_FORMAT_RGBA, true},
    {fourcc("YUVA"), fourcc("RGBA"), VIDEO_FORMAT_RGBA, true},
    {fourcc("I440"), fourcc("I444"), VIDEO_FORMAT_I444, false},
    {fourcc("J440"), fourcc("I444"), VIDEO_FORMAT_I444, false},
    /* 10 bits a sample, little-endian in 16-bit words: libVLC's layouts are the host's own, so
     * the pictures go over as decoded, with the matrix the host is told (a conversion to RGB
     * would take libVLC's matrix, which is not the file's). */
    {fourcc("I0AL"), 0, VIDEO_FORMAT_I010, false},
    {fourcc("I2AL"), 0, VIDEO_FORMAT_I210, false},
    {fourcc("P010"), 0, VIDEO_FORMAT_P010, false},
    /* Planar 4:1:0 and 4:1:1: packed 4:2:2 keeps all of their chroma, which NV12 would halve. */
    {fourcc("YVU9"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("I411"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    {fourcc("Y41B"), fourcc("UYVY"), VIDEO_FORMAT_UYVY, false},
    /* Luma alone, in whatever range it was made, which no code tells: limited, as I420 (the host
     * itself shows Y800 as full range whatever the frame says). */
    {fourcc("GREY"), 0, VIDEO_FORMAT_Y800, false},
    {fourcc("Y800"), 0, VIDEO_FORMAT_Y800, false},
    {fourcc("Y8  "), 0, VIDEO_FORMAT_Y800, false},
};

/* libVLC converts whatever the table does not name. */
constexpr chroma_row chroma_fallback = {0, fourcc("BGRA"), VIDEO_FORMAT_BGRA, true};

bool is_420(video_format format)
{
	return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12 || format == VIDEO_FORMAT_I010 ||
	       format == VIDEO_FORMAT_P010;
}

/* libVLC 3 tells neither the matrix a file is tagged with nor the one its decoder used (no
 * callback or track description carries it), so the module guesses as players do: BT.709 for
 * HD, BT.601 for SD, by the picture's size. */
video_colorspace colorspace_for(unsigned width, unsigned height)
{
	return width >= 1280 || height > 576 ? VIDEO_CS_709 : VIDEO_CS_601;
}

/* Offset in a packed 4:2:2 macropixel of the chroma byte after the second luma sample, or -1. */
int packed_tail_chroma(video_format format)
{
	switch (format) {
	case VIDEO_FORMAT_UYVY: /* U Y0 V Y1 */
		return 2;
	case VIDEO_FORMAT_YUY2: /* Y0 U Y1 V */
	case VIDEO_FORMAT_YVYU: /* Y0 V Y1 U */
		return 3;
	default:
		return -1;
	}
}

/* Chroma with no colour, for a sample libVLC gives no value for. */
constexpr uint8_t neutral_chroma = 0x80;

/* At an odd width libVLC writes two bytes a pixel, so the last macropixel lacks the chroma byte
 * that follows its first luma sample, and the host shows the last column with whatever the
 * buffer held. The neighbouring macropixel's sample is the nearest one there is (edge
 * replication, as scalers do); a picture one pixel wide has none, and gets neutral chroma.
 * One byte a row, only at odd widths. */
void complete_odd_packed_rows(obs_source_frame *frame)
{
	const int tail = packed_tail_chroma(frame->format);
	if (tail < 0 || !(frame->width & 1))
		return;
	const size_t last = (size_t)(frame->width - 1) * 2 + (size_t)tail;
	uint8_t *row = frame->data[0];
	for (uint32_t y = 0; y < frame->height; y++, row += frame->linesize[0])
		row[last] = frame->width > 1 ? row[last - 4] : neutral_chroma;
}

/* libVLC proposes the decoder's size, padded (642x362 H.264 comes as 656x386, 1920x1080 as
 * 1920x1090), and scales the picture into whatever size it is given: the padded one would stretch
 * it. The visible size libVLC reports is the stored one, before the rotation a phone clip's
 * display matrix asks for, while the proposal is already rotated: the visible size is taken
 * turned a quarter when only that fits inside the proposal. A picture nearly square within the
 * padding fits either way and is taken unturned. */
void oriented_visible_size(libvlc_media_player_t *player, unsigned *width, unsigned *height)
{
	unsigned visible_width = 0, visible_height = 0;
	vlc.libvlc_video_get_size(player, 0, &visible_width, &visible_height);
	if (!visible_width || !visible_height)
		return;
	const bool fits = visible_width <= *width && visible_height <= *height;
	const bool fits_turned = visible_height <= *width && visible_width <= *height;
	if (!fits && fits_turned)
		std::swap(visible_width, visible_height);
	*width = visible_width;
	*height = visible_height;
}

} // namespace

enum video_format convert_chroma(char *chroma, bool *full_range)
{
	const chroma_row *row = fourcc_choose(chroma_table, chroma_fallback, chroma);
	*full_range = row->full_range;
	return row->format;
}

unsigned playlist_source_video_format(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
				      unsigned *lines)
{
	auto *b = static_cast<bridge_state *>(*opaque);
	bool full_range;
	const video_format format = convert_chroma(chroma, &full_range);

	oriented_visible_size(b->media_player, width, height);
	/* A new item is shown as libVLC shows it, unless the worker joins it on (hold_to_join). */
	b->video_delay_us = 0;

	b->video_format_item = b->item.load();
	obs_source_frame *frame = &b->frame;
	if (frame->format != format || frame->width != *width || frame->height != *height) {
		bfree(frame->data[0]);
		*frame = {};
		obs_source_frame_init(frame, format, *width, *height);
		frame->format = format;
		b->video_new_size = true;
	}
	b->video_shown = false;
	/* Every item anew: the next one may have the same format and size in the other range. */
	frame->full_range = full_range;
	/* For the format: the host scales 10-bit samples by their own maximum, not 8 bits'. */
	video_format_get_parameters_for_format(colorspace_for(*width, *height),
					       full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, format,
					       frame->color_matrix, frame->color_range_min, frame->color_range_max);

	/* The host allocates and copies (height + 1) / 2 chroma rows of a 4:2:0 frame; given only
	 * height / 2, libVLC leaves the last of them unwritten (stale bytes at the bottom of an odd
	 * picture, no colour at all at a height of 1). Its chroma pitch is at least the
	 * (width + 1) / 2 samples libVLC writes, so the frame holds every byte libVLC touches. */
	for (size_t i = 0; i < MAX_AV_PLANES && frame->data[i]; i++) {
		pitches[i] = frame->linesize[i];
		lines[i] = (i > 0 && is_420(frame->format)) ? (*height + 1) / 2 : *height;
	}
	return 1;
}

void *playlist_source_video_lock(void *opaque, void **planes)
{
	auto *b = static_cast<bridge_state *>(opaque);
	for (size_t i = 0; i < MAX_AV_PLANES && b->frame.data[i]; i++)
		planes[i] = b->frame.data[i];
	return nullptr;
}

/* The host drops the picture it has not rendered yet when one of another size arrives: the first
 * picture of a new size (the next item's, at an item change) waits until the host's video thread
 * began a frame after the last hand-over (the source is unbuffered: that frame takes the newest
 * picture), at most three of its frames; a move of the worker's cuts it short. */
static void let_host_render_last(bridge_state *b)
{
	const uint64_t last = b->video_last_output_ns.load(), interval = obs_get_frame_interval_ns();
	if (!last || !interval)
		return;
	const uint64_t now = os_gettime_ns(), until = last + 3 * interval;
	if (now >= until)
		return;
	bridge_wait(b, until - now, [&] { return obs_get_video_frame_time() >= last + interval; });
}

void playlist_source_video_unlock(void *opaque, void *, void *const *)
{
	static_cast<bridge_state *>(opaque)->video_unlocked_ns = os_gettime_ns();
}

namespace {

/* libVLC 3 shows its last picture again whenever no new one came for 80 ms or so (a clip at a
 * low rate, a pause, the end of an item), and for each showing it locks, copies the same picture
 * into the frame, unlocks and displays, exactly as for a new one: neither the calls nor the
 * pointer the lock returns tell a repeat. What does: a new picture is copied ahead of its time
 * and displayed when it is due, so its display comes a few ms after the unlock (15 to 20 ms
 * measured at 1 picture a second), while a repeat is displayed at once (microseconds). A new
 * picture that is late is displayed at once too; so a display at once counts as a repeat only
 * when a sample of the frame's bytes is also the one shown last: a few hundred bytes read,
 * whatever the size. */
constexpr uint64_t due_wait_ns = 500'000;
constexpr uint32_t sample_rows = 16, samples_per_row = 16;

uint64_t frame_sample(const obs_source_frame *frame)
{
	uint64_t hash = 14695981039346656037ull; /* FNV-1a */
	for (size_t p = 0; p < MAX_AV_PLANES && frame->data[p]; p++) {
		const uint32_t rows = (p > 0 && is_420(frame->format)) ? (frame->height + 1) / 2 : frame->height;
		const uint32_t bytes = frame->linesize[p];
		for (uint32_t r = 0; r < sample_rows; r++) {
			const uint8_t *row = frame->data[p] + (size_t)(rows * r / sample_rows) * bytes;
			for (uint32_t i = 0; i < samples_per_row; i++)
				hash = (hash ^ row[bytes * i / samples_per_row]) * 1099511628211ull;
		}
	}
	return hash;
}

/* Whether this display shows again what the last one showed. */
bool shows_again(bridge_state *b)
{
	const uint64_t sample = frame_sample(&b->frame);
	const bool at_once = os_gettime_ns() - b->video_unlocked_ns < due_wait_ns;
	const bool same = b->video_shown && sample == b->video_shown_sample;
	b->video_shown = true;
	b->video_shown_sample = sample;
	return at_once && same;
}

} // namespace

/* A seamless change: libVLC shows the next item's first picture a little before the item
 * before's last one has had its time (it starts that item early for its sound). Its pictures are
 * shown that much later, each, so that the first follows the last of the item before by one
 * picture interval; the worker's stop or move cuts the wait. At most this much. */
constexpr int64_t video_join_limit_us = 40'000;

static void hold_to_join(bridge_state *b)
{
	if (const int64_t join = b->video_join_us.exchange(0)) {
		const int64_t early = join - vlc.libvlc_clock();
		b->video_delay_us = early > 0 && early < video_join_limit_us ? early : 0;
	}
	if (const int64_t delay = b->video_delay_us.load())
		bridge_wait(b, (uint64_t)delay * 1000, [] { return false; });
}

void playlist_source_video_display(void *opaque, void *)
{
	auto *b = static_cast<bridge_state *>(opaque);
	b->video_displays.fetch_add(1);
	if (shows_again(b))
		return;
	if (b->video_new_size.exchange(false))
		let_host_render_last(b);
	hold_to_join(b);
	/* Counted in before the look at the cleared item, so that the end's clear waits for a
	 * hand-over that did not see it. */
	if (!bridge_handover_begin(b))
		return;
	const uint64_t cleared = b->video_cleared_item.load();
	if (!cleared || cleared != b->item.load()) {
		complete_odd_packed_rows(&b->frame);
		const int64_t due_us = vlc.libvlc_clock() + b->audio_shift_us.load();
		b->frame.timestamp = module_clock_ns(due_us);
		obs_source_output_video(b->source, &b->frame);
		bridge_note_handed(b, due_us);
		const uint64_t now = os_gettime_ns(), previous = b->video_last_output_ns.exchange(now);
		if (previous)
			b->video_output_interval_ns = now - previous;
		b->video_output_item = b->item.load();
	}
	bridge_handover_end(b);
}

/* libVLC reports the end of an item once its decoders are empty, which can be before its video
 * output displays the item's last picture (about 10 ms before at 10 pictures a second; a
 * one-picture clip at 5 a second had it 0.36 s later), and the host shows a picture only at one of
 * its next video frames: a clear at once dropped the last picture. So at the end of the list the
 * clear waits until no picture can still be due (one came after the end, or four of the item's own
 * picture intervals passed without one; without an interval, the caller's bound) and the host has
 * rendered the last one: its video thread has begun a frame three of its periods after the last
 * hand-over (it paces pictures from the first one it took, up to one of its frames late), and long
 * enough has passed that a host that lags has rendered one. */
/* A host that lags skips frames without rendering them; this long it renders at least one. */
constexpr uint64_t show_time_ns = 150'000'000;

bool bridge_last_picture_shown(bridge_state *b, uint64_t displays_at_end, uint64_t end_ns)
{
	const uint64_t item = b->item.load();
	const bool video_item = item && (b->video_format_item.load() == item || b->video_output_item.load() == item);
	const uint64_t interval = obs_get_frame_interval_ns();
	if (!video_item || !interval)
		return true;
	const uint64_t now = os_gettime_ns(), picture_interval = b->video_output_interval_ns.load();
	if (b->video_displays.load() <= displays_at_end &&
	    (!picture_interval || now < end_ns + 4 * std::max(picture_interval, interval)))
		return false;
	const uint64_t last = b->video_last_output_ns.load();
	return obs_get_video_frame_time() >= last + 3 * interval && now >= last + show_time_ns;
}

void bridge_clear_picture(bridge_state *b)
{
	/* Pictures of the ended item that libVLC still shows are not handed over again until the
	 * next item opens. */
	b->video_cleared_item = b->item.load();
	/* A hand-over that started before the line above ends within one output call. */
	bridge_wait_handovers(b);
	if (bridge_handover_begin(b)) {
		obs_source_output_video(b->source, nullptr);
		bridge_handover_end(b);
	}
}
