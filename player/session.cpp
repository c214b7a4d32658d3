// SPDX-License-Identifier: GPL-2.0-or-later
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

#include "attribution.h"
#include "contact_sheet.h"
#include "playlist_check.h"
#include "playlist_position.h"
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

/* The user's standard error. libVLC writes its own chatter to file descriptor 2, which goes to
 * the output folder while the host runs. */
FILE *user_stderr = stderr;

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
	/* libVLC's messages go to this file (the player's standard error while the host runs). */
	std::string libvlc_log;

	/* Everything below `mutex` is written from the host's threads (video, audio, the module's
	 * worker) and read by the main loop. */
	std::mutex mutex;
	run_record record;
	std::vector<picture_seen> pictures;
	std::vector<std::string> format_names;
	std::vector<uint64_t> audio_ns;          /* host clock of each audio block as delivered */
	std::vector<media_event> pending_events; /* not yet printed */
	std::vector<log_line> host_log;
	/* Where the playlist stands when the module cannot say: the entry (1-based) and the item
	 * inside a playlist file of the current item, and what moves the next start. */
	bool after_stop = true; /* the next start begins the playlist again */
	int pending_step = 0;   /* -1 after "previous", 1 after "next" */
	/* The module's answers, polled: the entry last seen, the one before it, and when it was
	 * first seen (host clock, after the call returned), so that an item's start counts from
	 * there if that is earlier than the start event's arrival. */
	bool position_from_module = false;
	int polled_index = -1, polled_from = -1;
	uint64_t polled_change_ns = 0;
	int start_at = 0; /* the entry --start-at still waits for, 1-based; 0 when none */
	uint64_t last_picture_ns = 0, last_audio_ns = 0;
	long log_mark = 0;    /* libVLC's log file size at the last media signal */
	long log_claimed = 0; /* the log up to here told about an item already reported */
	/* Least (host clock - frame timestamp) seen: the module clock's base plus the host's least
	 * delay in taking a picture. */
	int64_t clock_offset = INT64_MAX;
	std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
	/* Between "media_pause" and the next "media_play" or start. */
	bool paused = false;

	std::atomic<uint64_t> frames{0};
	std::atomic<int> shown_index{0};
	std::atomic<int64_t> media_time{-1};
	std::atomic<int> state{OBS_MEDIA_STATE_NONE};

	/* Contact sheet, fed by the raw video callback. */
	std::mutex sheet_mutex;
	contact_sheet *sheet = nullptr;
	/* The first thumbnail at the first picture, then one a second of playback. */
	uint64_t played_ns = 0, next_thumb_ns = 0, last_raw_ns = 0;

	wav_writer wav;
	std::mutex wav_mutex;

	void *module_base = nullptr;

	double now() const { return seconds_since(start); }
	int count() const { return (int)entries.size(); }
};

std::atomic<int> interrupted_by{0};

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
/* The host's async video filter: sees every picture the host takes from the source. */
obs_source_frame *tap_video(void *, obs_source_frame *frame)
{
	session *s = current;
	if (!s || !frame)
		return frame;
	double at = s->now();
	uint64_t taken = os_gettime_ns();
	std::lock_guard<std::mutex> guard(s->mutex);
	if (!s->pictures.empty() && frame->timestamp == s->pictures.back().timestamp)
		return frame;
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

	int64_t offset = (int64_t)(taken - frame->timestamp);
	if (frame->timestamp && offset < s->clock_offset)
		s->clock_offset = offset;
	auto known = std::find(s->format_names.begin(), s->format_names.end(), name);
	if (known == s->format_names.end())
		known = s->format_names.insert(known, name);
	picture_seen p;
	p.timestamp = frame->timestamp;
	p.taken_ns = taken;
	p.at = at;
	p.held = s->paused;
	p.format = (uint32_t)(known - s->format_names.begin());
	p.width = frame->width;
	p.height = frame->height;
	s->pictures.push_back(p);
	s->last_picture_ns = delivered_ns(p, s->clock_offset);
	return frame;
}

/* Called as the module hands each block to the host, on the module's audio thread. */
void tap_audio(void *, obs_source_t *, const struct audio_data *audio, bool)
{
	session *s = current;
	if (!s)
		return;
	uint64_t now = os_gettime_ns();
	std::lock_guard<std::mutex> guard(s->mutex);
	s->record.audio_blocks++;
	s->record.audio_frames += audio->frames;
	s->audio_ns.push_back(now);
	s->last_audio_ns = now;
	s->last_progress = std::chrono::steady_clock::now();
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

/* Thumbnails of the host's composed canvas (BGRA): at the first picture, then one a second. */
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
	s->next_thumb_ns = s->played_ns + 1000000000ull;
	const player_options &o = s->options;
	uint32_t tw = 160, th = (uint32_t)(160ull * o.height / o.width) & ~1u;
	rgb_image thumb = thumbnail_from_bgra(frame->data[0], frame->linesize[0], o.width, o.height, tw, th);
	int index = s->shown_index;
	std::string label = (index > 0 ? std::to_string(index) : std::string("?")) + "/" +
			    std::to_string(s->entries.size()) + " " + format_clock(s->media_time);
	s->sheet->add(std::move(thumb), label);
}

/* Size of libVLC's log file so far, to find what it said about one item. */
long libvlc_log_size(const session &s)
{
	std::error_code ec;
	auto size = s.libvlc_log.empty() ? 0 : fs::file_size(s.libvlc_log, ec);
	return ec || s.libvlc_log.empty() ? -1 : (long)size;
}

/* The predicted entry for a path the module names, or null. */
const playlist_entry_guess *entry_for_path(const session &s, const std::string &path)
{
	for (auto &e : s.entries)
		if (e.path == path)
			return &e;
	return nullptr;
}

/* Which entry, and which item of a playlist file, a start is: the module's word when it has the
 * procedure, else the prediction from the previous start and the keys. Under the mutex. */
void place_item(session &s, item_played &item, const playlist_position *module)
{
	const item_played *prev = s.record.items.empty() ? nullptr : &s.record.items.back();
	bool fresh = s.after_stop || !prev;
	int count = s.count();
	const playlist_entry_guess *guess = nullptr;
	if (module) {
		item.index = module->index + 1;
		item.path = module->path;
		guess = entry_for_path(s, module->path);
	} else {
		int entry;
		const playlist_entry_guess *prev_guess =
		    prev && prev->index > 0 && prev->index <= count ? &s.entries[prev->index - 1] : nullptr;
		bool inside = prev_guess && prev_guess->playlist_file && (prev->playlist_file || prev->in_list > 0);
		if (fresh) {
			entry = 1;
		} else if (s.options.shuffle || !prev_guess) {
			entry = 0;
		} else if (inside && s.pending_step >= 0 && (size_t)prev->in_list < prev_guess->sub_items.size()) {
			item.index = prev->index;
			item.in_list = prev->in_list + 1;
			item.list = prev_guess->path;
			item.path = prev_guess->sub_items[item.in_list - 1];
			return;
		} else if (s.pending_step < 0) {
			entry = prev->index > 1 ? prev->index - 1 : (s.options.loop ? count : 1);
		} else {
			entry = prev->index < count ? prev->index + 1 : 1;
		}
		item.index = entry;
		if (entry > 0 && entry <= count) {
			guess = &s.entries[entry - 1];
			item.path = guess->path;
		}
	}
	/* A playlist file opens first as itself, then as each of its items, all one entry. */
	bool list_file = guess ? guess->playlist_file : is_playlist_extension(item.path);
	if (!list_file)
		return;
	bool same_entry = prev && !fresh && prev->index == item.index && (prev->playlist_file || prev->in_list > 0);
	if (!same_entry) {
		item.playlist_file = true;
		return;
	}
	item.in_list = std::max(1, prev->in_list + (s.pending_step < 0 ? -1 : 1));
	item.list = item.path;
	if (guess && (size_t)item.in_list <= guess->sub_items.size())
		item.path = guess->sub_items[item.in_list - 1];
}

/* Media signals of the source. The module raises them on a thread of its own. */
void on_media_signal(void *data, calldata_t *)
{
	session *s = current;
	const char *name = static_cast<const char *>(data);
	if (!s)
		return;
	double at = s->now();
	bool started = strcmp(name, "media_started") == 0;
	/* Asked right away, while the module still holds the item that started. */
	playlist_position position;
	bool from_module = started && query_playlist_item(s->source, position) && position.index >= 0;
	uint64_t now_ns = os_gettime_ns();
	long log_size = libvlc_log_size(*s);
	std::lock_guard<std::mutex> guard(s->mutex);
	s->last_progress = std::chrono::steady_clock::now();
	item_played *current_item = s->record.items.empty() ? nullptr : &s->record.items.back();
	if (started) {
		item_played item;
		place_item(*s, item, from_module ? &position : nullptr);
		item.title = fs::path(item.path).filename().string();
		item.started = at;
		item.started_ns = now_ns;
		item.log_from = s->log_mark;
		item.log_start = log_size;
		/* The module was seen on this entry, coming from the current item's, before the event
		 * came: count from there. Not for a start within the same entry (an item of a
		 * playlist file, a restart), whose change the poll cannot see. */
		if (from_module && current_item && s->polled_index == position.index &&
		    s->polled_from == current_item->index - 1 && position.index != s->polled_from &&
		    s->polled_change_ns > current_item->started_ns)
			item.started_ns = std::min(now_ns, s->polled_change_ns);
		if (s->start_at) {
			if (item.index == s->start_at)
				s->start_at = 0;
			else
				item.skipped = true;
		}
		s->after_stop = false;
		s->pending_step = 0;
		s->paused = false;
		s->record.items.push_back(item);
		s->shown_index = item.index;
	} else if (strcmp(name, "media_ended") == 0) {
		if (current_item && current_item->ended < 0)
			current_item->ended = at;
	} else if (strcmp(name, "media_stopped") == 0 || strcmp(name, "media_restart") == 0) {
		s->after_stop = true;
		if (current_item) {
			current_item->left = true;
			if (current_item->ended < 0)
				current_item->ended = at;
		}
	} else if (strcmp(name, "media_pause") == 0) {
		s->paused = true;
	} else if (strcmp(name, "media_play") == 0) {
		s->paused = false;
	} else if (strcmp(name, "media_previous") == 0 || strcmp(name, "media_next") == 0) {
		s->pending_step = name[6] == 'p' ? -1 : 1;
		if (current_item)
			current_item->left = true;
	}
	s->log_mark = log_size;
	media_event event{at, name, s->record.items.empty() ? 0 : s->record.items.back().index,
			  (long)s->record.items.size() - 1};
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

/* One line on standard error, kept for the summary as well: an error, which the exit status
 * counts, or a note, which it does not. */
void report_line(const std::string &text, bool error)
{
	fprintf(user_stderr, "corvale-play: %s\n", text.c_str());
	fflush(user_stderr);
	if (session *s = current) {
		std::lock_guard<std::mutex> guard(s->mutex);
		(error ? s->record.errors : s->record.notes).push_back(text);
	}
}

void error_line(const std::string &text)
{
	report_line(text, true);
}

void note_line(const std::string &text)
{
	report_line(text, false);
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
void list_types(void)
{
	const char *id;
	for (size_t i = 0; obs_enum_input_types(i, &id); i++)
		printf("%s\t%s\n", id, obs_source_get_display_name(id) ? obs_source_get_display_name(id) : "");
}

/* What libVLC said about an item, from its log between the item's start and the next one's:
 * the most telling error line and where the rest is. */
std::string libvlc_said(session &s, long from, long to)
{
	if (s.libvlc_log.empty() || from < 0)
		return "";
	/* What an earlier failed item's complaint already covered is not this item's. */
	from = std::max(from, s.log_claimed);
	if (to >= 0 && to < from)
		to = from;
	std::string text;
	if (FILE *f = fopen(s.libvlc_log.c_str(), "r")) {
		if (fseek(f, from, SEEK_SET) == 0) {
			char buffer[4096];
			size_t n;
			while ((to < 0 || (long)text.size() < to - from) &&
			       (n = fread(buffer, 1, sizeof(buffer), f)) > 0)
				text.append(buffer, n);
			if (to >= from && (long)text.size() > to - from)
				text.resize((size_t)(to - from));
		}
		fclose(f);
	}
	/* The first complaint of a module that reads the input says most (why it cannot be read:
	 * "no moov before mdat and the stream is not seekable"); else the input's own last word. */
	auto line_at = [&](size_t at) {
		size_t begin = text.rfind('\n', at), end = text.find('\n', at);
		begin = begin == std::string::npos ? 0 : begin + 1;
		std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
		/* "[0x...] " is libVLC's object address: no help to the reader. */
		if (line.size() > 1 && line[0] == '[' && line.find("] ") != std::string::npos)
			line = line.substr(line.find("] ") + 2);
		return line;
	};
	std::string said;
	size_t first = std::string::npos;
	for (const char *what : {" stream error: ", " access error: ", " demux error: "})
		first = std::min(first, text.find(what));
	if (first == std::string::npos)
		first = text.rfind(" input error: ");
	if (first != std::string::npos) {
		said = line_at(first);
		/* libVLC closes a failed input with this line; what follows is the next item's. */
		size_t close = text.find("VLC is unable to open the MRL", first);
		size_t end = text.find('\n', close == std::string::npos ? first : close);
		s.log_claimed = from + (long)(end == std::string::npos ? text.size() : end);
	}
	return (said.empty() ? "" : "; libVLC says: " + said) + " (libVLC's messages: " + s.libvlc_log + ")";
}

/* How an error line names an item. */
std::string item_name(const item_played &item)
{
	std::string name = "\"" + (item.path.empty() ? item.title : item.path) + "\"";
	if (item.in_list)
		name += " (item " + std::to_string(item.in_list) + " of \"" + item.list + "\")";
	return name;
}

/* "item 2/3" and, inside a playlist file, "item 1/1, its item 2/3". */
std::string item_place(const session &s, const item_played &item)
{
	std::string place =
	    "item " + (item.index ? std::to_string(item.index) : std::string("?")) + "/" + std::to_string(s.count());
	if (item.in_list) {
		const playlist_entry_guess *guess = entry_for_path(s, item.list);
		place += ", its item " + std::to_string(item.in_list);
		if (guess && !guess->sub_items.empty())
			place += "/" + std::to_string(guess->sub_items.size());
	}
	return place;
}

/* Judges the items that are over, in order: an item is over when the next one started, when it
 * ended, or at the end of the run; its deliveries are counted a moment later, since the host
 * takes pictures a little after the module gave them. At the end of the run (`run_over`) the
 * item still current is judged only when the playlist ended, not when a bound or the user cut it.
 * Under the mutex; returns the lines to report. */
struct verdicts {
	std::vector<std::string> errors, notes;
};
verdicts judge_items(session &s, size_t &judged, bool run_over, bool playlist_end)
{
	verdicts out;
	auto &items = s.record.items;
	uint64_t now = os_gettime_ns();
	const uint64_t settle_ns = 200000000ull;
	auto over = [&](size_t k) {
		const item_played &item = items[k];
		bool last = k + 1 == items.size();
		if (run_over)
			return !last || item.ended >= 0 || playlist_end;
		if (!last)
			return now >= items[k + 1].started_ns + settle_ns;
		return item.ended >= 0 && seconds_since(s.start) >= item.ended + settle_ns / 1e9;
	};
	if (judged >= items.size() || !over(judged))
		return out;
	count_deliveries(items, s.pictures, s.audio_ns, s.clock_offset == INT64_MAX ? 0 : s.clock_offset);
	for (; judged < items.size() && over(judged); judged++) {
		item_played &item = items[judged];
		bool last = judged + 1 == items.size();
		if (item.left && !item.frames && !item.audio_blocks)
			item.skipped = true;
		std::string failure = item_failure(item);
		if (!failure.empty()) {
			item.error = failure;
			long to = last ? -1 : items[judged + 1].log_start;
			out.errors.push_back(item_name(item) + ": " + failure + libvlc_said(s, item.log_from, to));
		} else if (item.frames && !item.audio_blocks && s.options.audio_track > 1) {
			out.notes.push_back(item_name(item) + ": no sound with --audio-track " +
					    std::to_string(s.options.audio_track) +
					    " (it may have fewer audio tracks)");
		}
	}
	return out;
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
		s.start_at = o.start_at > 1 ? o.start_at : 0;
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

	playlist_position position;
	bool module_positions = query_playlist_item(s.source, position);
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		s.position_from_module = module_positions;
		s.record.position_from = module_positions ? "module" : "prediction";
	}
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

	/* Before the source is shown, so that (but under always_play) nothing before the entry opens. A
	 * module without the procedure is moved there with next at each start, which is only sure
	 * without shuffle. */
	bool start_by_next = false;
	if (o.start_at > 1 && module_positions) {
		/* The host applies the source's first settings on a thread of its own: until then the
		 * module has no entries to play from. No event tells, so look, for two seconds at most. */
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
		while (query_playlist_item(s.source, position) && position.count == 0 &&
		       std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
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

	raw_terminal raw(terminal);
	if (terminal)
		printf("keys: space pause/play, n next, p previous, r restart, s stop, q quit\n");

	std::string ended_by;
	std::string title;
	int64_t duration = -1;
	size_t judged_items = 0, nexts_for = 0;
	auto last_line = std::chrono::steady_clock::now() - std::chrono::seconds(1);
	auto ended_since = std::chrono::steady_clock::time_point::max();

	auto report = [&](const verdicts &v) {
		for (auto &what : v.errors) {
			if (terminal)
				printf("\n");
			error_line(what);
		}
		for (auto &what : v.notes) {
			if (terminal)
				printf("\n");
			note_line(what);
		}
	};

	while (ended_by.empty()) {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));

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
		if (state == OBS_MEDIA_STATE_ENDED || state == OBS_MEDIA_STATE_ERROR)
			ended_since = std::min(ended_since, std::chrono::steady_clock::now());
		else
			ended_since = std::chrono::steady_clock::time_point::max();

		if (module_positions && query_playlist_item(s.source, position)) {
			uint64_t seen = os_gettime_ns();
			std::lock_guard<std::mutex> guard(s.mutex);
			if (position.index != s.polled_index) {
				s.polled_from = s.polled_index;
				s.polled_index = position.index;
				s.polled_change_ns = seen;
			}
		}

		/* The title once something of the item arrived: libVLC has read the media's tags by then. */
		size_t played;
		bool want_title;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			played = s.record.items.size();
			want_title = played && !s.record.items.back().title_final &&
				     (s.last_picture_ns >= s.record.items.back().started_ns ||
				      s.last_audio_ns >= s.record.items.back().started_ns);
		}
		if (want_title) {
			std::string tag = metadata(s.source, "title");
			std::lock_guard<std::mutex> guard(s.mutex);
			if (s.record.items.size() == played) {
				item_played &it = s.record.items.back();
				/* An item of a playlist file may be answered for with the file's own title. */
				bool list_title = it.in_list && tag == fs::path(it.list).filename().string();
				if (!tag.empty() && !list_title)
					it.title = tag;
				it.title_final = true;
			}
		}

		std::vector<media_event> events;
		double idle;
		bool last_entry = false, entry_known = false, list_opening = false, step_on = false;
		verdicts judged;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			judged = judge_items(s, judged_items, false, false);
			/* Event lines in order, each start once its title is read (or a second passed). */
			size_t n = 0;
			for (; n < s.pending_events.size(); n++) {
				const media_event &e = s.pending_events[n];
				if (e.name != "media_started" || e.played < 0)
					continue;
				const item_played &it = s.record.items[(size_t)e.played];
				bool settled = it.title_final || (size_t)e.played + 1 < s.record.items.size() ||
					       it.ended >= 0 || s.now() - it.started >= 1.0;
				if (!settled)
					break;
			}
			events.assign(s.pending_events.begin(), s.pending_events.begin() + (long)n);
			s.pending_events.erase(s.pending_events.begin(), s.pending_events.begin() + (long)n);
			for (auto &e : events)
				if (e.name == "media_started" && e.played >= 0) {
					const item_played &it = s.record.items[(size_t)e.played];
					e.name += "  " + item_place(s, it) + "  " + it.title;
				}
			idle =
			    std::chrono::duration<double>(std::chrono::steady_clock::now() - s.last_progress).count();
			if (!s.record.items.empty()) {
				const item_played &it = s.record.items.back();
				title = it.title;
				entry_known = it.index > 0;
				list_opening = it.playlist_file;
				const playlist_entry_guess *guess = it.in_list ? entry_for_path(s, it.list) : nullptr;
				last_entry =
				    it.index == (module_positions && position.count ? position.count : s.count()) &&
				    (!it.in_list || (guess && (size_t)it.in_list >= guess->sub_items.size()));
			}
			if (start_by_next && s.start_at && played > nexts_for && !s.record.items.empty() &&
			    s.record.items.back().index < s.start_at) {
				nexts_for = played;
				step_on = true;
			}
		}
		/* Outside the lock: the host raises "media_next" before this returns. */
		if (step_on)
			obs_source_media_next(s.source);
		report(judged);

		for (auto &e : events) {
			if (terminal)
				continue;
			printf("%8.3f s  %s\n", e.at, e.name.c_str());
			fflush(stdout);
		}

		if (terminal && std::chrono::steady_clock::now() - last_line > std::chrono::milliseconds(200)) {
			last_line = std::chrono::steady_clock::now();
			std::string line =
			    progress_line(s.shown_index, (int)s.entries.size(), title, s.media_time, duration, state);
			printf("\r%s  frames %llu\033[K", line.c_str(), (unsigned long long)s.frames.load());
			fflush(stdout);
		}

		/* The end of the playlist: the source ended at its last entry and nothing follows. The
		 * module moves on from a failed item by itself, so an end elsewhere is only a pause
		 * between items; where the place is unknown, a longer wait tells. */
		double ended_for =
		    ended_since == std::chrono::steady_clock::time_point::max() ? -1 : seconds_since(ended_since);
		double end_wait = !o.loop && !list_opening ? (last_entry ? 0.3 : entry_known ? -1 : 2.0) : -1;

		if (interrupted_by)
			ended_by = "signal";
		else if (end_wait >= 0 && ended_for >= end_wait)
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
	if (ended_by == "idle") {
		std::string text = "nothing reached the host for " + std::to_string((int)o.idle_seconds) +
				   " s (the source is " + media_state_name(s.state) + "); ending";
		/* Paused (play-and-pause) or stopped by a key: waiting is what the source was asked for. */
		if (s.state == OBS_MEDIA_STATE_PAUSED || s.state == OBS_MEDIA_STATE_STOPPED)
			note_line(text);
		else
			error_line(text);
	}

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

	verdicts last;
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		last = judge_items(s, judged_items, true, ended_by == "playlist_end");
	}
	report(last);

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
	std::vector<std::vector<double>> arrivals;
	attribute_deliveries(r.items, s.pictures, s.format_names, s.audio_ns,
			     s.clock_offset == INT64_MAX ? 0 : s.clock_offset, arrivals);
	finish_gaps(r, arrivals);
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
		if (options.start_at > (int)s.entries.size()) {
			error_line("--start-at " + std::to_string(options.start_at) + ": the playlist has " +
				   std::to_string(s.entries.size()) + " entries");
			return EXIT_USAGE;
		}
	}

	int status = EXIT_NOTHING_PLAYED;
	bool ran = false;
	obs_module_t *module = nullptr;
	std::string module_path;
	struct sigaction action = {};
	int saved_stderr = -1;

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

	if (!options.list_types && !getenv("CORVALE_PLAY_VERBOSE")) {
		std::string path = (fs::path(options.output) / "libvlc-stderr.log").string();
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		saved_stderr = fd >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
		FILE *user = saved_stderr >= 0 ? fdopen(saved_stderr, "w") : nullptr;
		if (user && dup2(fd, STDERR_FILENO) >= 0) {
			user_stderr = user;
			s.libvlc_log = path;
		} else if (user) {
			fclose(user);
			saved_stderr = -1;
		}
		if (fd >= 0)
			close(fd);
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
	if (user_stderr != stderr) {
		fflush(stderr);
		dup2(saved_stderr, STDERR_FILENO);
		fclose(user_stderr);
		user_stderr = stderr;
	}
	return status;
}
