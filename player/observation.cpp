// SPDX-License-Identifier: GPL-2.0-or-later
/* Playback observation: what reaches the host from the source (pictures through an async
 * filter, sound through an audio capture, the media signals, the host's log), which item each
 * start is, and the verdict on each item once it is over. */
#include "observation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>

#include <obs.h>
#include <util/platform.h>

#include "outputs.h"
#include "playlist_position.h"

namespace fs = std::filesystem;

namespace {

const char *format_name(enum video_format format)
{
	const char *name = get_video_format_name(format);
	return name ? name : "unknown";
}

/* A line is the module's when its format text is the module's own: its blog calls, not the lines
 * libobs logs from calls the module makes (a stack walk cannot tell those apart reliably). */
bool logged_by_module(void *module_base, const char *format)
{
	Dl_info info;
	return module_base && dladdr(format, &info) && info.dli_fbase == module_base;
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
	p.pause_epoch = s->pause_epoch;
	/* Called while the host renders the frame that shows it. */
	p.drawn_ns = obs_get_video_frame_time();
	if (!s->pictures.empty())
		p.played_ns = s->pictures.back().played_ns + counted_interval(s->pictures.back(), p);
	p.format = (uint32_t)(known - s->format_names.begin());
	p.print = picture_print(frame->data[0], frame->linesize[0], frame->width, frame->height);
	p.width = frame->width;
	p.height = frame->height;
	s->pictures.push_back(p);
	s->last_picture_ns = delivered_ns(p, s->clock_offset);
	return frame;
}

/* Size of libVLC's log file so far, to find what it said about one item. */
long libvlc_log_size(const session &s)
{
	std::error_code ec;
	auto size = s.libvlc_log.empty() ? 0 : fs::file_size(s.libvlc_log, ec);
	return ec || s.libvlc_log.empty() ? -1 : (long)size;
}

/* Which entry, and which item of a playlist file, a start is: the module's word when it has the
 * procedure, else the prediction from the previous start and the keys. Under the mutex. */
void place_item(session &s, item_played &item, const playlist_position *module)
{
	const item_played *prev = s.record.items.empty() ? nullptr : &s.record.items.back();
	bool fresh = s.after_stop || !prev;
	/* The prediction walks the player's own look at the playlist. */
	int count = (int)s.entries.size();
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

} // namespace

/* The predicted entry for a path the module names, or null. */
const playlist_entry_guess *entry_for_path(const session &s, const std::string &path)
{
	for (auto &e : s.entries)
		if (e.path == path)
			return &e;
	return nullptr;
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

void log_handler(int level, const char *format, va_list args, void *)
{
	char text[4096];
	va_list copy;
	va_copy(copy, args);
	vsnprintf(text, sizeof(text), format, copy);
	va_end(copy);
	for (size_t n = strlen(text); n && (text[n - 1] == '\n' || text[n - 1] == '\r'); n--)
		text[n - 1] = 0;
	session *s = current;
	if (s && s->options.verbose)
		fprintf(user_stderr, "[host %d] %s\n", level, text);
	if (!s)
		return;
	bool mine = logged_by_module(s->module_base, format);
	std::lock_guard<std::mutex> guard(s->mutex);
	s->host_log.push_back({level, text});
	if (mine)
		s->record.module_log.push_back({level, text});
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
	bool told = started && query_playlist_item(s->source, position);
	bool from_module = told && position.index >= 0;
	if (told && position.count > 0)
		s->module_count = position.count;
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
		s->pause_epoch++;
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

const char *const media_signals[10] = {"media_started", "media_ended", "media_play",     "media_pause", "media_restart",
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

/* Judges the items that are over, in order: an item is over when the next one started, when it
 * ended, or at the end of the run; its deliveries are counted a moment later, since the host
 * takes pictures a little after the module gave them. At the end of the run (`run_over`) the
 * item still current is judged only when the playlist ended, not when a bound or the user cut it.
 * Under the mutex; returns the lines to report. */
std::vector<size_t> judge_items(session &s, size_t &judged, bool run_over, bool playlist_end)
{
	std::vector<size_t> out;
	auto &items = s.record.items;
	uint64_t now = os_gettime_ns();
	const uint64_t settle_ns = 200000000ull;
	auto over = [&](size_t k) {
		const item_played &item = items[k];
		if (run_over)
			return true;
		if (k + 1 < items.size())
			return now >= items[k + 1].started_ns + settle_ns;
		return item.ended >= 0 && seconds_since(s.start) >= item.ended + settle_ns / 1e9;
	};
	if (judged >= items.size() || !over(judged))
		return out;
	count_deliveries(items, s.pictures, s.audio_ns, s.clock_offset == INT64_MAX ? 0 : s.clock_offset);
	for (; judged < items.size() && over(judged); judged++) {
		item_played &item = items[judged];
		bool last = judged + 1 == items.size();
		bool nothing = !item.frames && !item.audio_blocks;
		if (item.left && nothing)
			item.skipped = true;
		/* Cut by a bound, a key or a signal while it opened: nothing to judge it by. */
		if (run_over && last && item.ended < 0 && !playlist_end && nothing && !item.skipped) {
			item.skipped = true;
			item.cut = true;
		}
		item.error = item_failure(item);
		if (!item.error.empty())
			item.libvlc_said = libvlc_said(s, item.log_from, last ? -1 : items[judged + 1].log_start);
		out.push_back(judged);
	}
	return out;
}

namespace {

bool has_tag(const item_played &item, const std::string &tag)
{
	for (auto &t : item.tags)
		if (t.first == tag)
			return true;
	return false;
}

/* In item_tags' order, whatever order they were read in. */
void add_tag(item_played &item, const std::string &tag, const std::string &value)
{
	auto rank = [](const std::string &name) {
		for (size_t i = 0; i < sizeof(item_tags) / sizeof(item_tags[0]); i++)
			if (name == item_tags[i])
				return i;
		return sizeof(item_tags) / sizeof(item_tags[0]);
	};
	auto at = item.tags.begin();
	while (at != item.tags.end() && rank(at->first) < rank(tag))
		at++;
	item.tags.insert(at, {tag, value});
}

} // namespace

void read_tags(session &s, int state, const playlist_position *position)
{
	const uint64_t again_ns = 1000000000ull;
	size_t count;
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		if (s.record.items.empty())
			return;
		const item_played &it = s.record.items.back();
		bool reached = s.last_picture_ns >= it.started_ns || s.last_audio_ns >= it.started_ns;
		if (!reached || it.playlist_file)
			return;
		/* Again while it plays, as long as the module is still on its entry: libVLC may read
		 * tags late, and the module may answer nothing right after an update. */
		bool again = it.ended < 0 && state == OBS_MEDIA_STATE_PLAYING &&
			     os_gettime_ns() >= it.tags_read_ns + again_ns &&
			     (!position || position->index == it.index - 1);
		if (it.title_final && !again)
			return;
		count = s.record.items.size();
	}
	std::vector<std::pair<std::string, std::string>> read;
	for (const char *tag : item_tags) {
		std::string value = metadata(s.source, tag);
		if (!value.empty())
			read.push_back({tag, value});
	}
	std::lock_guard<std::mutex> guard(s.mutex);
	/* Another item started meanwhile: the answers may be the next one's. */
	if (s.record.items.size() != count)
		return;
	item_played &it = s.record.items.back();
	for (auto &[tag, value] : read) {
		/* An item of a playlist file may be answered for with the file's own entry, whose title
		 * is the file's name. */
		if (tag == "title" && it.in_list && value == fs::path(it.list).filename().string())
			continue;
		/* What is set stays: a later answer may already be the next item's. */
		if (has_tag(it, tag))
			continue;
		add_tag(it, tag, value);
		if (tag == "title")
			it.title = value;
	}
	it.title_final = true;
	it.tags_read_ns = os_gettime_ns();
}

void note_duration(session &s, int state, int64_t duration_ms)
{
	if (state != OBS_MEDIA_STATE_PLAYING || duration_ms <= 0)
		return;
	std::lock_guard<std::mutex> guard(s.mutex);
	/* The first answer: a later one may already be the next item's, before its start came. */
	if (!s.record.items.empty() && !s.record.items.back().duration_ms)
		s.record.items.back().duration_ms = duration_ms;
}
