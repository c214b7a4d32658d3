/* CPU cost of the media bridge: the same 10 s 1920x1080 30 fps H.264 clip with stereo AAC played
 * through the module in the real host (headless, 64x64 at 10 fps, the source on no output
 * channel), once more on channel 0 at the clip's size (for information), and through the real
 * libVLC alone with callbacks that only touch the picture, answering "I420" or "BGRA".
 *
 *   bridge_bench            runs every mode, each in a process of its own, and prints the figures
 *   bridge_bench <mode>     one mode: module, module-shown, vlc-i420, vlc-bgra
 *
 * CPU seconds are the whole process's (every thread), from the start of playback to its end. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include <vlc/vlc.h>

#include "test_host.h"
#include "source/context.h"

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

std::string clip()
{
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
	auto state = [&] { return libvlc_media_player_get_state(ctx->media_player); };
	bool started = wait_until([&] { return state() == libvlc_Playing; }, 10);
	bool ended = started && wait_until([&] { return state() == libvlc_Ended; }, 30);
	const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
	const int format = ctx->frame.format;
	if (shown)
		obs_set_output_source(0, nullptr);
	if (!ended) {
		fprintf(stderr, "the clip did not play to its end\n");
		return 1;
	}
	printf("cpu=%.3f wall=%.3f host_format=%d\n", cpu, wall, format);
	return 0;
}

struct Plain {
	std::vector<uint8_t> buffer;
	libvlc_media_player_t *player;
	const char *chroma;
	unsigned pictures = 0;
	uint64_t touched = 0;
	uint64_t samples = 0;
};

int run_vlc(const std::string &path, const char *chroma)
{
	libvlc_instance_t *instance = libvlc_new(0, nullptr);
	if (!instance)
		return 1;
	const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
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
		    if (!strcmp(p->chroma, "I420")) {
			    const unsigned cw = (*w + 1) / 2, ch = (*h + 1) / 2;
			    pitches[0] = *w, lines[0] = *h;
			    pitches[1] = pitches[2] = cw, lines[1] = lines[2] = ch;
			    total = (size_t)*w * *h + 2 * (size_t)cw * ch;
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
		    const size_t y = p->buffer.size() * 2 / 3;
		    planes[0] = p->buffer.data();
		    if (!strcmp(p->chroma, "I420")) {
			    planes[1] = p->buffer.data() + y;
			    planes[2] = p->buffer.data() + y + (p->buffer.size() - y) / 2;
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

} // namespace

int main(int argc, char **argv)
{
	const std::string path = clip();
	if (path.empty()) {
		fprintf(stderr, "ffmpeg could not make the clip\n");
		return 1;
	}
	if (argc > 1) {
		if (!strcmp(argv[1], "module"))
			return run_module(path, false);
		if (!strcmp(argv[1], "module-shown"))
			return run_module(path, true);
		if (!strcmp(argv[1], "vlc-i420"))
			return run_vlc(path, "I420");
		if (!strcmp(argv[1], "vlc-bgra"))
			return run_vlc(path, "BGRA");
		fprintf(stderr, "unknown mode %s\n", argv[1]);
		return 2;
	}

	const char *modes[] = {"vlc-i420", "module", "vlc-bgra", "module-shown"};
	double cpu[4];
	for (int i = 0; i < 4; i++) {
		std::string line;
		cpu[i] = child(argv[0], modes[i], &line);
		if (cpu[i] < 0) {
			fprintf(stderr, "%s failed\n", modes[i]);
			return 1;
		}
		printf("%-13s %s", modes[i], line.c_str());
	}
	printf("module / libVLC alone (I420): %.3f\n", cpu[1] / cpu[0]);
	printf("libVLC alone, BGRA / I420:    %.3f\n", cpu[2] / cpu[0]);
	printf("module on channel 0 at 1920x1080 / libVLC alone: %.3f\n", cpu[3] / cpu[0]);
	return 0;
}
