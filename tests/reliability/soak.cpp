// SPDX-License-Identifier: GPL-2.0-or-later
#include "soak.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <util/platform.h>

#include "test_host.h"
#include "source/worker/context.h"
#include "source/playlist/playlist.h"
#include "source/settings.h"

// Runs libVLC sources in two stress loops and records the time taken and the resident memory
// around them. soak_clips makes the input files, soak_loop keeps one source on the output and
// follows its player's item counter, and churn creates, updates and destroys a source per cycle.
// Both loops reach the player through the source's private data. Both drop their own reference
// before waiting on the destroy queue, because a source that is still referenced is not destroyed.
size_t rss_kib()
{
	std::ifstream status("/proc/self/status");
	for (std::string line; std::getline(status, line);)
		if (line.rfind("VmRSS:", 0) == 0)
			return std::strtoull(line.c_str() + 6, nullptr, 10);
	return 0;
}

std::vector<std::string> soak_clips(size_t count, double seconds)
{
	std::vector<std::string> clips;
	for (size_t i = 0; i < count; i++) {
		// The size differs from clip to clip: 16, 24 and 32 for a count of 3.
		unsigned size = 16 + 8 * (unsigned)i;
		char name[64];
		snprintf(name, sizeof(name), "soak-%zu-%.2f.mkv", i, seconds);
		std::string made = test_clip(name, size, size, seconds);
		if (made.empty())
			return {};
		clips.push_back(made);
	}
	return clips;
}

static double since(uint64_t start_ns)
{
	return (double)(os_gettime_ns() - start_ns) / 1e9;
}

SoakResult soak_loop(const std::vector<std::string> &clips, size_t item_changes, double limit_seconds)
{
	SoakResult r;
	OBSDataAutoRelease settings = playlist_settings(clips);
	obs_data_set_bool(settings, "loop", true);
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "soak", settings, nullptr);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	if (!ctx)
		return r;
	obs_set_output_source(0, source);
	/* Measured once the first item plays, so that libVLC's one-time set-up is not counted. */
	wait_until([&] { return player_at_hand(ctx).bridge.item >= 2; }, 20);
	r.rss_start_kib = rss_kib();
	uint64_t first = player_at_hand(ctx).bridge.item, start = os_gettime_ns();
	r.reached = wait_until([&] { return player_at_hand(ctx).bridge.item - first >= item_changes; }, limit_seconds);
	r.item_changes = player_at_hand(ctx).bridge.item - first;
	r.seconds = since(start);
	// Taken while the source still exists, so this figure includes the player; churn takes its end
	// figure after the destroy.
	r.rss_end_kib = rss_kib();
	obs_set_output_source(0, nullptr);
	source = nullptr;
	obs_wait_for_destroy_queue();
	return r;
}

ChurnResult churn(const std::vector<std::string> &clips, size_t cycles)
{
	ChurnResult r;
	uint64_t start = os_gettime_ns();
	for (size_t i = 0; i < cycles; i++) {
		OBSDataAutoRelease settings = playlist_settings(clips);
		obs_data_set_string(settings, "playback_behavior", "always_play");
		OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "churn", settings, nullptr);
		auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		if (!ctx)
			continue;
		if (wait_until([&] { return player_at_hand(ctx).bridge.item >= 1; }, 10))
			r.played++;
		/* A changed playlist while it plays, as the host applies it. */
		OBSDataAutoRelease changed = playlist_settings({clips.rbegin(), clips.rend()});
		obs_data_set_string(changed, "playback_behavior", "always_play");
		obs_source_update(source, changed);
		source = nullptr;
		obs_wait_for_destroy_queue();
		r.cycles++;
		// The baseline follows the first complete cycle, so one-time set-up costs stay out of the
		// growth and both figures are taken with the cycle's source destroyed.
		if (i == 0)
			r.rss_start_kib = rss_kib();
	}
	r.seconds = since(start);
	r.rss_end_kib = rss_kib();
	return r;
}
