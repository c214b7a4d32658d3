#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <obs.h>
#include <obs-nix-platform.h>
#include <util/bmem.h>
#include <util/platform.h>

#include "contact_sheet.h"
#include "playlist_check.h"
#include "progress.h"
#include "summary.h"
#include "wav_writer.h"

/* Only these of Xlib: the host wants a display connection even headless. */
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(_XDisplay *display);
}

namespace fs = std::filesystem;

namespace {

const char *const source_type = "vlc_source_corvale";
const char *const module_name = "vlc-video-corvale";

std::atomic<bool> interrupted{false};
/* The user's standard error. libVLC writes its own chatter to file descriptor 2, which goes to
 * the output folder while the host runs. */
FILE *user_stderr = stderr;

void on_signal(int)
{
	interrupted = true;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Standard input in single-key mode while the player runs on a terminal; restored on every exit. */
class raw_terminal {
      public:
	explicit raw_terminal(bool enable)
	{
		if (!enable || tcgetattr(STDIN_FILENO, &saved_) != 0)
			return;
		struct termios raw = saved_;
		raw.c_lflag &= ~(ICANON | ECHO);
		raw.c_cc[VMIN] = 0;
		raw.c_cc[VTIME] = 0;
		active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
	}
	~raw_terminal()
	{
		if (active_)
			tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
	}

      private:
	struct termios saved_ = {};
	bool active_ = false;
};

const char *format_name(enum video_format format)
{
	const char *name = get_video_format_name(format);
	return name ? name : "unknown";
}

struct session {
	player_options options;
	std::vector<playlist_entry_guess> entries;
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

	obs_source_t *source = nullptr;

	/* Everything below `mutex` is written from the host's threads (video, audio, the module's
	 * signal thread) and read by the main loop. */
	std::mutex mutex;
	run_record record;
	std::vector<std::vector<double>> arrivals; /* per played item, seconds */
	std::vector<media_event> pending_events;   /* not yet printed */
	std::vector<log_line> host_log;
	int position = 0;        /* play-order position of the current item, 1-based */
	bool after_stop = true;  /* the next start begins the playlist again */
	int pending_step = 0;    /* -1 after "previous" */
	bool ended_last = false; /* the last item ended and the playlist does not loop */
	uint64_t last_timestamp = 0;
	/* Least (host clock - frame timestamp) seen: the module clock's base plus the host's least
	 * delay in taking a picture. */
	int64_t clock_offset = INT64_MAX;
	std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();

	std::atomic<uint64_t> frames{0};
	std::atomic<int> shown_index{0};
	std::atomic<int64_t> media_time{-1};
	std::atomic<int> state{OBS_MEDIA_STATE_NONE};
	/* Between "media_pause" and the next "media_play" or start. */
	bool paused = false;

	/* Contact sheet, fed by the raw video callback. */
	std::mutex sheet_mutex;
	contact_sheet *sheet = nullptr;
	/* Half a second in, so that each thumbnail shows a picture well inside its second. */
	uint64_t played_ns = 0, next_thumb_ns = 500000000ull, last_raw_ns = 0;

	wav_writer wav;
	std::mutex wav_mutex;

	void *module_base = nullptr;

	double now() const { return seconds_since(start); }
};

session *current = nullptr;

/* A line is the module's when its format text is the module's own: its blog calls, not the lines
 * libobs logs from calls the module makes (a stack walk cannot tell those apart reliably). */
bool logged_by_module(void *module_base, const char *format)
{
	Dl_info info;
	return module_base && dladdr(format, &info) && info.dli_fbase == module_base;
}

void log_handler(int level, const char *format, va_list args, void *)
{
	char text[4096];
	va_list copy;
	va_copy(copy, args);
	vsnprintf(text, sizeof(text), format, copy);
	va_end(copy);
	for (size_t n = strlen(text); n && (text[n - 1] == '\n' || text[n - 1] == '\r'); n--)
		text[n - 1] = 0;
	if (getenv("CORVALE_PLAY_VERBOSE"))
		fprintf(user_stderr, "[host %d] %s\n", level, text);
	session *s = current;
	if (!s)
		return;
	bool mine = logged_by_module(s->module_base, format);
	std::lock_guard<std::mutex> guard(s->mutex);
	s->host_log.push_back({level, text});
	if (mine)
		s->record.module_log.push_back({level, text});
}

/* The host's async video filter: sees every picture the host takes from the source. */
obs_source_frame *tap_video(void *, obs_source_frame *frame)
{
	session *s = current;
	if (!s || !frame)
		return frame;
	double at = s->now();
	uint64_t taken = os_gettime_ns();
	std::lock_guard<std::mutex> guard(s->mutex);
	if (frame->timestamp == s->last_timestamp && s->record.frames)
		return frame;
	s->last_timestamp = frame->timestamp;
	s->record.frames++;
	s->frames = s->record.frames;
	s->last_progress = std::chrono::steady_clock::now();

	std::string name = format_name(frame->format);
	video_format_seen *seen = nullptr;
	for (auto &f : s->record.formats)
		if (f.format == name && f.width == frame->width && f.height == frame->height &&
		    f.full_range == frame->full_range)
			seen = &f;
	if (!seen) {
		s->record.formats.push_back({name, frame->width, frame->height, frame->full_range, 0, at});
		seen = &s->record.formats.back();
	}
	seen->frames++;

	/* The host takes a picture a little after the module gave it, so the last picture of an item
	 * can be taken after the next item started. A picture belongs to the item that was playing
	 * when the module gave it: its timestamp on the host clock. */
	int64_t offset = (int64_t)(taken - frame->timestamp);
	if (frame->timestamp && offset < s->clock_offset)
		s->clock_offset = offset;
	uint64_t given = frame->timestamp ? frame->timestamp + (uint64_t)s->clock_offset : taken;
	size_t owner = s->record.items.size();
	while (owner > 0 && s->record.items[owner - 1].started_ns > given)
		owner--;
	if (owner == 0 && !s->record.items.empty())
		owner = 1;
	if (owner > 0) {
		item_played &item = s->record.items[owner - 1];
		item.frames++;
		item.timestamps.push_back(frame->timestamp);
		item.held.push_back(s->paused);
		s->arrivals[owner - 1].push_back(at);
		auto same = [&](const item_played::picture_format &f) {
			return f.name == name && f.width == frame->width && f.height == frame->height;
		};
		auto found = std::find_if(item.formats.begin(), item.formats.end(), same);
		if (found == item.formats.end())
			item.formats.push_back({name, frame->width, frame->height, 1});
		else
			found->frames++;
	}
	return frame;
}

void tap_audio(void *, obs_source_t *, const struct audio_data *audio, bool)
{
	session *s = current;
	if (!s)
		return;
	std::lock_guard<std::mutex> guard(s->mutex);
	s->record.audio_blocks++;
	s->record.audio_frames += audio->frames;
	s->last_progress = std::chrono::steady_clock::now();
	if (!s->record.items.empty())
		s->record.items.back().audio_blocks++;
}

void mixed_audio(void *, size_t, struct audio_data *audio)
{
	session *s = current;
	if (!s)
		return;
	const float *planes[2] = {(const float *)audio->data[0], (const float *)audio->data[1]};
	{
		std::lock_guard<std::mutex> guard(s->wav_mutex);
		s->wav.write(planes, audio->frames);
	}
	std::lock_guard<std::mutex> guard(s->mutex);
	s->record.mixed_audio_frames += audio->frames;
}

/* One thumbnail per second of playback, from the host's composed canvas (BGRA). */
void raw_video(void *, struct video_data *frame)
{
	session *s = current;
	if (!s)
		return;
	uint64_t t = frame->timestamp;
	bool playing = s->state == OBS_MEDIA_STATE_PLAYING && s->frames > 0;
	std::lock_guard<std::mutex> guard(s->sheet_mutex);
	if (s->last_raw_ns && playing && t > s->last_raw_ns)
		s->played_ns += t - s->last_raw_ns;
	s->last_raw_ns = t;
	if (!playing || !s->sheet || s->played_ns < s->next_thumb_ns)
		return;
	s->next_thumb_ns += 1000000000ull;
	const player_options &o = s->options;
	uint32_t tw = 160, th = (uint32_t)(160ull * o.height / o.width) & ~1u;
	rgb_image thumb = thumbnail_from_bgra(frame->data[0], frame->linesize[0], o.width, o.height, tw, th);
	int index = s->shown_index;
	std::string label = (index > 0 ? std::to_string(index) : std::string("?")) + "/" +
			    std::to_string(s->entries.size()) + " " + format_clock(s->media_time);
	s->sheet->add(std::move(thumb), label);
}

std::string metadata(obs_source_t *source, const char *tag);
int entry_by_title(const session &s, const std::string &title);

/* Media signals of the source. The module raises them on a thread of its own. */
void on_media_signal(void *data, calldata_t *)
{
	session *s = current;
	const char *name = static_cast<const char *>(data);
	if (!s)
		return;
	double at = s->now();
	int count = (int)s->entries.size();
	/* The title right away, while the player still holds the item that started. */
	std::string title;
	int by_title = 0;
	if (strcmp(name, "media_started") == 0) {
		title = metadata(s->source, "title");
		by_title = entry_by_title(*s, title);
	}
	std::lock_guard<std::mutex> guard(s->mutex);
	s->last_progress = std::chrono::steady_clock::now();
	if (strcmp(name, "media_started") == 0) {
		int position;
		if (s->after_stop || s->position == 0)
			position = 1;
		else if (s->pending_step < 0)
			position = s->position > 1 ? s->position - 1 : (s->options.loop ? count : 1);
		else
			position = s->position < count ? s->position + 1 : 1;
		/* A title that names one entry tells the entry, in any order. */
		if (by_title && !s->options.shuffle)
			position = by_title;
		s->position = position;
		s->after_stop = false;
		s->pending_step = 0;
		s->ended_last = false;
		s->paused = false;

		item_played item;
		item.index = by_title ? by_title : s->options.shuffle ? 0 : position;
		if (item.index > 0 && item.index <= count)
			item.path = s->entries[item.index - 1].path;
		item.title = title;
		item.started = at;
		item.started_ns = os_gettime_ns();
		s->record.items.push_back(item);
		s->arrivals.emplace_back();
		s->shown_index = item.index;
	} else if (strcmp(name, "media_ended") == 0) {
		if (!s->record.items.empty())
			s->record.items.back().ended = at;
		if (!s->options.loop && s->position >= count)
			s->ended_last = true;
	} else if (strcmp(name, "media_stopped") == 0 || strcmp(name, "media_restart") == 0) {
		s->after_stop = true;
		if (!s->record.items.empty() && s->record.items.back().ended < 0)
			s->record.items.back().ended = at;
	} else if (strcmp(name, "media_pause") == 0) {
		s->paused = true;
	} else if (strcmp(name, "media_play") == 0) {
		s->paused = false;
	} else if (strcmp(name, "media_previous") == 0) {
		s->pending_step = -1;
	} else if (strcmp(name, "media_next") == 0) {
		s->pending_step = 1;
	}
	media_event event{at, name, s->record.items.empty() ? 0 : s->record.items.back().index,
			  s->record.items.empty() ? std::string() : s->record.items.back().title};
	s->record.events.push_back(event);
	s->pending_events.push_back(event);
}

const char *const media_signals[] = {"media_started", "media_ended", "media_play",     "media_pause", "media_restart",
				     "media_stopped", "media_next",  "media_previous", "activate",    "deactivate"};

std::string metadata(obs_source_t *source, const char *tag)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_string(&cd, "tag_id", tag);
	proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd);
	const char *value = nullptr;
	std::string out;
	if (calldata_get_string(&cd, "tag_data", &value) && value)
		out = value;
	calldata_free(&cd);
	return out;
}

void register_tap(void)
{
	static struct obs_source_info info = {};
	info.id = "corvale_play_tap";
	info.type = OBS_SOURCE_TYPE_FILTER;
	info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
	info.get_name = [](void *) { return "corvale-play tap"; };
	info.create = [](obs_data_t *, obs_source_t *) -> void * { return (void *)1; };
	info.destroy = [](void *) {};
	info.filter_video = tap_video;
	obs_register_source(&info);
}

bool type_registered(void)
{
	const char *id;
	for (size_t i = 0; obs_enum_input_types(i, &id); i++)
		if (strcmp(id, source_type) == 0)
			return true;
	return false;
}

/* One line on standard error, kept for the summary as well. */
void error_line(const std::string &text)
{
	fprintf(user_stderr, "corvale-play: %s\n", text.c_str());
	fflush(user_stderr);
	if (session *s = current) {
		std::lock_guard<std::mutex> guard(s->mutex);
		s->record.errors.push_back(text);
	}
}

std::string home_plugin_dir(void)
{
	const char *home = getenv("HOME");
	return std::string(home ? home : "") + "/.config/obs-studio/plugins";
}

struct found_module {
	std::string bin, data;
};

/* Opens the module the way the host does: from a given file, or found in the host's folders. */
obs_module_t *open_module(session &s, std::string &path_used)
{
	std::string bin = s.options.module_path, data = s.options.module_data;
	if (s.options.installed) {
		/* The host application's per-user folder; libobs itself searches the system-wide ones. */
		std::string user = home_plugin_dir();
		obs_add_module_path((user + "/%module%/bin/64bit").c_str(), (user + "/%module%/data").c_str());
		found_module found;
		obs_find_modules2(
		    [](void *param, const struct obs_module_info2 *info) {
			    auto *f = static_cast<found_module *>(param);
			    if (f->bin.empty() && info->name && strcmp(info->name, module_name) == 0) {
				    f->bin = info->bin_path;
				    f->data = info->data_path ? info->data_path : "";
			    }
		    },
		    &found);
		if (found.bin.empty()) {
			error_line("the module is not installed: no " + std::string(module_name) +
				   ".so in the host's plug-in folders (" + user + "/" + module_name +
				   "/bin/64bit or the system-wide obs-plugins folder)");
			return nullptr;
		}
		bin = found.bin;
		data = found.data;
	} else {
#ifdef CORVALE_PLAYER_MODULE_PATH
		if (bin.empty())
			bin = CORVALE_PLAYER_MODULE_PATH;
#endif
#ifdef CORVALE_PLAYER_DATA_PATH
		if (data.empty() && s.options.module_path.empty())
			data = CORVALE_PLAYER_DATA_PATH;
#endif
		if (data.empty())
			data = (fs::path(bin).parent_path() / "data").string();
		if (!fs::exists(bin)) {
			error_line("module not found: " + bin +
				   " (build it with cmake --build, or name it with --module)");
			return nullptr;
		}
	}
	path_used = bin;

	obs_module_t *module = nullptr;
	int result = obs_open_module(&module, bin.c_str(), data.c_str());
	if (result != MODULE_SUCCESS) {
		static const char *const reasons[] = {"", "it could not be loaded", "no such file",
						      "it lacks the module functions", "it wants another libobs"};
		int r = -result;
		error_line("cannot load the module " + bin + ": " +
			   (r > 0 && r < 5 ? reasons[r] : "error " + std::to_string(result)));
		return nullptr;
	}
	/* The module's code is known by its load address, to tell its log lines from the host's. */
	if (void *handle = dlopen(bin.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
		Dl_info info;
		void *symbol = dlsym(handle, "obs_module_load");
		if (symbol && dladdr(symbol, &info))
			s.module_base = info.dli_fbase;
		dlclose(handle);
	}
	if (!obs_init_module(module)) {
		error_line("the module " + bin + " failed to initialise");
		return nullptr;
	}
	return module;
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
	return settings;
}

void press(session &s, player_key key)
{
	switch (key) {
	case KEY_PLAY_PAUSE:
		obs_source_media_play_pause(s.source, obs_source_media_get_state(s.source) == OBS_MEDIA_STATE_PLAYING);
		break;
	case KEY_NEXT:
		obs_source_media_next(s.source);
		break;
	case KEY_PREVIOUS:
		obs_source_media_previous(s.source);
		break;
	case KEY_RESTART:
		obs_source_media_restart(s.source);
		break;
	case KEY_STOP:
		obs_source_media_stop(s.source);
		break;
	default:
		break;
	}
}

/* Matches a title to the predicted entries by file name; 0 when none or several match. */
int entry_by_title(const session &s, const std::string &title)
{
	int found = 0;
	for (size_t i = 0; i < s.entries.size(); i++)
		if (!title.empty() && s.entries[i].name == title) {
			if (found)
				return 0;
			found = (int)i + 1;
		}
	return found;
}

void list_types(void)
{
	const char *id;
	for (size_t i = 0; obs_enum_input_types(i, &id); i++)
		printf("%s\t%s\n", id, obs_source_get_display_name(id) ? obs_source_get_display_name(id) : "");
}

int play(session &s)
{
	const player_options &o = s.options;
	bool terminal = !o.events_only && isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);
	bool stdin_open = true;

	register_tap();
	obs_data_t *settings = source_settings(o);
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		s.record.settings_json = obs_data_get_json(settings);
		for (auto &e : s.entries)
			s.record.playlist.push_back(e.path);
	}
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

	/* The source scaled into the canvas, as a scene of the host application shows it. */
	obs_scene_t *scene = obs_scene_create_private("corvale-play scene");
	obs_sceneitem_t *item = obs_scene_add(scene, s.source);
	struct vec2 bounds;
	vec2_set(&bounds, (float)o.width, (float)o.height);
	obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_SCALE_INNER);
	obs_sceneitem_set_bounds_alignment(item, OBS_ALIGN_CENTER);
	obs_sceneitem_set_bounds(item, &bounds);

	contact_sheet sheet(160, (uint32_t)(160ull * o.height / o.width) & ~1u, 8, 1800);
	{
		std::lock_guard<std::mutex> guard(s.sheet_mutex);
		s.sheet = &sheet;
	}
	obs_add_raw_video_callback(nullptr, raw_video, nullptr);
	obs_add_raw_audio_callback(0, nullptr, mixed_audio, nullptr);
	obs_set_output_source(0, obs_scene_get_source(scene));

	raw_terminal raw(terminal);
	if (terminal)
		printf("keys: space pause/play, n next, p previous, r restart, s stop, q quit\n");

	std::string ended_by;
	std::string title;
	int64_t duration = -1;
	size_t titled_items = 0, judged_items = 0;
	auto last_line = std::chrono::steady_clock::now() - std::chrono::seconds(1);
	bool error_handled = false;

	while (ended_by.empty()) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));

		/* Keys: from a terminal one at a time; from a pipe as they come, until it closes. */
		while (stdin_open) {
			struct pollfd p = {STDIN_FILENO, POLLIN, 0};
			if (poll(&p, 1, 0) != 1)
				break;
			char c;
			ssize_t n = read(STDIN_FILENO, &c, 1);
			if (n <= 0) {
				stdin_open = false;
				break;
			}
			player_key key = key_action(c);
			if (key == KEY_QUIT) {
				ended_by = "quit";
				break;
			}
			if (key != KEY_NONE) {
				press(s, key);
				std::lock_guard<std::mutex> guard(s.mutex);
				s.last_progress = std::chrono::steady_clock::now();
			}
		}
		if (!ended_by.empty())
			break;

		int state = obs_source_media_get_state(s.source);
		s.state = state;
		s.media_time = obs_source_media_get_time(s.source);
		duration = obs_source_media_get_duration(s.source);

		std::vector<media_event> events;
		bool ended_last;
		double idle;
		size_t played;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			events.swap(s.pending_events);
			ended_last = s.ended_last;
			idle =
			    std::chrono::duration<double>(std::chrono::steady_clock::now() - s.last_progress).count();
			played = s.record.items.size();
		}

		if (played > titled_items) {
			std::lock_guard<std::mutex> guard(s.mutex);
			title = s.record.items.back().title;
			titled_items = played;
			error_handled = false;
		}

		/* An item that ended with nothing of it reaching the host failed, whatever libVLC said. */
		std::vector<std::string> failed_items;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			for (; judged_items < s.record.items.size() && s.record.items[judged_items].ended >= 0;
			     judged_items++) {
				item_played &it = s.record.items[judged_items];
				if (it.frames || it.audio_blocks || !it.error.empty())
					continue;
				it.error = "it ended without a picture or sound reaching the host";
				failed_items.push_back("\"" + (it.path.empty() ? it.title : it.path) +
						       "\": " + it.error);
			}
		}
		for (auto &what : failed_items) {
			if (terminal)
				printf("\n");
			error_line(what);
		}

		for (auto &e : events) {
			if (terminal)
				continue;
			std::string line = e.name;
			if (e.name == "media_started")
				line += "  item " + (e.item ? std::to_string(e.item) : std::string("?")) + "/" +
					std::to_string(s.entries.size()) + "  " + e.title;
			printf("%8.3f s  %s\n", e.at, line.c_str());
			fflush(stdout);
		}

		/* An item libVLC cannot play stops the list player; the player moves on as a user would. */
		if (state == OBS_MEDIA_STATE_ERROR && !error_handled) {
			error_handled = true;
			std::string what;
			bool more;
			{
				std::lock_guard<std::mutex> guard(s.mutex);
				std::string name = s.record.items.empty() ? std::string("?")
									  : (s.record.items.back().path.empty()
										 ? s.record.items.back().title
										 : s.record.items.back().path);
				what = "\"" + name + "\": libVLC could not play it";
				if (!s.record.items.empty())
					s.record.items.back().error = "libVLC could not play it";
				more = o.loop || s.position < (int)s.entries.size();
			}
			if (terminal)
				printf("\n");
			error_line(what);
			if (more)
				obs_source_media_next(s.source);
			else
				ended_by = "playlist_end";
		}

		if (terminal && std::chrono::steady_clock::now() - last_line > std::chrono::milliseconds(200)) {
			last_line = std::chrono::steady_clock::now();
			std::string line =
			    progress_line(s.shown_index, (int)s.entries.size(), title, s.media_time, duration, state);
			printf("\r%s  frames %llu\033[K", line.c_str(), (unsigned long long)s.frames.load());
			fflush(stdout);
		}

		if (interrupted)
			ended_by = "signal";
		else if (ended_last)
			ended_by = "playlist_end";
		else if (o.frames && s.frames >= (uint64_t)o.frames)
			ended_by = "frames";
		else if (o.seconds > 0 && s.now() >= o.seconds)
			ended_by = "seconds";
		else if (idle >= o.idle_seconds)
			ended_by = "idle";
	}
	if (terminal)
		printf("\n");
	if (ended_by == "idle")
		error_line("nothing reached the host for " + std::to_string((int)o.idle_seconds) +
			   " s (the source is " + media_state_name(s.state) + "); ending");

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

	std::lock_guard<std::mutex> guard(s.mutex);
	s.record.ended_by = ended_by;
	{
		std::lock_guard<std::mutex> sheet_guard(s.sheet_mutex);
		s.sheet = nullptr;
		s.record.thumbnails = (int)sheet.size();
		if (sheet.size()) {
			std::string error, path = (fs::path(o.output) / "contact-sheet.png").string();
			if (sheet.write_png(path, error))
				s.record.contact_sheet = path;
			else
				s.record.errors.push_back(error);
		}
	}
	return EXIT_PLAYED;
}

/* Judges the run (when it got to play) and writes the summary. */
int finish(session &s, int status, bool ran)
{
	run_record &r = s.record;
	finish_gaps(r, s.arrivals);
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
			bool failed = false;
			for (auto &item : r.items)
				failed = failed || !item.error.empty();
			status = failed ? EXIT_PARTLY_PLAYED : EXIT_PLAYED;
		}
	}
	r.exit_status = status;
	r.duration = s.now();

	std::string summary = (fs::path(s.options.output) / "summary.json").string();
	if (FILE *f = fopen(summary.c_str(), "w")) {
		std::string json = summary_json(r);
		fwrite(json.data(), 1, json.size(), f);
		fclose(f);
	}
	if (FILE *f = fopen((fs::path(s.options.output) / "host.log").c_str(), "w")) {
		for (auto &line : s.host_log)
			fprintf(f, "%d %s\n", line.level, line.text.c_str());
		fclose(f);
	}
	printf("played %zu item(s): %llu pictures, %llu audio blocks; ended by %s\n", r.items.size(),
	       (unsigned long long)r.frames, (unsigned long long)r.audio_blocks, r.ended_by.c_str());
	if (!r.contact_sheet.empty())
		printf("contact sheet: %s\n", r.contact_sheet.c_str());
	if (!r.audio_file.empty())
		printf("audio: %s\n", r.audio_file.c_str());
	printf("summary: %s\n", summary.c_str());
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

} // namespace

int run_player(const player_options &options)
{
	session s;
	s.options = options;

	if (!options.list_types) {
		std::vector<std::string> problems;
		s.entries = check_playlist(options.items, 5.0, problems);
		for (auto &p : problems)
			error_line(p);
		if (!problems.empty())
			return EXIT_NOTHING_PLAYED;
		std::error_code ec;
		fs::create_directories(options.output, ec);
		if (ec || !fs::is_directory(options.output)) {
			error_line("cannot make the output folder " + options.output + ": " + ec.message());
			return EXIT_NOTHING_PLAYED;
		}
	}

	int status = EXIT_NOTHING_PLAYED;
	bool ran = false;
	obs_module_t *module = nullptr;
	std::string module_path;
	struct sigaction action = {};
	_XDisplay *display = nullptr;

	int saved_stderr = -1;
	if (!options.list_types && !getenv("CORVALE_PLAY_VERBOSE")) {
		std::string path = (fs::path(options.output) / "libvlc-stderr.log").string();
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		saved_stderr = fd >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
		FILE *user = saved_stderr >= 0 ? fdopen(saved_stderr, "w") : nullptr;
		if (user && dup2(fd, STDERR_FILENO) >= 0) {
			user_stderr = user;
		} else if (user) {
			fclose(user);
			saved_stderr = -1;
		}
		if (fd >= 0)
			close(fd);
	}

	display = XOpenDisplay(nullptr);
	if (!display) {
		error_line("no X display answers (DISPLAY=" + std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") +
			   "); the host needs one even headless: run it through scripts/with-display.sh");
		status = EXIT_NOTHING_PLAYED;
		goto restore;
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

	module = open_module(s, module_path);
	if (!module)
		goto shutdown;
	s.record.module_path = module_path;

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
		list_types();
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
	{
		std::lock_guard<std::mutex> guard(s.wav_mutex);
		s.wav.close();
	}

shutdown:
	keep_libraries_loaded();
	obs_shutdown();
	if (!options.list_types)
		status = finish(s, status, ran);
done:
	base_set_log_handler(nullptr, nullptr);
	current = nullptr;
	XCloseDisplay(display);
restore:
	if (user_stderr != stderr) {
		fflush(stderr);
		dup2(saved_stderr, STDERR_FILENO);
		fclose(user_stderr);
		user_stderr = stderr;
	}
	return status;
}
