// SPDX-License-Identifier: GPL-2.0-or-later
/* The host session: starts libobs headless with a display, loads the module, plays one source of
 * its type in a scene until the run ends (the playlist's end, a bound, a key, a signal), and shuts
 * the host down again. */
#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <obs.h>
#include <obs-nix-platform.h>
#include <util/bmem.h>
#include <util/platform.h>

#include "module_loader.h"
#include "observation.h"
#include "outputs.h"
#include "playlist_check.h"
#include "playlist_position.h"
#include "run_loop.h"
#include "run_state.h"
#include "stderr_capture.h"

/* Only these of Xlib: the host wants a display connection even headless. */
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(_XDisplay *display);
}

namespace fs = std::filesystem;

session *current = nullptr;
std::atomic<int> interrupted_by{0};

namespace {

const char *const source_type = "vlc_source_corvale";

bool type_registered(void)
{
	const char *id;
	for (size_t i = 0; obs_enum_input_types(i, &id); i++)
		if (strcmp(id, source_type) == 0)
			return true;
	return false;
}

obs_data_t *source_settings(const player_options &o)
{
	obs_data_t *settings = obs_data_create();
	obs_data_array_t *array = obs_data_array_create();
	for (auto &item : o.items) {
		obs_data_t *element = obs_data_create();
		obs_data_set_string(element, "value", item.c_str());
		obs_data_array_push_back(array, element);
		obs_data_release(element);
	}
	obs_data_set_array(settings, "playlist", array);
	obs_data_array_release(array);
	obs_data_set_bool(settings, "loop", o.loop);
	obs_data_set_bool(settings, "shuffle", o.shuffle);
	obs_data_set_bool(settings, "playandpause", o.play_and_pause);
	obs_data_set_string(settings, "playback_behavior", o.behavior.c_str());
	obs_data_set_int(settings, "network_caching", o.network_caching);
	obs_data_set_int(settings, "track", o.audio_track);
	obs_data_set_bool(settings, "subtitle_enable", o.subtitle_track > 0);
	obs_data_set_int(settings, "subtitle", o.subtitle_track > 0 ? o.subtitle_track : 1);
	if (!o.now_playing_file.empty()) {
		obs_data_set_string(settings, "now_playing_file", o.now_playing_file.c_str());
		obs_data_set_string(settings, "now_playing_format", o.now_playing_format.c_str());
	}
	return settings;
}

/* The input types the host lists now. */
std::vector<std::string> input_types(void)
{
	std::vector<std::string> ids;
	const char *id;
	for (size_t i = 0; obs_enum_input_types(i, &id); i++)
		ids.push_back(id);
	return ids;
}

/* The types the module added: the host registers its own (its "audio_line") before any module. */
void list_types(const std::vector<std::string> &hosts_own)
{
	for (const std::string &id : input_types()) {
		if (std::find(hosts_own.begin(), hosts_own.end(), id) != hosts_own.end())
			continue;
		const char *name = obs_source_get_display_name(id.c_str());
		printf("%s\t%s\n", id.c_str(), name ? name : "");
	}
}

int play(session &s)
{
	const player_options &o = s.options;
	bool terminal = !o.events_only && isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);

	register_tap();
	obs_data_t *settings = source_settings(o);
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		s.record.settings_json = obs_data_get_json(settings);
		for (auto &e : s.entries)
			s.record.playlist.push_back(e.path);
		s.start_at = o.start_at > 1 ? o.start_at : 0;
		s.record.now_playing_file = o.now_playing_file;
	}
	/* Before the source exists: what the file holds now is an earlier run's. */
	if (!o.now_playing_file.empty())
		s.now_playing = std::make_unique<now_playing_watch>(o.now_playing_file);
	s.source = obs_source_create(source_type, "corvale-play", settings, nullptr);
	obs_data_release(settings);
	if (!s.source) {
		error_line("the host could not create a source of type " + std::string(source_type));
		return EXIT_NOTHING_PLAYED;
	}
	signal_handler_t *sh = obs_source_get_signal_handler(s.source);
	for (const char *name : media_signals)
		signal_handler_connect(sh, name, on_media_signal, (void *)name);
	obs_source_t *tap = obs_source_create_private("corvale_play_tap", "tap", nullptr);
	obs_source_filter_add(s.source, tap);
	obs_source_add_audio_capture_callback(s.source, tap_audio, nullptr);

	playlist_position position;
	bool module_positions = query_playlist_item(s.source, position);
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		s.position_from_module = module_positions;
		s.record.position_from = module_positions ? "module" : "prediction";
	}
	/* The entries are the module's: it skips what it cannot play (hidden files of a folder). The
	 * host applies the source's first settings on a thread of its own, and the module's worker
	 * builds the list after that: until then it counts none. No event tells, so look, for five
	 * seconds at most; a module that cannot tell leaves the player's own count. */
	if (module_positions) {
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (query_playlist_item(s.source, position) && position.count == 0 &&
		       std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		if (position.count > 0)
			s.module_count = position.count;
	}
	s.record.entries = s.count();
	if (o.start_at > s.count()) {
		error_line("--start-at " + std::to_string(o.start_at) + ": the playlist has " +
			   std::to_string(s.count()) + " entries");
		obs_source_remove_audio_capture_callback(s.source, tap_audio, nullptr);
		obs_source_filter_remove(s.source, tap);
		for (const char *name : media_signals)
			signal_handler_disconnect(sh, name, on_media_signal, (void *)name);
		obs_source_release(tap);
		obs_source_release(s.source);
		s.source = nullptr;
		obs_wait_for_destroy_queue();
		return EXIT_USAGE;
	}
	/* The source scaled into the canvas, as a scene of the host application shows it. */
	obs_scene_t *scene = obs_scene_create_private("corvale-play scene");
	obs_sceneitem_t *item = obs_scene_add(scene, s.source);
	struct vec2 bounds;
	vec2_set(&bounds, (float)o.width, (float)o.height);
	obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_SCALE_INNER);
	obs_sceneitem_set_bounds_alignment(item, OBS_ALIGN_CENTER);
	obs_sceneitem_set_bounds(item, &bounds);

	obs_add_raw_video_callback(nullptr, raw_video, nullptr);
	obs_add_raw_audio_callback(0, nullptr, mixed_audio, nullptr);

	/* Before the source is shown, so that (but under always_play) nothing before the entry opens. A
	 * module without the procedure is moved there with next at each start, which is only sure
	 * without shuffle. */
	bool start_by_next = false;
	/* The procedure's answer is not taken as final: libVLC 3 reports a failure for an entry
	 * past the first even as it plays it. Any start before the entry moves on with next, which
	 * follows play order: sure where the module tells the entries, else only without shuffle. */
	if (o.start_at > 1) {
		play_playlist_item(s.source, o.start_at - 1);
		if (module_positions || !o.shuffle) {
			start_by_next = true;
		} else {
			error_line("--start-at with --shuffle needs a module that tells which entry plays");
			std::lock_guard<std::mutex> guard(s.mutex);
			s.start_at = 0;
		}
	}
	obs_set_output_source(0, obs_scene_get_source(scene));

	run_setup setup{terminal, module_positions, start_by_next};
	size_t judged_items = 0;
	std::string ended_by = run_until_end(s, setup, position, judged_items);

	obs_set_output_source(0, nullptr);
	obs_remove_raw_video_callback(raw_video, nullptr);
	obs_remove_raw_audio_callback(0, mixed_audio, nullptr);
	obs_source_remove_audio_capture_callback(s.source, tap_audio, nullptr);
	obs_source_filter_remove(s.source, tap);
	for (const char *name : media_signals)
		signal_handler_disconnect(sh, name, on_media_signal, (void *)name);
	obs_source_release(tap);
	obs_scene_release(scene);
	obs_source_release(s.source);
	s.source = nullptr;
	obs_wait_for_destroy_queue();
	/* The source emptied the file as it went, when its teardown came by now. */
	look_at_now_playing(s, true);

	/* Every item's verdict, the one cut by the end too, before the summary. */
	std::vector<report_entry> last;
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		last = verdict_lines(s, judge_items(s, judged_items, true, ended_by == "playlist_end"));
	}
	print_report(last, false);

	std::lock_guard<std::mutex> guard(s.mutex);
	s.record.ended_by = ended_by;
	return EXIT_PLAYED;
}

/* Judges the run (when it got to play) and writes the summary. */
int finish(session &s, int status, bool ran)
{
	run_record &r = s.record;
	std::vector<std::vector<double>> arrivals;
	attribute_deliveries(r.items, s.pictures, s.format_names, s.audio_ns,
			     s.clock_offset == INT64_MAX ? 0 : s.clock_offset, arrivals);
	finish_gaps(r, arrivals);
	write_contact_sheet(s);
	r.items_reached_host = 0;
	for (auto &item : r.items)
		r.items_reached_host += item.frames || item.audio_blocks;
	bool played = r.frames > 0 || r.audio_blocks > 0;
	if (r.ended_by.empty())
		r.ended_by = "error";
	if (ran) {
		if (!played) {
			std::string why = r.items.empty() ? "the source never started an item"
							  : std::to_string(r.items.size()) +
								" item(s) started but no picture or sound arrived";
			error_line("nothing played: " + why);
			status = EXIT_NOTHING_PLAYED;
		} else {
			status = r.errors.empty() ? EXIT_PLAYED : EXIT_PARTLY_PLAYED;
		}
	}
	/* Cut short by a signal: not "every item played", whatever played until then. */
	if (int sig = interrupted_by.load())
		status = 128 + sig;
	r.exit_status = status;
	r.duration = s.now();

	write_run_files(s);
	return status;
}

/* Libraries that libobs unloads at shutdown (the GL driver, libVLC's plug-ins, the module) stay
 * mapped: the process ends right after, and what their globals still hold stays reachable for
 * leak checkers instead of turning into nameless leaks. */
void keep_libraries_loaded(void)
{
	dl_iterate_phdr(
	    [](struct dl_phdr_info *info, size_t, void *) {
		    if (info->dlpi_name && *info->dlpi_name)
			    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
		    return 0;
	    },
	    nullptr);
}

void on_signal(int sig)
{
	interrupted_by = sig;
}

/* The module's data folder, when given, must hold its texts: else every name shows as its key. */
bool module_data_usable(const std::string &folder, std::string &why)
{
	std::error_code ec;
	if (!fs::is_directory(folder, ec))
		why = "--module-data " + folder + ": no such folder";
	else if (!fs::exists(fs::path(folder) / "locale" / "en-US.ini", ec))
		why = "--module-data " + folder + ": it holds no locale/en-US.ini";
	else
		return true;
	return false;
}

} // namespace

int run_player(const player_options &options)
{
	session s;
	s.options = options;

	if (!options.module_data.empty()) {
		std::string why;
		if (!module_data_usable(options.module_data, why)) {
			error_line(why);
			return EXIT_USAGE;
		}
	}

	/* The module would only warn in the host's log about a file it cannot write. */
	if (!options.now_playing_file.empty()) {
		std::error_code ec;
		fs::path file(options.now_playing_file);
		fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
		std::string why;
		if (!fs::is_directory(folder, ec))
			why = "no such folder " + folder.string();
		else if (fs::is_directory(file, ec))
			why = "it is a folder";
		if (!why.empty()) {
			error_line("--now-playing-file " + options.now_playing_file + ": " + why);
			return EXIT_USAGE;
		}
	}

	/* Items that cannot play are named; the rest play, unless none is left. */
	std::vector<std::string> problems;
	if (!options.list_types) {
		s.entries = check_playlist(options.items, 5.0, problems);
		for (auto &p : problems)
			error_line(p);
		if (s.entries.empty())
			return EXIT_NOTHING_PLAYED;
		s.record.errors = problems;
		s.options.items.clear();
		for (auto &e : s.entries)
			if (std::find(s.options.items.begin(), s.options.items.end(), e.module_item) ==
			    s.options.items.end())
				s.options.items.push_back(e.module_item);
	}

	int status = EXIT_NOTHING_PLAYED;
	bool ran = false, refused = false;
	obs_module_t *module = nullptr;
	std::string module_path;
	struct sigaction action = {};
	stderr_capture capture;
	std::vector<std::string> hosts_types;

	/* Before anything is written: without a display nothing can run. */
	_XDisplay *display = XOpenDisplay(nullptr);
	if (!display) {
		error_line("no X display answers (DISPLAY=" + std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") +
			   "); the host needs one even headless: run it through scripts/with-display.sh");
		return EXIT_NOTHING_PLAYED;
	}

	if (!options.list_types) {
		std::error_code ec;
		fs::create_directories(options.output, ec);
		if (ec || !fs::is_directory(options.output)) {
			error_line("cannot make the output folder " + options.output + ": " + ec.message());
			XCloseDisplay(display);
			return EXIT_NOTHING_PLAYED;
		}
		/* A run writes each of its outputs or leaves none: nothing of an earlier run stays. */
		for (const char *name : {"contact-sheet.png", "audio.wav", "summary.json", "host.log"})
			fs::remove(fs::path(options.output) / name, ec);
	}

	if (!options.list_types) {
		std::string path = (fs::path(options.output) / "libvlc-stderr.log").string();
		if (capture.start(path, options.verbose))
			s.libvlc_log = path;
	}

	action.sa_handler = on_signal;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGHUP, &action, nullptr);

	current = &s;
	base_set_log_handler(log_handler, nullptr);
	obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
	obs_set_nix_platform_display(display);

	if (!obs_startup("en-US", nullptr, nullptr)) {
		error_line("the host (libobs) did not start");
		goto done;
	}
	{
		struct obs_audio_info audio = {};
		audio.samples_per_sec = 48000;
		audio.speakers = SPEAKERS_STEREO;
		struct obs_video_info video = {};
		video.graphics_module = "libobs-opengl";
		video.fps_num = (uint32_t)options.fps;
		video.fps_den = 1;
		video.base_width = video.output_width = (uint32_t)options.width;
		video.base_height = video.output_height = (uint32_t)options.height;
		/* BGRA out: the contact sheet reads the canvas as it is composed. */
		video.output_format = VIDEO_FORMAT_BGRA;
		video.colorspace = VIDEO_CS_709;
		video.range = VIDEO_RANGE_FULL;
		video.scale_type = OBS_SCALE_BICUBIC;
		if (!obs_reset_audio(&audio) || obs_reset_video(&video) != OBS_VIDEO_SUCCESS) {
			error_line(
			    "the host could not set up video and audio (is libobs-opengl and a GL driver there?)");
			goto shutdown;
		}
		s.record.sample_rate = audio.samples_per_sec;
	}

	hosts_types = input_types();
	module = open_module(s, module_path);
	if (!module)
		goto shutdown;
	s.record.module_path = fs::path(module_path).lexically_normal().string();

	if (!type_registered()) {
		std::string why;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			for (auto &line : s.record.module_log)
				why += (why.empty() ? "" : "; ") + line.text;
		}
		error_line("libVLC was not found, so the module offers no source" +
			   (why.empty() ? std::string() : " (the module says: " + why + ")") +
			   "; install libvlc5 and vlc-plugin-base, or name a libvlc.so.5 in VLC_CORVALE_LIBVLC");
		goto shutdown;
	}
	if (options.list_types) {
		list_types(hosts_types);
		status = EXIT_PLAYED;
		goto shutdown;
	}

	{
		std::string wav_path = (fs::path(options.output) / "audio.wav").string();
		std::lock_guard<std::mutex> guard(s.wav_mutex);
		if (s.wav.open(wav_path, 48000, 2))
			s.record.audio_file = wav_path;
	}
	status = play(s);
	ran = status == EXIT_PLAYED;
	refused = status == EXIT_USAGE;
	{
		std::lock_guard<std::mutex> guard(s.wav_mutex);
		s.wav.close();
	}

shutdown:
	keep_libraries_loaded();
	obs_shutdown();
	if (!options.list_types && !refused)
		status = finish(s, status, ran);
done:
	base_set_log_handler(nullptr, nullptr);
	current = nullptr;
	XCloseDisplay(display);
	capture.stop();
	/* A command line found wrong once the module told its entries: a run that never played,
	 * which leaves no outputs, as one refused before the host started. */
	if (refused) {
		std::error_code ec;
		for (const char *name : {"audio.wav", "libvlc-stderr.log"})
			fs::remove(fs::path(options.output) / name, ec);
	}
	return status;
}
