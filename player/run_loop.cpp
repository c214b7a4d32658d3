// SPDX-License-Identifier: GPL-2.0-or-later
/* The run's main loop: the keys, the looks at the source's state and position, the lines as items
 * start and end, the progress line, and the end of the run. */
#include "run_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <obs.h>
#include <util/platform.h>

#include "observation.h"
#include "outputs.h"
#include "progress.h"

namespace {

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

} // namespace

void look_at_now_playing(session &s, bool now)
{
	std::string text;
	if (!s.now_playing || !s.now_playing->look(text))
		return;
	double at = s.now();
	std::string line = "now playing " + json_quote(text);
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		s.record.now_playing.push_back({at, text});
		/* In turn with the event lines, which wait for their item's title. */
		if (!now) {
			media_event e{at, line};
			e.on_terminal = true;
			s.pending_events.push_back(e);
			return;
		}
	}
	printf("%8.3f s  %s\n", at, line.c_str());
	fflush(stdout);
}

std::string run_until_end(session &s, const run_setup &setup, playlist_position &position, size_t &judged_items)
{
	const player_options &o = s.options;
	const bool terminal = setup.terminal, module_positions = setup.module_positions,
		   start_by_next = setup.start_by_next;
	bool stdin_open = true;
	raw_terminal raw(terminal);
	if (terminal)
		printf("keys: space pause/play, n next, p previous, r restart, s stop, q quit\n");

	std::string ended_by;
	std::string title;
	int64_t duration = -1;
	size_t nexts_for = 0;
	auto last_line = std::chrono::steady_clock::now() - std::chrono::seconds(1);
	auto ended_since = std::chrono::steady_clock::time_point::max();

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
		note_duration(s, state, duration);
		if (state == OBS_MEDIA_STATE_ENDED || state == OBS_MEDIA_STATE_ERROR)
			ended_since = std::min(ended_since, std::chrono::steady_clock::now());
		else
			ended_since = std::chrono::steady_clock::time_point::max();

		if (module_positions && query_playlist_item(s.source, position)) {
			uint64_t seen = os_gettime_ns();
			if (position.count > 0)
				s.module_count = position.count;
			std::lock_guard<std::mutex> guard(s.mutex);
			if (position.index != s.polled_index) {
				s.polled_from = s.polled_index;
				s.polled_index = position.index;
				s.polled_change_ns = seen;
			}
		}

		/* The tags once something of the item arrived: libVLC has read the media's by then. */
		read_tags(s, state, module_positions ? &position : nullptr);
		look_at_now_playing(s, false);

		std::vector<media_event> events;
		double idle;
		bool last_entry = false, entry_known = false, list_opening = false, step_on = false;
		std::vector<report_entry> judged;
		size_t played;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			played = s.record.items.size();
			judged = verdict_lines(s, judge_items(s, judged_items, false, false));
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
		print_report(judged, terminal);

		for (auto &e : events) {
			if (terminal && !e.on_terminal)
				continue;
			/* On a terminal in place of the progress line, which the next redraw puts back. */
			printf("%s%8.3f s  %s\n", terminal ? "\r\033[K" : "", e.at, e.name.c_str());
			fflush(stdout);
		}

		if (terminal && std::chrono::steady_clock::now() - last_line > std::chrono::milliseconds(200)) {
			last_line = std::chrono::steady_clock::now();
			std::string line =
			    progress_line(s.shown_index, s.count(), title, s.media_time, duration, state);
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
	/* The now-playing texts still waiting behind an item's start: the run is over. */
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		for (auto &e : s.pending_events)
			if (e.on_terminal)
				printf("%8.3f s  %s\n", e.at, e.name.c_str());
		fflush(stdout);
	}
	if (ended_by == "idle") {
		std::string text = "nothing reached the host for " + std::to_string((int)o.idle_seconds) +
				   " s (the source is " + media_state_name(s.state) + "); ending";
		/* Paused (play-and-pause) or stopped by a key: waiting is what the source was asked for. */
		if (s.state == OBS_MEDIA_STATE_PAUSED || s.state == OBS_MEDIA_STATE_STOPPED)
			note_line(text);
		else
			error_line(text);
	}

	return ended_by;
}
