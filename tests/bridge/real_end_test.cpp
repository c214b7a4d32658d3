// SPDX-License-Identifier: GPL-2.0-or-later
/* The end of an item through the real libVLC and the real host: every picture of short clips is
 * shown before the end clears the source, no picture of an ended item comes after the next one
 * started, and the host's mix holds each item's sound to its end, then the next item's, without
 * silences inside. Sound is followed in the host's final mix (a raw audio callback of mix 0),
 * pictures as the host renders them on channel 0. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <util/platform.h>

#include <vlc/vlc.h>

#include "http_server.h"
#include "test_host.h"
#include "tone_measure.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace {

/* Played once, from the moment the test shows it: what listens is attached by then. */
OBSDataAutoRelease once(const std::vector<std::string> &items)
{
	OBSDataAutoRelease settings = playlist_settings(items);
	obs_data_set_string(settings, "playback_behavior", "stop_restart");
	obs_data_set_bool(settings, "loop", false);
	return settings;
}

libvlc_state_t player_state(obs_source_t *source)
{
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	return vlc.libvlc_media_player_get_state(player_at_hand(ctx).player);
}

/* Times (host clock) of one of the source's signals. */
struct SignalTimes {
	std::mutex mutex;
	std::vector<uint64_t> times;
	obs_source_t *source;
	const char *name;
	SignalTimes(obs_source_t *source, const char *name) : source(source), name(name)
	{
		signal_handler_connect(obs_source_get_signal_handler(source), name, on_signal, this);
	}
	~SignalTimes() { signal_handler_disconnect(obs_source_get_signal_handler(source), name, on_signal, this); }
	static void on_signal(void *data, calldata_t *)
	{
		auto *self = static_cast<SignalTimes *>(data);
		std::lock_guard<std::mutex> guard(self->mutex);
		self->times.push_back(os_gettime_ns());
	}
	std::vector<uint64_t> get()
	{
		std::lock_guard<std::mutex> guard(mutex);
		return times;
	}
};

int grey_index(uint8_t luma)
{
	return (int)std::lround(luma / 40.0) - 1;
}

std::string list(const std::vector<int> &values)
{
	std::string out;
	for (int v : values)
		out += (out.empty() ? "" : ",") + std::to_string(v);
	return out;
}

/* Pictures by grey, each once, in order. */
struct Seen {
	std::mutex mutex;
	std::vector<int> seen;
	void add(uint8_t luma)
	{
		std::lock_guard<std::mutex> guard(mutex);
		const int index = grey_index(luma);
		if (seen.empty() || seen.back() != index)
			seen.push_back(index);
	}
	std::vector<int> get()
	{
		std::lock_guard<std::mutex> guard(mutex);
		return seen;
	}
	void clear()
	{
		std::lock_guard<std::mutex> guard(mutex);
		seen.clear();
	}
};

/* The pictures the module handed to the host: this test program stands in front of the host's
 * obs_source_output_video, which the module (linked in) calls. */
Seen handed;

/* The pictures libVLC displayed, seen between libVLC and the module's picture callbacks: what
 * libVLC never displayed the module cannot hand over. Asked to show late pictures (the test
 * host's options), libVLC 3.0 still skips one when the next is due before it got to it, and at
 * the end of its input flushes a last picture it has taken from its queue but not displayed yet
 * when its check for the end comes in between; both happen on a loaded machine, and no option
 * of libVLC's turns them off. */
Seen displayed;
decltype(vlc.libvlc_video_set_callbacks) module_set_callbacks;
libvlc_video_lock_cb module_lock;
libvlc_video_display_cb module_display;
/* libVLC locks and displays a picture on its output's one thread. */
thread_local const uint8_t *locked_plane;

void *lock_watched(void *opaque, void **planes)
{
	void *picture = module_lock(opaque, planes);
	locked_plane = static_cast<const uint8_t *>(planes[0]);
	return picture;
}

void display_watched(void *opaque, void *picture)
{
	if (locked_plane)
		displayed.add(locked_plane[0]);
	module_display(opaque, picture);
}

void set_callbacks_watched(libvlc_media_player_t *player, libvlc_video_lock_cb lock, libvlc_video_unlock_cb unlock,
			   libvlc_video_display_cb display, void *opaque)
{
	module_lock = lock;
	module_display = display;
	module_set_callbacks(player, lock_watched, unlock, display_watched, opaque);
}

/* After the host has bound libVLC, before the source is made. */
void watch_libvlc_displays()
{
	module_set_callbacks = vlc.libvlc_video_set_callbacks;
	vlc.libvlc_video_set_callbacks = set_callbacks_watched;
}

} // namespace

extern "C" void obs_source_output_video(obs_source_t *source, const struct obs_source_frame *frame)
{
	using output_fn = void (*)(obs_source_t *, const struct obs_source_frame *);
	static const auto host = reinterpret_cast<output_fn>(dlsym(RTLD_NEXT, "obs_source_output_video"));
	if (frame && frame->data[0])
		handed.add(frame->data[0][0]);
	host(source, frame);
}

namespace {

std::vector<int> handed_pictures()
{
	return handed.get();
}

/* Clips whose pictures are flat greys 40, 80, 120...: each picture tells which one it is. H.264
 * without B-frames: with them libVLC shows none of a clip of one or two pictures, whatever
 * receives them. Ten a second, three of the host's frames each. */
std::string grey_clip(int pictures, uint32_t w = 64, uint32_t h = 48)
{
	return test_media("bridge-end-grey10-" + std::to_string(pictures) + "-" + std::to_string(w) + "x" +
			      std::to_string(h) + ".mp4",
			  "-f lavfi -i \"color=c=black:size=" + std::to_string(w) + "x" + std::to_string(h) +
			      ":rate=10,geq=lum='40+40*N':cb=128:cr=128\" -frames:v " + std::to_string(pictures) +
			      " -c:v libx264 -bf 0 -pix_fmt yuv420p");
}

/* The pictures the host rendered, by grey, each once, in order. */
std::vector<int> rendered_pictures(const FrameTap &tap)
{
	std::vector<int> seen;
	for (const FrameTap::Frame &f : tap.frames()) {
		const int index = f.planes[0].empty() ? -1 : grey_index(f.planes[0][0]);
		if (seen.empty() || seen.back() != index)
			seen.push_back(index);
	}
	return seen;
}

class BridgeEndPicturesReal : public ::testing::TestWithParam<int> {};

/* The end of an item clears the source, but only after the host has shown what the module
 * handed over: libVLC can report the end before it displays the last picture. */
TEST_P(BridgeEndPicturesReal, ShortClipShowsEveryPicture)
{
	const int pictures = GetParam();
	std::string path = grey_clip(pictures);
	ASSERT_FALSE(path.empty());
	TestHost host(real_in_process(30));
	watch_libvlc_displays();
	/* On a loaded machine libVLC can reach the end of so short a clip before its output shows
	 * any picture, and then shows none: that play tells nothing, and the clip is played again. */
	std::vector<int> shown_by_libvlc, given, rendered;
	for (int attempt = 0; attempt < 5 && shown_by_libvlc.empty(); attempt++) {
		displayed.clear();
		handed.clear();
		OBSSourceAutoRelease source = host.create_source(once({path}));
		FrameTap tap(source);
		SignalTimes ended(source, "media_ended");
		obs_set_output_source(0, source);
		ASSERT_TRUE(wait_until([&] { return !ended.get().empty(); }, 30)) << "the clip did not end";
		/* The host renders what it took on its next frames. */
		wait_until([&] { return rendered_pictures(tap) == handed_pictures(); }, 10);
		obs_set_output_source(0, nullptr);
		shown_by_libvlc = displayed.get();
		given = handed_pictures();
		rendered = rendered_pictures(tap);
	}
	ASSERT_FALSE(shown_by_libvlc.empty()) << "libVLC displayed no picture in five plays";
	EXPECT_EQ(given, shown_by_libvlc) << "pictures libVLC displayed were not handed over";
	EXPECT_EQ(rendered, given) << "pictures handed over but not shown";
	std::vector<int> every(pictures);
	std::iota(every.begin(), every.end(), 0);
	if (shown_by_libvlc != every)
		printf("libVLC itself displayed %s of the clip's %d pictures\n", list(shown_by_libvlc).c_str(),
		       pictures);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BridgeEndPicturesReal, ::testing::Values(1, 2, 3, 5));

/* Pictures rendered, with the host time they were rendered at. */
struct RenderTimes {
	std::mutex mutex;
	std::vector<std::pair<uint64_t, uint32_t>> frames; /* time, width */
	obs_source_t *source;
	OBSSourceAutoRelease filter;

	explicit RenderTimes(obs_source_t *source) : source(source)
	{
		static bool registered = false;
		if (!registered) {
			struct obs_source_info info = {};
			info.id = "bridge_render_times";
			info.type = OBS_SOURCE_TYPE_FILTER;
			info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
			info.get_name = [](void *) { return "render times"; };
			info.create = [](obs_data_t *settings, obs_source_t *) -> void * {
				return (void *)(uintptr_t)obs_data_get_int(settings, "self");
			};
			info.destroy = [](void *) {};
			info.filter_video = [](void *data, obs_source_frame *frame) {
				auto *self = static_cast<RenderTimes *>(data);
				std::lock_guard<std::mutex> guard(self->mutex);
				self->frames.push_back({os_gettime_ns(), frame->width});
				return frame;
			};
			obs_register_source(&info);
			registered = true;
		}
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_int(settings, "self", (long long)(uintptr_t)this);
		filter = obs_source_create_private("bridge_render_times", "render times", settings);
		obs_source_filter_add(source, filter);
	}
	~RenderTimes() { obs_source_filter_remove(source, filter); }
	std::vector<std::pair<uint64_t, uint32_t>> get()
	{
		std::lock_guard<std::mutex> guard(mutex);
		return frames;
	}
};

/* Items of different sizes, the second over HTTP with a long network caching: the host drops the
 * pictures it has not rendered when one of another size comes, yet every picture handed over is
 * shown, in order, and once the second item's first picture is shown no picture of the first one
 * comes back. */
TEST(BridgeEndReal, NoPictureOfAnEndedItemAfterTheNextStarted)
{
	std::string first = grey_clip(5, 64, 48);
	std::string second = grey_clip(5, 32, 24);
	ASSERT_FALSE(first.empty());
	ASSERT_FALSE(second.empty());
	TestHost host(real_in_process(30));
	HttpServer::Options options;
	options.root = first.substr(0, first.rfind('/'));
	HttpServer server(options);
	ASSERT_TRUE(server.running());

	OBSDataAutoRelease settings = once({first, server.url(second.substr(second.rfind('/') + 1))});
	obs_data_set_int(settings, "network_caching", 1000);
	OBSSourceAutoRelease source = host.create_source(settings);
	FrameTap tap(source);
	RenderTimes rendered(source);
	SignalTimes started(source, "media_started");
	SignalTimes ended(source, "media_ended");
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([&] { return ended.get().size() >= 2; }, 30)) << "the items did not both end";
	wait_until([&] { return rendered_pictures(tap) == handed_pictures(); }, 10);
	obs_set_output_source(0, nullptr);

	/* The source plays from the show on, after the test listens: one start per item, the last
	 * the second item's. */
	const auto starts = started.get();
	ASSERT_EQ(starts.size(), 2u);
	size_t first_after = 0, second_pictures = 0;
	for (const auto &[time, width] : rendered.get()) {
		if (second_pictures && width == 64)
			first_after++;
		second_pictures += width == 32;
	}
	EXPECT_EQ(first_after, 0u) << "pictures of the first item rendered after the second one's";
	EXPECT_GT(second_pictures, 0u);
	EXPECT_EQ(rendered_pictures(tap), handed_pictures()) << "pictures handed over but not shown";
}

double amplitude(const std::vector<float> &s, size_t from, size_t length, double hz)
{
	return tone_amplitude(s, from, length, hz, 48000.0);
}

/* The mix in 10 ms windows: 'a' the 400 Hz tone, 'b' the 800 Hz one, '.' silence, '?' else;
 * both tones fit a window in whole periods. */
constexpr size_t window = 480;

std::string windows(const std::vector<float> &s)
{
	std::string out;
	for (size_t from = 0; from + window <= s.size(); from += window) {
		float peak = 0;
		for (size_t i = from; i < from + window; i++)
			peak = std::max(peak, std::fabs(s[i]));
		out += peak < 0.01f                            ? '.'
		       : amplitude(s, from, window, 400) > 0.1 ? 'a'
		       : amplitude(s, from, window, 800) > 0.1 ? 'b'
							       : '?';
	}
	return out;
}

std::string runs(const std::string &w)
{
	return window_runs(w);
}

size_t count(const std::string &w, char kind)
{
	return (size_t)std::count(w.begin(), w.end(), kind);
}

/* Whether the windows of one kind form a single run (no silence or anything else inside). */
bool one_run(const std::string &w, char kind)
{
	const size_t from = w.find(kind), to = w.rfind(kind);
	return from != std::string::npos && w.find_first_not_of(kind, from) > to;
}

std::string tone_clip(int hz, double seconds)
{
	return test_media("bridge-end-tone-" + std::to_string(hz) + "-" + std::to_string((int)(seconds * 10)) + ".wav",
			  "-f lavfi -i sine=f=" + std::to_string(hz) + ":sample_rate=48000:duration=" +
			      std::to_string(seconds) + " -af 'pan=stereo|c0=c0|c1=c0,volume=2' -c:a pcm_s16le");
}

/* A window at each edge of a tone may hold part of it only; one audio block (1024 frames, about
 * 2 windows) is the cut allowed besides. */
constexpr size_t edge_windows = 2 + 3;

/* An audio-only item, then an item with pictures and a tone of its own: the mix holds all of
 * the first tone, then all of the second. libVLC hands sound over up to about a second early
 * and counted the first item ended when it had handed its last block over; the second item's
 * sound then came stamped over the first one's buffered tail, which the host dropped. */
TEST(BridgeEndReal, MixHoldsEachItemsSoundToItsEndThenTheNext)
{
	std::string tone = tone_clip(400, 2.0);
	std::string clip = test_media("bridge-end-clip-800.mp4",
				      "-f lavfi -i color=c=red:size=64x48:rate=25:duration=1 -f lavfi -i "
				      "sine=f=800:sample_rate=48000:duration=1 -af 'pan=stereo|c0=c0|c1=c0,volume=2' "
				      "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
	ASSERT_FALSE(tone.empty());
	ASSERT_FALSE(clip.empty());
	TestHost host(real_in_process(30));
	MixTap mix;
	OBSSourceAutoRelease source = host.create_source(once({tone, clip}));
	SignalTimes ended(source, "media_ended");
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([&] { return ended.get().size() >= 2; }, 30)) << "the items did not both end";
	EXPECT_TRUE(wait_until([&] { return mix.silent_tail(30); }, 10)) << "the mix never fell silent";
	obs_set_output_source(0, nullptr);

	const std::string w = windows(mix.samples());
	printf("mix in 10 ms windows: %s\n", runs(w).c_str());
	EXPECT_GE(count(w, 'a'), 200 - edge_windows) << runs(w);
	EXPECT_TRUE(one_run(w, 'a')) << runs(w);
	EXPECT_GE(count(w, 'b'), 100 - edge_windows - 3) << runs(w); /* AAC's own edges */
	EXPECT_TRUE(one_run(w, 'b')) << runs(w);
	EXPECT_LT(w.rfind('a'), w.find('b')) << runs(w);
}

/* One long tone alone: the mix holds it whole and without a silence inside, and the end is
 * reported once it has been heard, not a second early. */
TEST(BridgeEndReal, LongToneWholeAndUnbrokenInTheMix)
{
	std::string tone = tone_clip(400, 5.0);
	ASSERT_FALSE(tone.empty());
	TestHost host(real_in_process(30));
	MixTap mix;
	OBSSourceAutoRelease source = host.create_source(once({tone}));
	SignalTimes ended(source, "media_ended");
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([&] { return !ended.get().empty(); }, 30)) << "the tone did not end";
	const std::string at_end = windows(mix.samples());
	EXPECT_TRUE(wait_until([&] { return mix.silent_tail(30); }, 10)) << "the mix never fell silent";
	obs_set_output_source(0, nullptr);

	const std::string w = windows(mix.samples());
	printf("mix in 10 ms windows: %s; %zu windows of the tone when the end was reported\n", runs(w).c_str(),
	       count(at_end, 'a'));
	EXPECT_GE(count(w, 'a'), 500 - edge_windows) << runs(w);
	EXPECT_TRUE(one_run(w, 'a')) << runs(w);
	/* The host mixes a few of its ticks behind what it was given. */
	EXPECT_GE(count(at_end, 'a'), 500 - edge_windows - 20) << runs(at_end);
}

} // namespace
