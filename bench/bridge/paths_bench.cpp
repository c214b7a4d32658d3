// SPDX-License-Identifier: GPL-2.0-or-later
/* What the module's per-picture and per-block paths allocate and copy, in the real host with the
 * real libVLC (the module in process): the lock and display callbacks for a 1920x1080 I420 picture
 * and the play callback for a block of 1024 frames of 16-bit stereo, each run 300 times. Every
 * allocation (malloc, calloc, realloc and the aligned forms) and every byte through memcpy and
 * memmove of the calling thread is counted while a path runs, except inside the host's
 * obs_source_output_video and obs_source_output_audio, which this program stands in front of
 * (the host copies each picture and converts each block itself). Prints one line per path and
 * exits non-zero when the module allocates, copies a picture, or copies more than one block per
 * audio block. */
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dlfcn.h>

#include <util/platform.h>

#include "test_host.h"
#include "bridge/audio.h"
#include "bridge/video.h"
#include "source/worker/context.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

thread_local bool counting = false;
thread_local uint64_t allocations = 0, copied = 0;

struct Count {
	uint64_t allocations, copied;
};

template <typename F> Count measure(F &&run)
{
	allocations = copied = 0;
	counting = true;
	run();
	counting = false;
	return {allocations, copied};
}

void *copy_bytes(void *dst, const void *src, size_t n, bool overlap)
{
	if (counting)
		copied += n;
	/* Byte loops the compiler must not turn back into a call to these same functions. */
	volatile unsigned char *d = static_cast<unsigned char *>(dst);
	const unsigned char *s = static_cast<const unsigned char *>(src);
	if (overlap && d > s)
		for (size_t i = n; i-- > 0;)
			d[i] = s[i];
	else
		for (size_t i = 0; i < n; i++)
			d[i] = s[i];
	return dst;
}

/* The host's own output calls, without counting. */
template <typename F> F real(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {
void obs_source_output_video(obs_source_t *source, const struct obs_source_frame *frame)
{
	static auto host = real<void (*)(obs_source_t *, const struct obs_source_frame *)>("obs_source_output_video");
	const bool was = counting;
	counting = false;
	host(source, frame);
	counting = was;
}
void obs_source_output_audio(obs_source_t *source, const struct obs_source_audio *audio)
{
	static auto host = real<void (*)(obs_source_t *, const struct obs_source_audio *)>("obs_source_output_audio");
	const bool was = counting;
	counting = false;
	host(source, audio);
	counting = was;
}
void *malloc(size_t size)
{
	allocations += counting;
	return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
	allocations += counting;
	return __libc_calloc(count, size);
}
void *realloc(void *ptr, size_t size)
{
	allocations += counting;
	return __libc_realloc(ptr, size);
}
void *aligned_alloc(size_t alignment, size_t size)
{
	allocations += counting;
	return __libc_memalign(alignment, size);
}
void *memalign(size_t alignment, size_t size)
{
	allocations += counting;
	return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
	allocations += counting;
	*out = __libc_memalign(alignment, size);
	return *out ? 0 : 12 /* ENOMEM */;
}
void *memcpy(void *dst, const void *src, size_t n)
{
	return copy_bytes(dst, src, n, false);
}
void *memmove(void *dst, const void *src, size_t n)
{
	return copy_bytes(dst, src, n, true);
}
}

int main()
{
	TestHost host(real_in_process());
	if (!host.started())
		return 1;
	OBSDataAutoRelease settings = playlist_settings({});
	OBSSourceAutoRelease source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	if (!ctx)
		return 1;
	constexpr int runs = 300;

	/* Pictures: the set-up libVLC asks for, then lock and display as libVLC calls them. */
	char chroma[5] = "I420";
	unsigned width = 1920, height = 1080, pitches[8] = {}, lines[8] = {};
	void *opaque = &player_at_hand(ctx).bridge;
	playlist_source_video_format(&opaque, chroma, &width, &height, pitches, lines);
	void *planes[8] = {};
	const Count module_video = measure([&] {
		for (int i = 0; i < runs; i++) {
			playlist_source_video_lock(&player_at_hand(ctx).bridge, planes);
			playlist_source_video_display(&player_at_hand(ctx).bridge, nullptr);
		}
	});

	/* libVLC showing its last picture again (unlock, then display at once, the same bytes): what
	 * telling the repeat from a new picture costs, which reads a few hundred bytes of the frame. */
	const uint64_t repeat_start = os_gettime_ns();
	for (int i = 0; i < runs; i++) {
		playlist_source_video_lock(&player_at_hand(ctx).bridge, planes);
		playlist_source_video_unlock(&player_at_hand(ctx).bridge, nullptr, planes);
		playlist_source_video_display(&player_at_hand(ctx).bridge, nullptr);
	}
	const double repeat_us = (double)(os_gettime_ns() - repeat_start) / runs / 1000;

	/* Sound: 16-bit stereo at 48 kHz, as libVLC hands it over, in blocks of 1024 frames. */
	char format[5] = "S16N";
	unsigned rate = 48000, channels = 2;
	playlist_source_audio_setup(&opaque, format, &rate, &channels);
	constexpr unsigned frames = 1024;
	std::vector<int16_t> block(2 * frames, 1000);
	playlist_source_audio_play(&player_at_hand(ctx).bridge, block.data(), frames,
				   0); /* the buffer's one allocation */
	const Count module_audio = measure([&] {
		for (int i = 0; i < runs; i++)
			playlist_source_audio_play(&player_at_hand(ctx).bridge, block.data(), frames, i * 21333);
	});

	const double block_bytes = (double)block.size() * sizeof(int16_t);
	const double picture_allocs = (double)module_video.allocations / runs;
	const double picture_copied = (double)module_video.copied / runs;
	const double block_allocs = (double)module_audio.allocations / runs;
	const double block_copied = (double)module_audio.copied / runs;
	printf("picture 1920x1080 I420 (lock + display): %.2f allocations, %.0f bytes copied by the module\n",
	       picture_allocs, picture_copied);
	printf("picture 1920x1080 I420 shown again (lock + unlock + display, not handed over): %.2f us\n", repeat_us);
	printf(
	    "audio block 1024 x 2 x 16-bit (play): %.2f allocations, %.0f bytes copied by the module (%.2f blocks)\n",
	    block_allocs, block_copied, block_copied / block_bytes);
	const bool ok = picture_allocs == 0 && picture_copied == 0 && block_allocs == 0 && block_copied <= block_bytes;
	return ok ? 0 : 2;
}
