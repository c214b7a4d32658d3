// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Host options for tests that run the module in process against the fake libVLC (FAKE tests). */

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>
#include <util/platform.h>

#include "fakevlc.h"
#include "test_host.h"
#include "source/lifecycle.h"
#include "source/worker/worker.h"

/* `libvlc` names one of the fake's variants for tests of what the module does with it. */
inline HostOptions fake_in_process(const char *libvlc = FAKEVLC_PATH)
{
	HostOptions options;
	options.libvlc = libvlc;
	options.module = HostOptions::Module::in_process;
	return options;
}

/* The host applies the first update on its video thread; the test's own updates must not run
 * alongside it, as the host never runs two at once. A tick callback that has run twice after
 * the update began shows that the tick which ran it is over. */
inline void wait_for_host_update()
{
	static std::atomic<int> ticks;
	auto count = [](void *, float) { ticks++; };
	/* Every update stops the player before it installs the new list. */
	EXPECT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_stop") >= 1; }, 5));
	obs_add_tick_callback(count, nullptr);
	int start = ticks;
	EXPECT_TRUE(wait_until([&] { return ticks >= start + 2; }, 5));
	obs_remove_tick_callback(count, nullptr);
}

/* A source made from `settings` once its first update has started the player: its session. */
inline playlist_source *create_playing(TestHost &host, obs_data_t *settings, OBSSourceAutoRelease *source)
{
	*source = host.create_source(settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(*source));
	EXPECT_NE(ctx, nullptr);
	EXPECT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") > 0; }, 5));
	wait_for_host_update();
	EXPECT_TRUE(ctx && worker_wait_idle(ctx));
	return ctx;
}

/* The host destroys a released source on its destruction thread; the source's session (player,
 * walk, queue) is then freed on its own worker, which the test waits for too. */
inline void wait_for_destroy()
{
	obs_wait_for_destroy_queue();
	EXPECT_TRUE(playlist_sessions_wait(10000)) << "a session was not freed";
}

/* A small picture the test hands to the host itself, so that blanking shows as a width of 0. */
inline void show_test_picture(obs_source_t *source)
{
	static uint8_t pixels[8 * 8 * 4];
	obs_source_frame frame = {};
	frame.data[0] = pixels;
	frame.linesize[0] = 8 * 4;
	frame.width = 8;
	frame.height = 8;
	frame.format = VIDEO_FORMAT_BGRA;
	frame.timestamp = os_gettime_ns();
	obs_source_output_video(source, &frame);
}

/* Holds the source's worker until opened, so that a test can tell what libVLC's handlers did by
 * themselves from what the worker did afterwards: the worker looks at its clock after every job,
 * and the fake's clock is made to wait. */
struct WorkerGate {
	bool closed = false;
	bool close_on(playlist_source *ctx)
	{
		fakevlc_block("libvlc_clock");
		closed = true;
		const int before = fakevlc_blocked("libvlc_clock");
		worker_post(ctx, job{JOB_WAKE});
		return wait_until([before] { return fakevlc_blocked("libvlc_clock") > before; }, 5);
	}
	void open()
	{
		if (closed)
			fakevlc_unblock("libvlc_clock");
		closed = false;
	}
	~WorkerGate() { open(); }
};
