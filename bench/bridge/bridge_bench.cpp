// SPDX-License-Identifier: GPL-2.0-or-later
/* CPU cost of the media bridge: the same 10 s 1920x1080 30 fps H.264 clip with stereo AAC played
 * through the module in the real host (headless, 64x64 at 10 fps, the source on no output
 * channel), once more on channel 0 at the clip's size (for information), and through the real
 * libVLC alone with callbacks that only touch the picture, answering "I420" or "BGRA".
 *
 *   bridge_bench            runs every mode, each in a process of its own, and prints the figures
 *   bridge_bench 10bit      the same for a 10 s 1280x720 30 fps 10-bit H.264 clip: the module,
 *                           and libVLC alone answering "I0AL" (the module's callbacks since
 *                           10-bit pictures go to the host as they are) and "BGRA" (libVLC's
 *                           conversion, what the module asked for before)
 *   bridge_bench <mode>     one mode: module, module-shown, vlc-i420, vlc-bgra, module-10bit,
 *                           vlc-i0al-10bit, vlc-bgra-10bit, and for what the host costs by itself:
 *                           host-idle <s>, host-empty <s>, host-work
 *
 * CPU seconds are the whole process's (every thread), from the start of playback to its end,
 * libVLC's instance included on both sides. The host's own share is printed beside the ratio:
 * its threads with nothing to play over the same time, and its copy of each picture and its
 * conversion of the sound, so the ratio can be read against them. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include <vlc/vlc.h>

#include <media-io/audio-resampler.h>

#include "test_host.h"
#include "source/worker/context.h"

namespace {

double cpu_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

double wall_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

std::string clip(bool ten_bit)
{
	if (ten_bit)
		return test_media(
		    "bench-bridge-720p30-10bit-10s.mp4",
		    "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -f lavfi -i "
		    "sine=f=440:sample_rate=48000:duration=10 -af 'pan=stereo|c0=c0|c1=c0' -c:v libx264 "
		    "-preset veryfast -pix_fmt yuv420p10le -colorspace bt709 -c:a aac -b:a 128k -shortest");
	return test_media("bench-bridge-1080p30-10s.mp4",
			  "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i "
			  "sine=f=440:sample_rate=48000:duration=10 -af 'pan=stereo|c0=c0|c1=c0' -c:v libx264 -preset "
			  "veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest");
}

int run_module(const std::string &path, bool shown)
{
	HostOptions options;
	if (shown) {
		options.width = 1920;
		options.height = 1080;
		options.fps = 30;
	}
	TestHost host(options);
	if (!host.module_loaded())
		return 1;
	OBSDataAutoRelease settings = playlist_settings({path});
	obs_data_set_string(settings, "playback_behavior", "always_play");
	obs_data_set_bool(settings, "loop", false);

	const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
	OBSSourceAutoRelease source = host.create_source(settings);
	if (shown)
		obs_set_output_source(0, source);
	/* The module's context, read for the state of its player and the format it settled on. */
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	auto state = [&] { return libvlc_media_player_get_state(player_at_hand(ctx).player); };
	bool started = wait_until([&] { return state() == libvlc_Playing; }, 10);
	bool ended = started && wait_until([&] { return state() == libvlc_Ended; }, 30);
	const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
	const int format = player_at_hand(ctx).bridge.frame.format;
	if (shown)
		obs_set_output_source(0, nullptr);
	if (!ended) {
		fprintf(stderr, "the clip did not play to its end\n");
		return 1;
	}
	printf("cpu=%.3f wall=%.3f host_format=%d\n", cpu, wall, format);
	return 0;
}

/* The host with nothing to play for as long as the clip lasts: its video thread (64x64 at
 * 10 fps) and audio thread alone, without a source or with a source whose playlist is empty. */
int run_host_idle(double seconds, bool with_source)
{
	TestHost host;
	if (!host.module_loaded())
		return 1;
	const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
	OBSSourceAutoRelease source;
	if (with_source) {
		OBSDataAutoRelease settings = playlist_settings({});
		obs_data_set_string(settings, "playback_behavior", "always_play");
		source = host.create_source(settings);
	}
	usleep((useconds_t)(seconds * 1e6));
	printf("cpu=%.3f wall=%.3f\n", cpu_seconds() - cpu0, wall_seconds() - wall0);
	return 0;
}

/* What the host does itself with each picture and block the module hands it, outside any
 * thread of the host: the copy of an async frame into its own cache (obs_source_output_video
 * copies every frame, shown or not), and the conversion of libVLC's 16-bit interleaved stereo
 * into the host's float planar samples. */
int run_host_work(unsigned pictures, double seconds)
{
	const double cpu0 = cpu_seconds();
	obs_source_frame *src = obs_source_frame_create(VIDEO_FORMAT_I420, 1920, 1080);
	obs_source_frame *dst = obs_source_frame_create(VIDEO_FORMAT_I420, 1920, 1080);
	for (unsigned i = 0; i < pictures; i++) {
		src->data[0][i] = (uint8_t)i;
		obs_source_frame_copy(dst, src);
	}
	const double copy = cpu_seconds() - cpu0;
	const unsigned sink = dst->data[0][pictures - 1];
	obs_source_frame_destroy(src);
	obs_source_frame_destroy(dst);

	const double cpu1 = cpu_seconds();
	resample_info from = {48000, AUDIO_FORMAT_16BIT, SPEAKERS_STEREO};
	resample_info to = {48000, AUDIO_FORMAT_FLOAT_PLANAR, SPEAKERS_STEREO};
	audio_resampler_t *resampler = audio_resampler_create(&to, &from);
	const uint32_t block = 1024; /* about what libVLC hands over at a time */
	std::vector<int16_t> samples(2 * block, 1000);
	uint64_t frames_out = 0;
	for (uint64_t done = 0; resampler && done < (uint64_t)(seconds * 48000); done += block) {
		const uint8_t *in[MAX_AV_PLANES] = {(const uint8_t *)samples.data()};
		uint8_t *out[MAX_AV_PLANES] = {};
		uint32_t out_frames = 0;
		uint64_t offset = 0;
		audio_resampler_resample(resampler, out, &out_frames, &offset, in, block);
		frames_out += out_frames;
	}
	audio_resampler_destroy(resampler);
	printf("cpu=%.3f copy=%.3f resample=%.3f (%u %llu)\n", copy + cpu_seconds() - cpu1, copy, cpu_seconds() - cpu1,
	       sink, (unsigned long long)frames_out);
	return resampler ? 0 : 1;
}

bool planar(const char *chroma)
{
	return !strcmp(chroma, "I420") || !strcmp(chroma, "I0AL");
}

struct Plain {
	std::vector<uint8_t> buffer;
	size_t chroma_offset = 0, chroma_plane = 0;
	libvlc_media_player_t *player;
	const char *chroma;
	unsigned pictures = 0;
	uint64_t touched = 0;
	uint64_t samples = 0;
};

int run_vlc(const std::string &path, const char *chroma)
{
	/* Counted from before the instance, as the module creates its own with its first source
	 * (libVLC loading its plug-ins costs about 0.08 s). */
	const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
	libvlc_instance_t *instance = libvlc_new(0, nullptr);
	if (!instance)
		return 1;
	libvlc_media_t *media = libvlc_media_new_path(instance, path.c_str());
	Plain plain;
	plain.player = libvlc_media_player_new_from_media(media);
	plain.chroma = chroma;
	libvlc_media_release(media);

	libvlc_video_set_format_callbacks(
	    plain.player,
	    [](void **opaque, char *code, unsigned *w, unsigned *h, unsigned *pitches, unsigned *lines) -> unsigned {
		    auto *p = static_cast<Plain *>(*opaque);
		    unsigned kw = 0, kh = 0;
		    libvlc_video_get_size(p->player, 0, &kw, &kh);
		    if (kw && kh) {
			    *w = kw;
			    *h = kh;
		    }
		    memcpy(code, p->chroma, 4);
		    size_t total = 0;
		    if (planar(p->chroma)) {
			    /* 4:2:0 in bytes, or in 16-bit words for I0AL. */
			    const unsigned bytes = strcmp(p->chroma, "I0AL") ? 1 : 2;
			    const unsigned cw = (*w + 1) / 2 * bytes, ch = (*h + 1) / 2;
			    pitches[0] = *w * bytes, lines[0] = *h;
			    pitches[1] = pitches[2] = cw, lines[1] = lines[2] = ch;
			    total = (size_t)pitches[0] * *h + 2 * (size_t)cw * ch;
			    p->chroma_offset = (size_t)pitches[0] * *h;
			    p->chroma_plane = (size_t)cw * ch;
		    } else {
			    pitches[0] = 4 * *w, lines[0] = *h;
			    total = (size_t)4 * *w * *h;
		    }
		    p->buffer.assign(total, 0);
		    return 1;
	    },
	    nullptr);
	libvlc_video_set_callbacks(
	    plain.player,
	    [](void *opaque, void **planes) -> void * {
		    auto *p = static_cast<Plain *>(opaque);
		    planes[0] = p->buffer.data();
		    if (planar(p->chroma)) {
			    planes[1] = p->buffer.data() + p->chroma_offset;
			    planes[2] = p->buffer.data() + p->chroma_offset + p->chroma_plane;
		    }
		    return nullptr;
	    },
	    nullptr,
	    [](void *opaque, void *) {
		    auto *p = static_cast<Plain *>(opaque);
		    /* Touch the picture, as a consumer that does nothing with it would. */
		    p->touched += p->buffer[0];
		    p->pictures++;
	    },
	    &plain);
	libvlc_audio_set_format_callbacks(
	    plain.player,
	    [](void **, char *, unsigned *, unsigned *channels) -> int {
		    if (*channels > 2)
			    *channels = 2;
		    return 0;
	    },
	    nullptr);
	libvlc_audio_set_callbacks(
	    plain.player,
	    [](void *opaque, const void *samples, unsigned count, int64_t) {
		    static_cast<Plain *>(opaque)->samples += count + (*(const uint8_t *)samples & 0);
	    },
	    nullptr, nullptr, nullptr, nullptr, &plain);

	libvlc_media_player_play(plain.player);
	bool ended = wait_until(
	    [&] {
		    libvlc_state_t s = libvlc_media_player_get_state(plain.player);
		    return s == libvlc_Ended || s == libvlc_Error;
	    },
	    30);
	const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
	libvlc_media_player_release(plain.player);
	libvlc_release(instance);
	if (!ended || plain.pictures < 200) {
		fprintf(stderr, "the clip did not play to its end (%u pictures)\n", plain.pictures);
		return 1;
	}
	printf("cpu=%.3f wall=%.3f pictures=%u\n", cpu, wall, plain.pictures);
	return 0;
}

/* Runs one mode in a process of its own; its CPU seconds, or a negative value. */
double child(const char *self, const char *mode, std::string *line)
{
	std::string command = std::string("'") + self + "' " + mode + " 2>/dev/null";
	FILE *out = popen(command.c_str(), "r");
	if (!out)
		return -1;
	char text[256] = {};
	while (fgets(text, sizeof(text), out))
		if (!strncmp(text, "cpu=", 4))
			*line = text;
	if (pclose(out) != 0 || line->empty())
		return -1;
	return atof(line->c_str() + 4);
}

/* The 10-bit clip: the module, and libVLC alone answering each of the two codes, three rounds
 * in turn so that a change of the machine's load falls on all of them; the least CPU of each.
 * The module's figure is read against libVLC alone with the code the module answered. */
int run_ten_bit(const char *self)
{
	const char *modes[] = {"vlc-i0al-10bit", "module-10bit", "vlc-bgra-10bit"};
	double best[3] = {-1, -1, -1};
	int host_format = -1;
	for (int round = 0; round < 3; round++)
		for (int i = 0; i < 3; i++) {
			std::string line;
			const double cpu = child(self, modes[i], &line);
			if (cpu < 0) {
				fprintf(stderr, "%s failed\n", modes[i]);
				return 1;
			}
			printf("%-15s %s", modes[i], line.c_str());
			if (best[i] < 0 || cpu < best[i])
				best[i] = cpu;
			const char *format = strstr(line.c_str(), "host_format=");
			if (format)
				host_format = atoi(format + 12);
		}
	const bool as_decoded = host_format == VIDEO_FORMAT_I010;
	printf("the module hands the host %s\n",
	       host_format < 0 ? "nothing" : get_video_format_name((video_format)host_format));
	printf("module / libVLC alone with the module's code (%s): %.3f\n", as_decoded ? "I0AL" : "BGRA",
	       best[1] / best[as_decoded ? 0 : 2]);
	printf("module / libVLC alone converting to BGRA:        %.3f\n", best[1] / best[2]);
	printf("module / libVLC alone handing over I0AL:         %.3f\n", best[1] / best[0]);
	printf("libVLC alone, BGRA / I0AL:                       %.3f\n", best[2] / best[0]);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	const std::string mode = argc > 1 ? argv[1] : "";
	const bool ten_bit = mode == "10bit" || mode.ends_with("-10bit");
	const std::string path = clip(ten_bit);
	if (path.empty()) {
		fprintf(stderr, "ffmpeg could not make the clip\n");
		return 1;
	}
	if (mode == "10bit")
		return run_ten_bit(argv[0]);
	if (argc > 1) {
		if (mode == "module" || mode == "module-10bit")
			return run_module(path, false);
		if (mode == "module-shown")
			return run_module(path, true);
		if (mode == "vlc-i420")
			return run_vlc(path, "I420");
		if (mode == "vlc-bgra" || mode == "vlc-bgra-10bit")
			return run_vlc(path, "BGRA");
		if (mode == "vlc-i0al-10bit")
			return run_vlc(path, "I0AL");
		const double seconds = argc > 2 ? atof(argv[2]) : 10.0;
		if (mode == "host-idle")
			return run_host_idle(seconds, false);
		if (mode == "host-empty")
			return run_host_idle(seconds, true);
		if (mode == "host-work")
			return run_host_work(300, seconds);
		fprintf(stderr, "unknown mode %s\n", argv[1]);
		return 2;
	}

	const char *modes[] = {"vlc-i420", "module", "vlc-bgra", "module-shown"};
	double cpu[4], module_wall = 10.0;
	for (int i = 0; i < 4; i++) {
		std::string line;
		cpu[i] = child(argv[0], modes[i], &line);
		if (cpu[i] < 0) {
			fprintf(stderr, "%s failed\n", modes[i]);
			return 1;
		}
		if (i == 1) {
			const char *wall = strstr(line.c_str(), "wall=");
			module_wall = wall ? atof(wall + 5) : module_wall;
		}
		printf("%-13s %s", modes[i], line.c_str());
	}
	/* What the host costs on its own over the same time, and what it does itself with the
	 * pictures and sound: the part of the module's figure that is not the module's. */
	const std::string seconds = std::to_string(module_wall);
	const char *host_modes[] = {"host-idle", "host-empty", "host-work"};
	double host[3];
	for (int i = 0; i < 3; i++) {
		std::string line;
		host[i] = child(argv[0], (std::string(host_modes[i]) + " " + seconds).c_str(), &line);
		if (host[i] < 0) {
			fprintf(stderr, "%s failed\n", host_modes[i]);
			return 1;
		}
		printf("%-13s %s", host_modes[i], line.c_str());
	}
	printf("module / libVLC alone (I420): %.3f\n", cpu[1] / cpu[0]);
	printf("idle host (no source) / libVLC alone: %.3f\n", host[0] / cpu[0]);
	printf("module less idle host and the host's own copies and sample conversion / libVLC alone: %.3f\n",
	       (cpu[1] - host[0] - host[2]) / cpu[0]);
	printf("libVLC alone, BGRA / I420:    %.3f\n", cpu[2] / cpu[0]);
	printf("module on channel 0 at 1920x1080 / libVLC alone: %.3f\n", cpu[3] / cpu[0]);
	return 0;
}
