// SPDX-License-Identifier: GPL-2.0-or-later
/* How quickly a command changes the item, mid-item and in the item's last 0.6 s, with the real host
 * and libVLC, in one run: next, restart and play_playlist_item through the module (a list of three
 * H.264 + AAC clips, each a flat grey of its own, shown by the host), and the same commands on a
 * bare libVLC list player set up with picture and sound callbacks as the module sets them up. Each
 * figure runs from the call to the next item's first picture (handed to the host, or to the list
 * player's own callback); the moment is the media time the player reports (1 s in, or the clip's
 * length less 600 ms). It prints the median of each and the goal check: late at most mid + 50 ms,
 * and each at most the list player's + 50 ms.
 * Then the same for 1.6 s music files (AAC only), up to the moment the next item's first sound is
 * due (libVLC hands sound over ahead of time), with previous and shuffle_playlist as well; the list
 * player's sound callbacks wait at the end of an item as the module's do.
 * command_bench [runs=3] [seconds=4] [size=320] [fps=30] */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <util/platform.h>

#include "item_clips.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"

namespace {

/* What the module handed to the host: the bench stands in front of the host's
 * obs_source_output_video, which the module (linked in) calls. */
PictureLog handed(false);
/* The same for its sound, by the items' tones. */
PictureLog handed_sound(false);
/* The source being measured: an earlier one may still hand over a picture while it is destroyed. */
std::atomic<obs_source_t *> measured{nullptr};

} // namespace

extern "C" void obs_source_output_video(obs_source_t *source, const struct obs_source_frame *frame)
{
	using output_fn = void (*)(obs_source_t *, const struct obs_source_frame *);
	static const auto host = reinterpret_cast<output_fn>(dlsym(RTLD_NEXT, "obs_source_output_video"));
	if (frame && frame->data[0] && source == measured.load())
		handed.add(frame->data[0][0]);
	host(source, frame);
}

extern "C" void obs_source_output_audio(obs_source_t *source, const struct obs_source_audio *audio)
{
	using output_fn = void (*)(obs_source_t *, const struct obs_source_audio *);
	static const auto host = reinterpret_cast<output_fn>(dlsym(RTLD_NEXT, "obs_source_output_audio"));
	if (audio && audio->data[0] && source == measured.load()) {
		const size_t stride = get_audio_planes(audio->format, audio->speakers) > 1
					  ? 1
					  : (size_t)get_audio_channels(audio->speakers);
		const uint32_t rate = audio->samples_per_sec;
		int item = -1;
		if (audio->format == AUDIO_FORMAT_16BIT || audio->format == AUDIO_FORMAT_16BIT_PLANAR)
			item = tone_item((const int16_t *)audio->data[0], audio->frames, stride, rate, 32768.0);
		else if (audio->format == AUDIO_FORMAT_32BIT || audio->format == AUDIO_FORMAT_32BIT_PLANAR)
			item = tone_item((const int32_t *)audio->data[0], audio->frames, stride, rate, 2147483648.0);
		else if (audio->format == AUDIO_FORMAT_FLOAT || audio->format == AUDIO_FORMAT_FLOAT_PLANAR)
			item = tone_item((const float *)audio->data[0], audio->frames, stride, rate, 1.0);
		/* When it is due, on libVLC's clock, as the module stamps it. */
		handed_sound.add_sound(item, audio->timestamp + (uint64_t)clock_base_ns);
	}
	host(source, audio);
}

namespace {

enum class Command { next, previous, restart, play_item, shuffle };
const char *const command_names[] = {"next", "previous", "restart", "play_playlist_item", "shuffle_playlist"};

double median(std::vector<double> v)
{
	if (v.empty())
		return -1;
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

/* A player the bench drives: the log of its items (by picture or by sound), its media time, the
 * command. */
struct Driven {
	PictureLog *log = nullptr;
	/* The clock of the log: the host's for pictures as they arrive, libVLC's for sound as it is
	 * due (ns). */
	std::function<uint64_t()> now;
	std::function<int64_t()> time;
	std::function<void(Command)> command;
};

/* One measurement: the command at the moment `at_ms` of the item it is given on (the first; the
 * second for previous and restart, which a next reaches early in the first); ms from the call to
 * the next item's first picture (or sound), or -1 when the moment or that never came. */
double measure(Driven &d, Command command, int64_t at_ms)
{
	PictureLog &log = *d.log;
	if (!wait_until([&] { return log.count() >= 1; }, 20))
		return -1;
	size_t on = 0;
	if (command == Command::restart || command == Command::previous) {
		if (!wait_until([&] { return d.time() >= 300; }, 10))
			return -1;
		d.command(Command::next);
		if (!wait_until([&] { return log.count() >= 2; }, 10))
			return -1;
		on = 1;
	}
	if (!wait_until([&] { return log.count() == on + 1 && d.time() >= at_ms; }, 20)) {
		fprintf(stderr, "  (the moment %lld ms never came: %zu item(s) started, time %lld ms)\n",
			(long long)at_ms, log.count(), (long long)d.time());
		return -1;
	}
	const uint64_t called = d.now();
	d.command(command);
	if (!wait_until([&] { return log.count() >= on + 2; }, 20)) {
		fprintf(stderr, "  (nothing of the next item)\n");
		return -1;
	}
	return ((double)log.starts()[on + 1].first_ns - (double)called) / 1e6;
}

double through_module(const std::vector<std::string> &items, Command command, int64_t at_ms, bool by_sound)
{
	handed.clear();
	handed_sound.clear();
	OBSDataAutoRelease settings = settings_for(items, false, false, "always_play");
	OBSSourceAutoRelease source = obs_source_create("vlc_source_corvale", "command", settings, nullptr);
	measured = source.Get();
	obs_set_output_source(0, source);
	Driven d;
	d.log = by_sound ? &handed_sound : &handed;
	d.now = [by_sound] { return by_sound ? (uint64_t)libvlc_clock() * 1000 : os_gettime_ns(); };
	d.time = [&] { return obs_source_media_get_time(source); };
	d.command = [&](Command c) {
		switch (c) {
		case Command::next:
			obs_source_media_next(source);
			break;
		case Command::previous:
			obs_source_media_previous(source);
			break;
		case Command::restart:
			obs_source_media_restart(source);
			break;
		case Command::play_item:
			play_playlist_item(source, 2);
			break;
		case Command::shuffle: {
			calldata_t cd;
			calldata_init(&cd);
			proc_handler_call(obs_source_get_proc_handler(source), "shuffle_playlist", &cd);
			calldata_free(&cd);
			break;
		}
		}
	};
	const double ms = measure(d, command, at_ms);
	obs_set_output_source(0, nullptr);
	measured = nullptr;
	return ms;
}

/* What each command is on the list player. */
void list_player_command(libvlc_media_list_player_t *mlp, Command c);

/* libVLC's list player has no shuffle: beside the module's shuffle_playlist stands its next, as
 * the module's shuffle plays the new order's first item as next would. */
double through_list_player(const std::vector<std::string> &items, Command command, int64_t at_ms, bool by_sound)
{
	ListPlayer lp(libvlc_instance, items, false, false);
	libvlc_media_list_player_play(lp.list_player());
	Driven d;
	d.log = by_sound ? &lp.sounds : &lp.pictures;
	d.now = [by_sound] { return by_sound ? (uint64_t)libvlc_clock() * 1000 : os_gettime_ns(); };
	d.time = [&] { return libvlc_media_player_get_time(lp.player()); };
	d.command = [&](Command c) {
		lp.command([c](libvlc_media_list_player_t *mlp) { list_player_command(mlp, c); });
	};
	return measure(d, command, at_ms);
}

void list_player_command(libvlc_media_list_player_t *mlp, Command c)
{
	switch (c) {
	case Command::next:
	case Command::shuffle:
		libvlc_media_list_player_next(mlp);
		break;
	case Command::previous:
		libvlc_media_list_player_previous(mlp);
		break;
	case Command::restart:
		libvlc_media_list_player_play_item_at_index(mlp, 0);
		break;
	case Command::play_item:
		libvlc_media_list_player_play_item_at_index(mlp, 2);
		break;
	}
}

/* One table: each command mid-item and late, through the module and the list player. */
bool table(const char *title, const std::vector<std::string> &items, const std::vector<Command> &commands,
	   int64_t mid_ms, int64_t late_ms, int runs, bool by_sound)
{
	printf("%s\n", title);
	printf("  %-20s %10s %10s %12s %12s   goal\n", "command", "mid", "late", "list mid", "list late");
	bool all_met = true;
	for (Command command : commands) {
		std::vector<double> figures[4];
		for (int run = 0; run < runs; run++) {
			const double values[4] = {through_module(items, command, mid_ms, by_sound),
						  through_module(items, command, late_ms, by_sound),
						  through_list_player(items, command, mid_ms, by_sound),
						  through_list_player(items, command, late_ms, by_sound)};
			for (int k = 0; k < 4; k++)
				if (values[k] >= 0)
					figures[k].push_back(values[k]);
		}
		const double mid = median(figures[0]), late = median(figures[1]);
		const double list_mid = median(figures[2]), list_late = median(figures[3]);
		const bool measured_all = mid >= 0 && late >= 0 && list_mid >= 0 && list_late >= 0;
		const bool met = measured_all && late <= mid + 50 && mid <= list_mid + 50 && late <= list_late + 50;
		all_met = all_met && met;
		printf("  %-20s %10.1f %10.1f %12.1f %12.1f   %s\n", command_names[(int)command], mid, late, list_mid,
		       list_late,
		       !measured_all ? "not measured"
		       : met         ? "met"
				     : "missed");
	}
	return all_met;
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
	const double seconds = argc > 2 ? atof(argv[2]) : 4.0;
	const unsigned size = argc > 3 ? (unsigned)atoi(argv[3]) : 320;
	const unsigned fps = argc > 4 ? (unsigned)atoi(argv[4]) : 30;
	TestHost host(real_in_process(60));
	if (!host.started() || !host.type_registered() || !ensure_libvlc_instance()) {
		fprintf(stderr, "the host, the module or libVLC did not start\n");
		return 1;
	}
	std::vector<std::string> clips, tones;
	for (int i = 0; i < 3; i++) {
		clips.push_back(item_clip(i, seconds, size, fps, false));
		tones.push_back(item_tone(i, 1.6));
	}
	for (const std::vector<std::string> *list : {&clips, &tones})
		for (const std::string &item : *list)
			if (item.empty())
				return 1;
	char title[256];
	snprintf(title, sizeof(title),
		 "command_bench: %ux%u at %u fps, %.1f s H.264 + AAC clips, %d run(s) each, at 1 s (mid) and "
		 "%.1f s (late); ms from the call to the next item's first picture (median)",
		 size, size, fps, seconds, runs, seconds - 0.6);
	bool met = table(title, clips, {Command::next, Command::restart, Command::play_item}, 1000,
			 (int64_t)(seconds * 1000) - 600, runs, false);
	snprintf(title, sizeof(title),
		 "1.6 s AAC music files, at 0.3 s (mid) and 1.0 s (late); ms from the call to the next item's "
		 "first sound, as it is due (median)");
	met = table(title, tones,
		    {Command::next, Command::previous, Command::restart, Command::shuffle, Command::play_item}, 300,
		    1000, runs, true) &&
	      met;
	printf("goal (late <= mid + 50 ms, each <= list player + 50 ms): %s\n", met ? "met" : "missed");
	return 0;
}
