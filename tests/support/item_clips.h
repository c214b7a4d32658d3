// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Clips whose every picture says which clip it is and which of its pictures (and whose tone says
 * which clip it is), the log of the items that started as their pictures arrive, the items' sound
 * in the host, and libVLC's own list player with picture callbacks of
 * the same kind, for tests and benchmarks that set the module beside it. Needs libVLC linked. */

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <util/platform.h>
#include <vlc/vlc.h>

#include "test_host.h"

/* Flat greys: item k's picture n has the grey 50 + 40 k + n (k < 5, n < 40), or 50 + 40 k
 * throughout when the pictures are not counted; each item sounds a tone of its own. H.264 without
 * B-frames and AAC, as the clips users play. */
inline std::string item_clip(int item, double seconds, unsigned size = 64, unsigned fps = 10, bool counted = true)
{
	const std::string base = std::to_string(50 + 40 * item);
	const std::string lum = counted ? base + "+N" : base;
	char name[128];
	snprintf(name, sizeof(name), "item-%d-%gs-%u-%u%s.mp4", item, seconds, size, fps, counted ? "-n" : "");
	return test_media(name, "-f lavfi -i \"color=c=black:size=" + std::to_string(size) + "x" +
				    std::to_string(size) + ":rate=" + std::to_string(fps) + ",geq=lum='" + lum +
				    "':cb=128:cr=128\" -f lavfi -i sine=frequency=" + std::to_string(300 + 150 * item) +
				    ":sample_rate=48000 -t " + std::to_string(seconds) +
				    " -c:v libx264 -bf 0 -crf 8 -pix_fmt yuv420p -c:a aac -shortest");
}

/* A sound-only item: the tone of item_clip's item, in AAC. */
inline std::string item_tone(int item, double seconds)
{
	char name[128];
	snprintf(name, sizeof(name), "tone-%d-%gs.m4a", item, seconds);
	return test_media(name, "-f lavfi -i sine=frequency=" + std::to_string(300 + 150 * item) +
				    ":sample_rate=48000 -t " + std::to_string(seconds) + " -c:a aac");
}

/* The item whose tone a block of sound (one channel's samples, `stride` apart) carries, or -1 for
 * silence or no clear tone. */
template <typename Sample>
int tone_item(const Sample *samples, size_t frames, size_t stride, uint32_t rate, double full_scale)
{
	if (frames < 64 || !rate)
		return -1;
	double energy = 0;
	size_t crossings = 0;
	for (size_t i = 0; i < frames; i++) {
		const double v = (double)samples[i * stride] / full_scale;
		energy += v * v;
		crossings += i > 0 && (v < 0) != ((double)samples[(i - 1) * stride] < 0);
	}
	const double hz = (double)crossings * rate / (2.0 * (double)frames);
	const int item = (int)std::lround((hz - 300) / 150);
	return std::sqrt(energy / (double)frames) < 0.02 || item < 0 || item > 4 ? -1 : item;
}

/* The items that started, told by their pictures as they arrive: a start is a picture of another
 * item, or of the same item further back than a coded grey can stray (a restart of it). */
class PictureLog {
      public:
	struct Start {
		int item;
		uint64_t first_ns; /* when its first picture arrived (os_gettime_ns), or its sound is due */
		int last_picture;  /* the highest picture number of it that arrived */
	};
	explicit PictureLog(bool counted = true) : counted_(counted) {}

	/* A block of sound of `item` counts as a picture of it; `at_ns` is when it is due. */
	void add_sound(int item, uint64_t at_ns)
	{
		if (item >= 0)
			add((uint8_t)(50 + 40 * item), at_ns);
	}
	/* `now`: when it arrived, unless given. */
	void add(uint8_t grey, uint64_t now = os_gettime_ns())
	{
		const int item = (int)std::lround((grey - 20) / 40.0) - 1;
		const int n = counted_ ? std::max(0, grey - (50 + 40 * item)) : 0;
		std::lock_guard<std::mutex> lock(mutex_);
		if (item < 0 || item > 4)
			return;
		if (starts_.empty() || starts_.back().item != item || (counted_ && n + 1 < last_n_))
			starts_.push_back({item, now, n});
		else
			starts_.back().last_picture = std::max(starts_.back().last_picture, n);
		last_n_ = n;
	}
	std::vector<Start> starts() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return starts_;
	}
	size_t count() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return starts_.size();
	}
	/* The items in the order they started. */
	std::vector<int> items() const
	{
		std::vector<int> out;
		for (const Start &s : starts())
			out.push_back(s.item);
		return out;
	}
	/* Whether start `index` is the one whose pictures arrive now and its picture `n` (or a later
	 * one) arrived. */
	bool at(size_t index, int n) const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return starts_.size() == index + 1 && starts_.back().last_picture >= n;
	}
	void clear()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		starts_.clear();
		last_n_ = 0;
	}

      private:
	const bool counted_;
	mutable std::mutex mutex_;
	std::vector<Start> starts_;
	int last_n_ = 0;
};

/* The items' sound in the host's mix, told by their tones: runs of one tone, in order (blanks and
 * runs shorter than 60 ms, as at an item change, left out), each with its length. */
struct SoundRun {
	int item;
	double ms;
};
inline std::vector<SoundRun> sound_runs(const std::vector<float> &samples, uint32_t rate)
{
	const size_t window = rate / 50;
	std::vector<SoundRun> runs;
	for (size_t at = 0; at + window <= samples.size(); at += window) {
		double energy = 0;
		size_t crossings = 0;
		for (size_t i = at; i < at + window; i++) {
			energy += (double)samples[i] * samples[i];
			crossings += i > at && (samples[i] < 0) != (samples[i - 1] < 0);
		}
		const double rms = std::sqrt(energy / (double)window);
		const double hz = (double)crossings * rate / (2.0 * (double)window);
		int item = (int)std::lround((hz - 300) / 150);
		if (rms < 0.02 || item < 0 || item > 4)
			item = -1;
		if (!runs.empty() && runs.back().item == item)
			runs.back().ms += 20;
		else
			runs.push_back({item, 20});
	}
	std::vector<SoundRun> kept;
	for (const SoundRun &r : runs) {
		if (r.item < 0 || r.ms < 60)
			continue;
		if (!kept.empty() && kept.back().item == r.item)
			kept.back().ms += r.ms;
		else
			kept.push_back(r);
	}
	return kept;
}

inline std::string item_list(const std::vector<int> &items)
{
	std::string out;
	for (int i : items)
		out += (out.empty() ? "" : " ") + std::to_string(i);
	return out.empty() ? "(none)" : out;
}

/* libVLC's own media list player on the module's instance, its pictures and sound going to
 * callbacks as the module sets them up (I420 copied out; sound taken without waiting). */
class ListPlayer {
      public:
	ListPlayer(libvlc_instance_t *instance, const std::vector<std::string> &entries, bool loop, bool counted = true)
	    : pictures(counted), sounds(false)
	{
		mlp_ = libvlc_media_list_player_new(instance);
		mp_ = libvlc_media_player_new(instance);
		libvlc_media_list_player_set_media_player(mlp_, mp_);
		libvlc_video_set_callbacks(mp_, lock, nullptr, display, this);
		libvlc_video_set_format_callbacks(mp_, format, nullptr);
		libvlc_audio_set_callbacks(mp_, play_sound, nullptr, nullptr, nullptr, drain_sound, this);
		libvlc_audio_set_format_callbacks(
		    mp_,
		    [](void **opaque, char *fmt, unsigned *rate, unsigned *channels) {
			    memcpy(fmt, "S16N", 4);
			    *channels = 2;
			    static_cast<ListPlayer *>(*opaque)->rate_ = *rate;
			    return 0;
		    },
		    nullptr);
		libvlc_media_list_t *list = libvlc_media_list_new(instance);
		libvlc_media_list_lock(list);
		for (const std::string &entry : entries) {
			libvlc_media_t *m = libvlc_media_new_path(instance, entry.c_str());
			libvlc_media_list_add_media(list, m);
			libvlc_media_release(m);
		}
		libvlc_media_list_unlock(list);
		libvlc_media_list_player_set_media_list(mlp_, list);
		libvlc_media_list_release(list);
		libvlc_media_list_player_set_playback_mode(mlp_, loop ? libvlc_playback_mode_loop
								      : libvlc_playback_mode_default);
		/* Its player reads ended between two items as well: the list's own event says it
		 * played out. */
		libvlc_event_attach(
		    libvlc_media_list_player_event_manager(mlp_), libvlc_MediaListPlayerPlayed,
		    [](const libvlc_event_t *, void *data) { static_cast<ListPlayer *>(data)->played_out_ = true; },
		    this);
	}
	~ListPlayer()
	{
		libvlc_media_list_player_stop(mlp_);
		libvlc_media_list_player_release(mlp_);
		libvlc_media_player_release(mp_);
	}
	ListPlayer(const ListPlayer &) = delete;
	ListPlayer &operator=(const ListPlayer &) = delete;

	libvlc_media_list_player_t *list_player() const { return mlp_; }
	libvlc_media_player_t *player() const { return mp_; }
	bool played_out() const { return played_out_; }
	/* A command of the list player's (it returns once the player left the item). */
	template <typename Command> void command(Command command)
	{
		{
			std::lock_guard<std::mutex> lock(drain_mutex_);
			commanding_ = true;
		}
		drain_cut_.notify_all();
		command(mlp_);
		std::lock_guard<std::mutex> lock(drain_mutex_);
		commanding_ = false;
	}
	PictureLog pictures;
	/* The items that started, told by their tones as the sound callback receives them. */
	PictureLog sounds;

      private:
	static void play_sound(void *opaque, const void *samples, unsigned count, int64_t pts)
	{
		auto *self = static_cast<ListPlayer *>(opaque);
		const unsigned rate = self->rate_;
		self->sounds.add_sound(tone_item(static_cast<const int16_t *>(samples), count, 2, rate, 32768.0),
				       (uint64_t)pts * 1000);
		if (rate)
			self->sound_end_us = pts + (int64_t)count * 1'000'000 / rate;
	}
	/* As the module's: libVLC hands sound over up to a second ahead, and without a drain that
	 * waits until the last block is nearly due it ends a sound-only item that much early. A
	 * command cuts it short (libVLC's stop waits for it). */
	static void drain_sound(void *opaque)
	{
		auto *self = static_cast<ListPlayer *>(opaque);
		const int64_t now = libvlc_clock();
		const int64_t until = std::min<int64_t>(self->sound_end_us - 25'000, now + 2'000'000);
		if (until <= now)
			return;
		std::unique_lock<std::mutex> lock(self->drain_mutex_);
		self->drain_cut_.wait_for(lock, std::chrono::microseconds(until - now),
					  [self] { return self->commanding_; });
	}
	static unsigned format(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
			       unsigned *lines)
	{
		auto *self = static_cast<ListPlayer *>(*opaque);
		memcpy(chroma, "I420", 4);
		const unsigned w = *width, h = *height;
		const unsigned p[3] = {(w + 31) & ~31u, ((w + 1) / 2 + 31) & ~31u, ((w + 1) / 2 + 31) & ~31u};
		const unsigned l[3] = {h, (h + 1) / 2, (h + 1) / 2};
		for (int i = 0; i < 3; i++) {
			pitches[i] = p[i];
			lines[i] = l[i];
			self->planes_[i].assign((size_t)p[i] * l[i], 0);
		}
		return 1;
	}
	static void *lock(void *opaque, void **planes)
	{
		auto *self = static_cast<ListPlayer *>(opaque);
		for (int i = 0; i < 3; i++)
			planes[i] = self->planes_[i].data();
		return nullptr;
	}
	static void display(void *opaque, void *)
	{
		auto *self = static_cast<ListPlayer *>(opaque);
		if (!self->planes_[0].empty())
			self->pictures.add(self->planes_[0][0]);
	}
	std::atomic<bool> played_out_{false};
	std::atomic<unsigned> rate_{0};
	/* A command cuts the drain short, as the module's worker does. */
	std::mutex drain_mutex_;
	std::condition_variable drain_cut_;
	bool commanding_ = false;
	/* libVLC's sound thread only. */
	int64_t sound_end_us = 0;
	libvlc_media_list_player_t *mlp_ = nullptr;
	libvlc_media_player_t *mp_ = nullptr;
	/* Written by libVLC's picture thread only (format, lock and display run on it). */
	std::vector<uint8_t> planes_[3];
};
