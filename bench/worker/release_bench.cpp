// SPDX-License-Identifier: GPL-2.0-or-later
/* How long the host's destruction thread spends on a source of the module:
 *   fake: a source whose libVLC never returns from a stop (the fake libVLC holds it there);
 *   real: a source playing a clip through the real libVLC.
 * Each round: obs_source_release, then the host's destroy queue emptied; and the time until the
 * session itself was freed on its worker (for the fake, once its stop is let go).
 * release_bench fake|real [rounds=20] */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <obs.h>
#include <util/platform.h>

#include <dlfcn.h>

#include "test_host.h"
#include "source/lifecycle.h"

namespace {

void print(const char *name, std::vector<double> ms)
{
	std::sort(ms.begin(), ms.end());
	printf("  %-34s median %8.3f ms  longest %8.3f ms  (%zu rounds)\n", name, ms[ms.size() / 2], ms.back(),
	       ms.size());
}

double since_ms(uint64_t start)
{
	return (double)(os_gettime_ns() - start) / 1e6;
}

/* The fake's controls, from the copy the module opened (the bench links no libVLC of its own,
 * which would stand in for the real one's symbols). */
struct FakeControls {
	size_t (*calls)(const char *);
	void (*block)(const char *);
	void (*unblock)(const char *);
	int (*blocked)(const char *);
	bool load()
	{
		void *lib = dlopen(FAKEVLC_PATH, RTLD_NOW | RTLD_NOLOAD);
		if (!lib)
			return false;
		calls = (size_t(*)(const char *))dlsym(lib, "fakevlc_calls");
		block = (void (*)(const char *))dlsym(lib, "fakevlc_block");
		unblock = (void (*)(const char *))dlsym(lib, "fakevlc_unblock");
		blocked = (int (*)(const char *))dlsym(lib, "fakevlc_blocked");
		return calls && block && unblock && blocked;
	}
};

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const bool fake = argc > 1 && strcmp(argv[1], "fake") == 0;
	const int rounds = argc > 2 ? atoi(argv[2]) : 20;
	HostOptions options = real_in_process();
	if (fake)
		options.libvlc = FAKEVLC_PATH;
	TestHost host(options);
	if (!host.started() || !host.type_registered()) {
		fprintf(stderr, "the host or the module did not start\n");
		return 1;
	}
	FakeControls fv = {};
	if (fake && !fv.load()) {
		fprintf(stderr, "the fake libVLC's controls are not there\n");
		return 1;
	}
	const std::string clip = fake ? "" : test_clip("release_clip.mp4", 320, 240, 10);
	std::vector<double> destroyed, freed, baseline;
	for (int i = 0; i < rounds; i++) {
		OBSDataAutoRelease settings = settings_for({fake ? "/media/a.mkv" : clip}, true, false, "always_play");
		obs_source_t *source = host.create_source(settings);
		if (fake) {
			const size_t plays = fv.calls("libvlc_media_player_play");
			wait_until([&] { return fv.calls("libvlc_media_player_play") > plays; }, 5);
			fv.block("libvlc_media_player_stop");
			obs_source_media_stop(source);
			wait_until([&] { return fv.blocked("libvlc_media_player_stop") > 0; }, 5);
		} else {
			wait_until([source] { return obs_source_media_get_time(source) > 300; }, 10);
		}
		const uint64_t start = os_gettime_ns();
		obs_source_release(source);
		obs_wait_for_destroy_queue();
		destroyed.push_back(since_ms(start));
		if (fake)
			fv.unblock("libvlc_media_player_stop");
		if (!playlist_sessions_wait(10000)) {
			fprintf(stderr, "a session was not freed\n");
			return 1;
		}
		freed.push_back(since_ms(start));
		/* The host's own share: a scene released and its destroy queue emptied. */
		obs_scene_t *scene = obs_scene_create("baseline");
		const uint64_t scene_start = os_gettime_ns();
		obs_scene_release(scene);
		obs_wait_for_destroy_queue();
		baseline.push_back(since_ms(scene_start));
	}
	printf("release of a source, %s\n", fake ? "libVLC stuck in a stop (fake)" : "playing a clip (real libVLC)");
	print("destroy (host's destruction thread)", destroyed);
	print("a scene's destroy (the host's own)", baseline);
	print(fake ? "session freed (after the stop let go)" : "session freed", freed);
	return 0;
}
