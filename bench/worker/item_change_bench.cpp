// SPDX-License-Identifier: GPL-2.0-or-later
/* How quickly a list changes items, with the real host and libVLC, in one run: two clips played
 * alternately, first through the module (a list without loop, shown by the host), then through a
 * bare libVLC list player set up as the module sets up libVLC (its own picture callbacks). Each
 * change's gap runs from the last new picture of the item that ends to the first picture of the
 * next, on libVLC's clock as the pictures are handed over; it prints the median of each and their
 * ratio against the goal of 1.0 plus one frame. The bare player's sound goes to callbacks that do
 * not wait for the last block (libVLC then ends an item once its last block is handed over); the
 * module waits until that block is due, so that the next item's sound does not land on its tail.
 * item_change_bench [changes=6] [width=1280 height=720 fps=30] */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <util/platform.h>

#include "test_host.h"
#include "libvlc/libvlc_binding.h"

namespace {

/* The clips' pictures tell which clip and which picture they are by their grey: 16 + n for the
 * first, 130 + n for the second (n < 100). */
std::string clip(int which, unsigned w, unsigned h, unsigned fps, double seconds)
{
	const std::string base = which ? "130" : "16";
	return test_media("bench-change-" + std::to_string(which) + "-" + std::to_string(w) + "x" + std::to_string(h) +
			      "-" + std::to_string(fps) + ".mp4",
			  "-f lavfi -i \"color=c=black:size=" + std::to_string(w) + "x" + std::to_string(h) +
			      ":rate=" + std::to_string(fps) + ",geq=lum='" + base +
			      "+N':cb=128:cr=128\" -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
			      std::to_string(seconds) + " -c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac -shortest");
}

struct picture {
	int64_t at_us;
	int grey;
};

/* Gaps (ms) at each change of clip: from the first hand-over of the ending clip's last picture
 * to the first hand-over of the next clip's. */
std::vector<double> gaps(const std::vector<picture> &pictures)
{
	std::vector<double> out;
	int64_t last_new_at = 0;
	int last_grey = -1;
	for (const picture &p : pictures) {
		const bool second = p.grey >= 125, was_second = last_grey >= 125;
		if (last_grey >= 0 && second != was_second && last_new_at)
			out.push_back((double)(p.at_us - last_new_at) / 1000.0);
		if (p.grey != last_grey)
			last_new_at = p.at_us;
		last_grey = p.grey;
	}
	return out;
}

double median(std::vector<double> v)
{
	if (v.empty())
		return -1;
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

/* The bare list player's pictures, as its own callbacks receive them. */
struct bare_video {
	std::mutex mutex;
	std::vector<picture> pictures;
	std::vector<uint8_t> planes[3];
	unsigned pitches[3] = {}, lines[3] = {};

	static unsigned format(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
			       unsigned *lines)
	{
		auto *b = static_cast<bare_video *>(*opaque);
		memcpy(chroma, "I420", 4);
		const unsigned w = *width, h = *height;
		const unsigned p[3] = {(w + 31) & ~31u, ((w + 1) / 2 + 31) & ~31u, ((w + 1) / 2 + 31) & ~31u};
		const unsigned l[3] = {h, (h + 1) / 2, (h + 1) / 2};
		for (int i = 0; i < 3; i++) {
			pitches[i] = b->pitches[i] = p[i];
			lines[i] = b->lines[i] = l[i];
			b->planes[i].assign((size_t)p[i] * l[i], 0);
		}
		return 1;
	}
	static void *lock(void *opaque, void **planes)
	{
		auto *b = static_cast<bare_video *>(opaque);
		for (int i = 0; i < 3; i++)
			planes[i] = b->planes[i].data();
		return nullptr;
	}
	static void display(void *opaque, void *)
	{
		auto *b = static_cast<bare_video *>(opaque);
		std::lock_guard<std::mutex> guard(b->mutex);
		b->pictures.push_back({vlc.libvlc_clock(), b->planes[0].empty() ? -1 : b->planes[0][0]});
	}
};

std::vector<picture> through_module(const std::vector<std::string> &items)
{
	OBSDataAutoRelease settings = settings_for(items, false, false, "always_play");
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "change", settings, nullptr);
	FrameTap tap(source);
	obs_set_output_source(0, source);
	struct ends {
		std::atomic<int> count{0};
	} ended;
	signal_handler_connect(
	    obs_source_get_signal_handler(source), "media_ended",
	    [](void *data, calldata_t *) { static_cast<ends *>(data)->count++; }, &ended);
	wait_until([&] { return ended.count >= (int)items.size(); }, 20.0 * (double)items.size());
	obs_set_output_source(0, nullptr);
	std::vector<picture> out;
	for (const FrameTap::Frame &f : tap.frames())
		if (!f.planes[0].empty())
			out.push_back({(int64_t)((f.timestamp + (uint64_t)clock_base_ns) / 1000), f.planes[0][0]});
	return out;
}

std::vector<picture> through_bare_libvlc(const std::vector<std::string> &items)
{
	bare_video video;
	libvlc_media_list_player_t *mlp = vlc.libvlc_media_list_player_new(libvlc_instance);
	libvlc_media_player_t *mp = vlc.libvlc_media_player_new(libvlc_instance);
	vlc.libvlc_media_list_player_set_media_player(mlp, mp);
	vlc.libvlc_video_set_callbacks(mp, bare_video::lock, nullptr, bare_video::display, &video);
	vlc.libvlc_video_set_format_callbacks(mp, bare_video::format, nullptr);
	/* Sound goes to callbacks too, as in the module, but without its wait for the last block. */
	vlc.libvlc_audio_set_callbacks(
	    mp, [](void *, const void *, unsigned, int64_t) {}, nullptr, nullptr, nullptr, nullptr, nullptr);
	vlc.libvlc_audio_set_format_callbacks(
	    mp,
	    [](void **, char *format, unsigned *, unsigned *channels) {
		    memcpy(format, "S16N", 4);
		    *channels = 2;
		    return 0;
	    },
	    nullptr);
	libvlc_media_list_t *list = vlc.libvlc_media_list_new(libvlc_instance);
	vlc.libvlc_media_list_lock(list);
	for (const std::string &item : items) {
		libvlc_media_t *m = vlc.libvlc_media_new_path(libvlc_instance, item.c_str());
		vlc.libvlc_media_list_add_media(list, m);
		vlc.libvlc_media_release(m);
	}
	vlc.libvlc_media_list_unlock(list);
	vlc.libvlc_media_list_player_set_media_list(mlp, list);
	vlc.libvlc_media_list_release(list);
	vlc.libvlc_media_list_player_play(mlp);
	/* The list plays out: the last clip reaches its end. */
	const size_t want = items.size();
	wait_until(
	    [&] {
		    std::lock_guard<std::mutex> guard(video.mutex);
		    return gaps(video.pictures).size() + 1 >= want &&
			   vlc.libvlc_media_player_get_state(mp) == libvlc_Ended;
	    },
	    20.0 * (double)want);
	vlc.libvlc_media_list_player_stop(mlp);
	vlc.libvlc_media_list_player_release(mlp);
	vlc.libvlc_media_player_release(mp);
	std::lock_guard<std::mutex> guard(video.mutex);
	return video.pictures;
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const int changes = argc > 1 ? atoi(argv[1]) : 6;
	const unsigned w = argc > 3 ? (unsigned)atoi(argv[2]) : 1280, h = argc > 3 ? (unsigned)atoi(argv[3]) : 720;
	const unsigned fps = argc > 4 ? (unsigned)atoi(argv[4]) : 30;
	TestHost host(real_in_process(60));
	if (!host.started() || !host.type_registered() || !ensure_libvlc_instance()) {
		fprintf(stderr, "the host, the module or libVLC did not start\n");
		return 1;
	}
	const std::string a = clip(0, w, h, fps, 3), b = clip(1, w, h, fps, 3);
	if (a.empty() || b.empty())
		return 1;
	std::vector<std::string> items;
	for (int i = 0; i <= changes; i++)
		items.push_back(i % 2 ? b : a);

	const std::vector<double> module_gaps = gaps(through_module(items));
	const std::vector<double> bare_gaps = gaps(through_bare_libvlc(items));
	const double frame_ms = 1000.0 / fps, m = median(module_gaps), bare = median(bare_gaps);
	printf("item_change_bench: %ux%u at %u fps, 3 s clips, %d changes\n", w, h, fps, changes);
	printf("  module, list without loop: median gap %.1f ms over %zu changes\n", m, module_gaps.size());
	printf("  bare libVLC list player:   median gap %.1f ms over %zu changes\n", bare, bare_gaps.size());
	if (m >= 0 && bare > 0)
		printf("  ratio %.2f (goal: at most %.2f, the bare gap plus one frame)\n", m / bare,
		       (bare + frame_ms) / bare);
	return 0;
}
