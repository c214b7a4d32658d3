// SPDX-License-Identifier: GPL-2.0-or-later
/* Commands as users and scripts give them, in the middle of an item and in its last 0.6 s, on
 * plain lists and on playlist files, through the real host and libVLC (issue #29). Each clip's
 * pictures say which clip and which picture they are, so the items that start are read from what
 * the module hands to the host; meanwhile the state and the position the host reads are polled
 * about every millisecond. Where libVLC's own list player behaves as users expect, the same script
 * drives it at the same time and the two orders of items are compared. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <util/platform.h>

#include "item_clips.h"
#include "test_host.h"
#include "libvlc/libvlc_binding.h"

namespace {

/* What the module handed to the host: this test program stands in front of the host's
 * obs_source_output_video, which the module (linked in) calls. */
PictureLog handed;

} // namespace

extern "C" void obs_source_output_video(obs_source_t *source, const struct obs_source_frame *frame)
{
	using output_fn = void (*)(obs_source_t *, const struct obs_source_frame *);
	static const auto host = reinterpret_cast<output_fn>(dlsym(RTLD_NEXT, "obs_source_output_video"));
	if (frame && frame->data[0])
		handed.add(frame->data[0][0]);
	host(source, frame);
}

namespace {

constexpr double clip_seconds = 2.0;
constexpr int clip_fps = 10;
constexpr int last_picture = (int)(clip_seconds * clip_fps) - 1;
/* Mid-item: well before the last 1.2 s in which the fault showed. Late: in the last 0.6 s. */
constexpr int64_t mid_ms = 300;
constexpr int64_t late_ms = (int64_t)(clip_seconds * 1000) - 600;

enum class Shape { plain, pair, m3u, pls, xspf, nested };
enum class Cmd { next, previous, restart, play_item, stop_play, stop, play, shuffle };

const char *cmd_name(Cmd c)
{
	static const char *const names[] = {"next",      "previous", "restart", "play_playlist_item",
					    "stop+play", "stop",     "play",    "shuffle_playlist"};
	return names[(int)c];
}

/* The playlist of a shape, made of the clips 0..4 (playlist files in a folder of the test's).
 *   plain: 0, 1, 2            pair: 0, 1
 *   m3u, pls, xspf: 0, [1, 2], 3
 *   nested: 0, [1, [2, 3]], 4 (an m3u naming a clip and another m3u) */
std::vector<std::string> playlist_of(Shape shape)
{
	std::vector<std::string> c;
	for (int i = 0; i < 5; i++)
		c.push_back(item_clip(i, clip_seconds));
	const std::string dir = scratch_dir("moves");
	auto write = [&](const std::string &name, const std::string &text) {
		const std::string path = dir + "/" + name;
		std::ofstream(path) << text;
		return path;
	};
	switch (shape) {
	case Shape::plain:
		return {c[0], c[1], c[2]};
	case Shape::pair:
		return {c[0], c[1]};
	case Shape::m3u:
		return {c[0], write("inner.m3u", "#EXTM3U\n" + c[1] + "\n" + c[2] + "\n"), c[3]};
	case Shape::pls:
		return {c[0],
			write("inner.pls",
			      "[playlist]\nFile1=" + c[1] + "\nFile2=" + c[2] + "\nNumberOfEntries=2\nVersion=2\n"),
			c[3]};
	case Shape::xspf:
		return {c[0],
			write("inner.xspf", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
					    "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
					    "<track><location>file://" +
						c[1] + "</location></track>\n<track><location>file://" + c[2] +
						"</location></track>\n</trackList></playlist>\n"),
			c[3]};
	case Shape::nested: {
		const std::string inner = write("inner.m3u", c[2] + "\n" + c[3] + "\n");
		return {c[0], write("outer.m3u", c[1] + "\n" + inner + "\n"), c[4]};
	}
	}
	return {};
}

/* The playlist entry (its position, as get_playlist_item reads it) that an item plays under. */
long entry_of(Shape shape, int item)
{
	switch (shape) {
	case Shape::plain:
	case Shape::pair:
		return item;
	case Shape::m3u:
	case Shape::pls:
	case Shape::xspf:
		return item == 0 ? 0 : item <= 2 ? 1 : 2;
	case Shape::nested:
		return item == 0 ? 0 : item <= 3 ? 1 : 2;
	}
	return -1;
}

/* A command given once start `on_start` (0: the first item that started) is at the case's
 * moment; `play` is given once the list is stopped or played out instead. `cuts`: the command
 * leaves the item (false for the ones the module refuses). */
struct Step {
	size_t on_start;
	Cmd cmd;
	int arg = 0;
	bool cuts = true;
};

struct MoveCase {
	const char *name;
	Shape shape;
	bool loop;
	bool late;
	std::vector<Step> steps;
	/* The items that start, in order, from the list's first start. */
	std::vector<int> items;
	/* libVLC's list player plays the same items for the same script. */
	bool beside_list_player;
	/* Positions in play order: a shuffle draws a new one, its first entry the item it plays. */
	bool shuffles = false;
};

void PrintTo(const MoveCase &c, std::ostream *os)
{
	*os << c.name;
}

/* What the script drives: the module's source or libVLC's list player. */
struct Target {
	virtual ~Target() = default;
	virtual PictureLog &pictures() = 0;
	virtual int64_t media_time() = 0;
	/* Stopped or played out, as the target reports. */
	virtual bool at_rest() = 0;
	virtual bool played_out() = 0;
	virtual void command(Cmd cmd, int arg) = 0;
};

/* The state and position the host reads, polled about every millisecond, each change once. */
class Readings {
      public:
	/* One value from the first poll that read it to the last (each time taken before the read). */
	struct Reading {
		uint64_t at_ns, last_ns;
		obs_media_state state;
		long long index;
	};
	explicit Readings(obs_source_t *source)
	    : thread_([this, source] {
		      while (!done_) {
			      const uint64_t at = os_gettime_ns();
			      const obs_media_state state = obs_source_media_get_state(source);
			      const long long index = playlist_item(source).index;
			      const int64_t time = obs_source_media_get_time(source);
			      std::unique_lock<std::mutex> lock(mutex_);
			      times_.push_back({at, time, state});
			      if (seen_.empty() || seen_.back().state != state || seen_.back().index != index)
				      seen_.push_back({at, at, state, index});
			      else
				      seen_.back().last_ns = at;
			      wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return done_.load(); });
		      }
	      })
	{
	}
	~Readings() { stop(); }
	std::vector<Reading> stop()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			done_ = true;
		}
		wake_.notify_all();
		if (thread_.joinable())
			thread_.join();
		std::lock_guard<std::mutex> lock(mutex_);
		return seen_;
	}
	/* Every poll's play time, with the state read just before it. */
	struct Time {
		uint64_t at_ns;
		int64_t ms;
		obs_media_state state;
	};
	std::vector<Time> times()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return times_;
	}

      private:
	std::vector<Time> times_;
	std::atomic<bool> done_{false};
	std::mutex mutex_;
	std::condition_variable wake_;
	std::vector<Reading> seen_;
	std::thread thread_;
};

const char *state_name(obs_media_state s)
{
	static const char *const text[] = {"none",   "playing", "opening", "buffering",
					   "paused", "stopped", "ended",   "error"};
	return (unsigned)s < 8 ? text[s] : "?";
}

std::string describe(const std::vector<Readings::Reading> &readings, uint64_t from_ns, uint64_t to_ns)
{
	std::string out;
	for (const auto &r : readings)
		if (r.last_ns >= from_ns && r.at_ns <= to_ns)
			out += std::string(out.empty() ? "" : ", ") +
			       std::to_string(((int64_t)r.at_ns - (int64_t)from_ns) / 1'000'000) + " ms " +
			       state_name(r.state) + " #" + std::to_string(r.index);
	return out;
}

/* The source's "media_started" / "media_ended" signals. */
struct Signals {
	obs_source_t *source;
	std::atomic<int> started{0}, ended{0};
	explicit Signals(obs_source_t *s) : source(s)
	{
		signal_handler_t *sh = obs_source_get_signal_handler(source);
		signal_handler_connect(sh, "media_started", on_started, this);
		signal_handler_connect(sh, "media_ended", on_ended, this);
	}
	~Signals()
	{
		signal_handler_t *sh = obs_source_get_signal_handler(source);
		signal_handler_disconnect(sh, "media_started", on_started, this);
		signal_handler_disconnect(sh, "media_ended", on_ended, this);
	}
	static void on_started(void *data, calldata_t *) { static_cast<Signals *>(data)->started++; }
	static void on_ended(void *data, calldata_t *) { static_cast<Signals *>(data)->ended++; }
};

struct ModuleTarget : Target {
	obs_source_t *source;
	explicit ModuleTarget(obs_source_t *s) : source(s) {}
	PictureLog &pictures() override { return handed; }
	int64_t media_time() override { return obs_source_media_get_time(source); }
	bool at_rest() override
	{
		const obs_media_state s = obs_source_media_get_state(source);
		return s == OBS_MEDIA_STATE_STOPPED || s == OBS_MEDIA_STATE_ENDED;
	}
	bool played_out() override { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; }
	void command(Cmd cmd, int arg) override
	{
		switch (cmd) {
		case Cmd::next:
			obs_source_media_next(source);
			break;
		case Cmd::previous:
			obs_source_media_previous(source);
			break;
		case Cmd::restart:
			obs_source_media_restart(source);
			break;
		case Cmd::play_item:
			play_playlist_item(source, arg);
			break;
		case Cmd::stop_play:
			obs_source_media_stop(source);
			stopped_read = obs_source_media_get_state(source);
			obs_source_media_play_pause(source, false);
			break;
		case Cmd::stop:
			obs_source_media_stop(source);
			stopped_read = obs_source_media_get_state(source);
			break;
		case Cmd::play:
			obs_source_media_play_pause(source, false);
			break;
		case Cmd::shuffle: {
			calldata_t cd;
			calldata_init(&cd);
			proc_handler_call(obs_source_get_proc_handler(source), "shuffle_playlist", &cd);
			calldata_free(&cd);
			break;
		}
		}
	}
	/* The state read right after the last stop returned. */
	obs_media_state stopped_read = OBS_MEDIA_STATE_NONE;
};

struct ListPlayerTarget : Target {
	ListPlayer player;
	ListPlayerTarget(const std::vector<std::string> &entries, bool loop) : player(libvlc_instance, entries, loop) {}
	PictureLog &pictures() override { return player.pictures; }
	int64_t media_time() override { return libvlc_media_player_get_time(player.player()); }
	bool at_rest() override
	{
		const libvlc_state_t s = libvlc_media_list_player_get_state(player.list_player());
		return s == libvlc_Stopped || s == libvlc_Ended;
	}
	bool played_out() override { return player.played_out(); }
	void command(Cmd cmd, int arg) override
	{
		player.command([&](libvlc_media_list_player_t *mlp) { command(mlp, cmd, arg); });
	}
	static void command(libvlc_media_list_player_t *mlp, Cmd cmd, int arg)
	{
		switch (cmd) {
		case Cmd::next:
			libvlc_media_list_player_next(mlp);
			break;
		case Cmd::previous:
			libvlc_media_list_player_previous(mlp);
			break;
		case Cmd::restart:
			libvlc_media_list_player_play_item_at_index(mlp, 0);
			break;
		case Cmd::play_item:
			libvlc_media_list_player_play_item_at_index(mlp, arg);
			break;
		case Cmd::stop_play:
			libvlc_media_list_player_stop(mlp);
			libvlc_media_list_player_play(mlp);
			break;
		case Cmd::stop:
			libvlc_media_list_player_stop(mlp);
			break;
		case Cmd::play:
			libvlc_media_list_player_play(mlp);
			break;
		case Cmd::shuffle: /* none of its own: the module's plays the new order's first as next would */
			libvlc_media_list_player_next(mlp);
			break;
		}
	}
};

/* When each step was given, and which start it left. */
struct Given {
	Step step;
	size_t left = 0;
	uint64_t called_ns = 0, returned_ns = 0;
	int64_t time_at_call = 0;
	bool on_time = true;
};

/* Runs the script on a target until the list played out (loop off) or the case's items started
 * (loop on); the waits are for pictures and readings, their bounds only timeouts. */
std::vector<Given> run_script(Target &t, const MoveCase &c)
{
	std::vector<Given> given;
	const int from_picture = c.late ? (int)(late_ms * clip_fps / 1000) : (int)(mid_ms * clip_fps / 1000);
	const int64_t from_ms = c.late ? late_ms : mid_ms;
	for (const Step &step : c.steps) {
		Given g{step};
		if (step.cmd == Cmd::play) {
			g.on_time = wait_until([&] { return t.at_rest(); }, 30);
			/* Ten of the host's frames, over which the readings see the position stay where it
			 * is while nothing plays. */
			const uint64_t rest_frame = obs_get_video_frame_time();
			wait_until(
			    [&] { return obs_get_video_frame_time() >= rest_frame + 10 * obs_get_frame_interval_ns(); },
			    10);
		} else {
			g.on_time = wait_until([&] { return t.pictures().at(step.on_start, from_picture); }, 30) &&
				    wait_until([&] { return t.media_time() >= from_ms; }, 5);
		}
		g.left = t.pictures().count() - 1;
		g.time_at_call = t.media_time();
		g.called_ns = os_gettime_ns();
		t.command(step.cmd, step.arg);
		g.returned_ns = os_gettime_ns();
		given.push_back(g);
	}
	if (c.loop)
		wait_until([&] { return t.pictures().count() >= c.items.size(); }, 40);
	else
		wait_until([&] { return t.pictures().count() >= c.items.size() && t.played_out(); }, 20);
	return given;
}

/* What a case's run left for the checks. */
struct Played {
	std::vector<std::string> entries;
	std::vector<Given> given;
	std::vector<PictureLog::Start> starts;
	std::vector<int> items, list_player_items;
	std::vector<SoundRun> heard, mixed;
	std::vector<Readings::Reading> seen;
	std::vector<Readings::Time> times;
	size_t started_signals = 0, ended_signals = 0;
	obs_media_state final_state = OBS_MEDIA_STATE_NONE;
	long long final_index = -2;
	obs_media_state stopped_read = OBS_MEDIA_STATE_NONE;
};

/* Plays the case through the module (and, when asked, through libVLC's list player at the same
 * time) and records what the checks need. */
void play_case(const MoveCase &c, bool beside_list_player, Played &out)
{
	handed.clear();
	TestHost host(real_in_process(30));
	ASSERT_TRUE(host.type_registered());
	out.entries = playlist_of(c.shape);
	for (const std::string &e : out.entries)
		ASSERT_FALSE(e.empty());

	OBSDataAutoRelease settings = settings_for(out.entries, c.loop, false, "always_play");
	OBSSourceAutoRelease source = host.create_source(settings);
	Signals signals(source);
	Readings readings(source);
	AudioTap sound(source);
	MixTap mix;
	ModuleTarget module(source);
	if (beside_list_player) {
		ASSERT_TRUE(ensure_libvlc_instance());
	}
	obs_set_output_source(0, source);

	std::thread beside;
	if (beside_list_player) {
		beside = std::thread([&] {
			ListPlayerTarget lp(out.entries, c.loop);
			libvlc_media_list_player_play(lp.player.list_player());
			run_script(lp, c);
			out.list_player_items = lp.pictures().items();
		});
	}
	out.given = run_script(module, c);
	out.starts = handed.starts();
	out.started_signals = (size_t)signals.started.load();
	out.ended_signals = (size_t)signals.ended.load();
	out.heard = sound_runs(sound.channel(0), 48000);
	/* The host's mix runs behind what it was handed: the last item's sound reaches it later. */
	wait_until([&] { return sound_runs(mix.samples(), 48000).size() >= out.starts.size(); }, 5);
	out.mixed = sound_runs(mix.samples(), 48000);
	out.seen = readings.stop();
	out.times = readings.times();
	out.final_state = obs_source_media_get_state(source);
	out.final_index = playlist_item(source).index;
	out.stopped_read = module.stopped_read;
	obs_set_output_source(0, nullptr);
	if (beside.joinable())
		beside.join();
	for (const auto &st : out.starts)
		out.items.push_back(st.item);
}

class RealMoves : public ::testing::TestWithParam<MoveCase> {};

/* The items that start, in order, beside libVLC's list player; the item a command leaves stops
 * there; the state and position read after each command; the host's signals. */
TEST_P(RealMoves, ItemsThatStartAndWhatTheHostReads)
{
	const MoveCase &c = GetParam();
	Played p;
	play_case(c, c.beside_list_player, p);
	if (HasFatalFailure())
		return;
	const std::vector<Given> &given = p.given;
	const std::vector<PictureLog::Start> &starts = p.starts;
	const std::vector<int> &items = p.items;
	const std::vector<Readings::Reading> &seen = p.seen;
	EXPECT_EQ(item_list(items), item_list(c.items)) << "the items that started, in order";
	if (c.beside_list_player) {
		EXPECT_EQ(item_list(items), item_list(p.list_player_items)) << "libVLC's list player, same script";
	}

	for (size_t step = 0; step < given.size(); step++) {
		const Given &g = given[step];
		SCOPED_TRACE(std::string(cmd_name(g.step.cmd)) + " on start " + std::to_string(g.step.on_start));
		EXPECT_TRUE(g.on_time) << "its moment never came";
		const size_t target = g.left + 1;
		/* Up to the first picture of the item it leads to, or the next command. */
		uint64_t until = target < starts.size() ? starts[target].first_ns : os_gettime_ns();
		if (step + 1 < given.size())
			until = std::min(until, given[step + 1].called_ns);
		const long want_index = g.step.cmd == Cmd::shuffle ? 0
					: target < c.items.size()  ? entry_of(c.shape, c.items[target])
								   : -1;
		std::vector<Readings::Reading> after;
		/* Values read after the call returned, up to the first picture of the item it leads to. */
		for (const auto &r : seen)
			if (r.last_ns >= g.returned_ns && r.at_ns <= until)
				after.push_back(r);
		const std::string shown = describe(seen, g.returned_ns, until);

		if (g.step.cuts && g.step.cmd != Cmd::play && g.left < starts.size()) {
			EXPECT_LT(starts[g.left].last_picture, last_picture)
			    << "the item it left played on to its last picture (" << item_list({starts[g.left].item})
			    << ")";
		}
		if (!g.step.cuts || after.empty())
			continue;
		const long long old_index = after.front().index;
		switch (g.step.cmd) {
		case Cmd::next:
		case Cmd::previous:
		case Cmd::shuffle:
		case Cmd::play_item: {
			bool reached = false;
			for (const auto &r : after) {
				EXPECT_EQ(r.state, OBS_MEDIA_STATE_PLAYING) << "a move within the list: " << shown;
				if (g.step.cmd == Cmd::play_item)
					EXPECT_EQ(r.index, g.step.arg)
					    << "the entry asked for, from the first reading on: " << shown;
				else if (reached)
					EXPECT_EQ(r.index, want_index) << "the position went back: " << shown;
				else
					EXPECT_TRUE(r.index == old_index || r.index == want_index)
					    << "a position neither left nor reached: " << shown;
				reached = reached || r.index == want_index;
			}
			break;
		}
		case Cmd::restart:
			for (const auto &r : after) {
				EXPECT_TRUE(r.state == OBS_MEDIA_STATE_OPENING || r.state == OBS_MEDIA_STATE_PLAYING)
				    << shown;
				EXPECT_EQ(r.index, 0) << "the first entry from the first reading on: " << shown;
			}
			break;
		case Cmd::stop:
		case Cmd::stop_play:
			EXPECT_EQ(p.stopped_read, OBS_MEDIA_STATE_STOPPED) << "read right after the stop";
			if (g.step.cmd == Cmd::stop) {
				for (const auto &r : after) {
					EXPECT_EQ(r.state, OBS_MEDIA_STATE_STOPPED) << shown;
					EXPECT_EQ(r.index, old_index) << "the position moved while stopped: " << shown;
				}
			}
			break;
		case Cmd::play: {
			/* From stopped or played out to opening and playing, never back; the position from
			 * where it was to the first entry. */
			bool started = false, reached = false;
			for (const auto &r : after) {
				const bool resting =
				    r.state == OBS_MEDIA_STATE_STOPPED || r.state == OBS_MEDIA_STATE_ENDED;
				EXPECT_TRUE(resting || r.state == OBS_MEDIA_STATE_OPENING ||
					    r.state == OBS_MEDIA_STATE_PLAYING)
				    << shown;
				EXPECT_FALSE(started && resting) << "back at rest after it started: " << shown;
				started = started || !resting;
				EXPECT_TRUE(r.index == old_index || r.index == want_index) << shown;
				EXPECT_FALSE(reached && r.index != want_index) << shown;
				reached = reached || r.index == want_index;
			}
			break;
		}
		}
	}

	/* The play time while playing: never beyond the item, and never back but to a new item's
	 * start. */
	{
		const int64_t duration = (int64_t)(clip_seconds * 1000);
		int64_t previous = -1, longest = 0;
		std::string back;
		for (const Readings::Time &t : p.times) {
			if (t.state != OBS_MEDIA_STATE_PLAYING)
				continue;
			longest = std::max(longest, t.ms);
			if (back.empty() && previous >= 0 && t.ms < previous && t.ms > 250)
				back = std::to_string(previous) + " to " + std::to_string(t.ms) + " ms";
			previous = t.ms;
		}
		EXPECT_LE(longest, duration + 40) << "beyond the item";
		EXPECT_EQ(back, "") << "the play time went back";
	}

	/* The host's signals: a start for each item (a playlist file's own opening may add one), and an
	 * end for each that played to its end. */
	const bool files = c.shape != Shape::plain && c.shape != Shape::pair;
	if (files) {
		EXPECT_GE(p.started_signals, starts.size()) << "media_started for each item";
	} else {
		EXPECT_EQ(p.started_signals, starts.size()) << "media_started, one per item";
	}
	size_t played_to_end = 0;
	for (const auto &s : starts)
		played_to_end += s.last_picture >= last_picture;
	if (c.loop) {
		EXPECT_EQ(p.ended_signals, 0u) << "a looping list never ends";
	} else {
		EXPECT_GE(p.ended_signals, played_to_end) << "media_ended for each item that played out";
		EXPECT_EQ(p.final_state, OBS_MEDIA_STATE_ENDED) << state_name(p.final_state);
		if (!c.items.empty() && !c.shuffles) {
			EXPECT_EQ(p.final_index, entry_of(c.shape, c.items.back()));
		}
		if (c.shuffles) {
			EXPECT_EQ(p.final_index, (long long)p.entries.size() - 1) << "the new order's last entry";
		}
	}
}

/* The table. Items 0..4 as in playlist_of. */
const MoveCase move_cases[] = {
    /* Plain clips. */
    {"next_mid", Shape::plain, false, false, {{0, Cmd::next}}, {0, 1, 2}, true},
    {"next_late", Shape::plain, false, true, {{0, Cmd::next}}, {0, 1, 2}, true},
    {"previous_mid", Shape::plain, false, false, {{1, Cmd::previous}}, {0, 1, 0, 1, 2}, true},
    {"previous_late", Shape::plain, false, true, {{1, Cmd::previous}}, {0, 1, 0, 1, 2}, true},
    {"restart_mid", Shape::plain, false, false, {{1, Cmd::restart}}, {0, 1, 0, 1, 2}, true},
    {"restart_late", Shape::plain, false, true, {{1, Cmd::restart}}, {0, 1, 0, 1, 2}, true},
    {"play_item_mid", Shape::plain, false, false, {{0, Cmd::play_item, 2}}, {0, 2}, true},
    {"play_item_late", Shape::plain, false, true, {{0, Cmd::play_item, 2}}, {0, 2}, true},
    {"play_item_2_then_1_late",
     Shape::plain,
     false,
     true,
     {{0, Cmd::play_item, 2}, {1, Cmd::play_item, 1}},
     {0, 2, 1, 2},
     true},
    {"stop_play_mid", Shape::plain, false, false, {{1, Cmd::stop_play}}, {0, 1, 0, 1, 2}, true},
    {"stop_play_late", Shape::plain, false, true, {{1, Cmd::stop_play}}, {0, 1, 0, 1, 2}, true},
    {"stop_then_play_late", Shape::plain, false, true, {{1, Cmd::stop}, {1, Cmd::play}}, {0, 1, 0, 1, 2}, true},
    /* A stop soon after a move: nothing of the move shows after the stop. */
    {"next_then_stop_mid",
     Shape::plain,
     false,
     false,
     {{0, Cmd::next}, {1, Cmd::stop}, {1, Cmd::play}},
     {0, 1, 0, 1, 2},
     true},
    /* libVLC's list player plays its last item again here. */
    {"play_after_ended", Shape::plain, false, false, {{2, Cmd::play}}, {0, 1, 2, 0, 1, 2}, false},
    {"shuffle_mid", Shape::pair, false, false, {{0, Cmd::shuffle}}, {0, 1, 0}, false, true},
    {"shuffle_late", Shape::pair, false, true, {{0, Cmd::shuffle}}, {0, 1, 0}, false, true},
    /* Refused: nothing changes (libVLC's list player plays the whole list again, or ends it). */
    {"next_at_last_refused_late", Shape::plain, false, true, {{2, Cmd::next, 0, false}}, {0, 1, 2}, false},
    {"play_item_out_of_range_late", Shape::plain, false, true, {{0, Cmd::play_item, 3, false}}, {0, 1, 2}, false},
    {"loop_next_at_last_late", Shape::plain, true, true, {{2, Cmd::next}}, {0, 1, 2, 0}, true},

    /* A playlist file's items play once per opening: a looping list's second pass as its first.
     * libVLC's list player plays them again on each opening, as the module did. */
    {"m3u_loop_two_passes_mid",
     Shape::m3u,
     true,
     false,
     {{0, Cmd::next}, {1, Cmd::next}, {2, Cmd::next}, {3, Cmd::next}, {4, Cmd::next}, {5, Cmd::next}, {6, Cmd::next}},
     {0, 1, 2, 3, 0, 1, 2, 3},
     false},
    {"m3u_loop_two_passes_late",
     Shape::m3u,
     true,
     true,
     {{0, Cmd::next}, {1, Cmd::next}, {2, Cmd::next}, {3, Cmd::next}, {4, Cmd::next}, {5, Cmd::next}, {6, Cmd::next}},
     {0, 1, 2, 3, 0, 1, 2, 3},
     false},
    {"pls_loop_two_passes_mid",
     Shape::pls,
     true,
     false,
     {{0, Cmd::next}, {1, Cmd::next}, {2, Cmd::next}, {3, Cmd::next}, {4, Cmd::next}, {5, Cmd::next}, {6, Cmd::next}},
     {0, 1, 2, 3, 0, 1, 2, 3},
     false},
    {"xspf_loop_two_passes_mid",
     Shape::xspf,
     true,
     false,
     {{0, Cmd::next}, {1, Cmd::next}, {2, Cmd::next}, {3, Cmd::next}, {4, Cmd::next}, {5, Cmd::next}, {6, Cmd::next}},
     {0, 1, 2, 3, 0, 1, 2, 3},
     false},
    /* Previous from the entry after a file: the file's last item. */
    {"m3u_previous_after_the_file_mid", Shape::m3u, false, false, {{3, Cmd::previous}}, {0, 1, 2, 3, 2, 3}, true},
    {"m3u_previous_after_the_file_late", Shape::m3u, false, true, {{3, Cmd::previous}}, {0, 1, 2, 3, 2, 3}, true},
    {"pls_previous_after_the_file_late", Shape::pls, false, true, {{3, Cmd::previous}}, {0, 1, 2, 3, 2, 3}, true},
    {"xspf_previous_after_the_file_late", Shape::xspf, false, true, {{3, Cmd::previous}}, {0, 1, 2, 3, 2, 3}, true},
    /* From a file's first item: the entry before (libVLC's list player plays the item again). */
    {"m3u_previous_from_its_first_late", Shape::m3u, false, true, {{1, Cmd::previous}}, {0, 1, 0, 1, 2, 3}, false},
    {"m3u_stop_play_inside_late", Shape::m3u, false, true, {{1, Cmd::stop_play}}, {0, 1, 0, 1, 2, 3}, false},
    {"m3u_play_item_of_the_file_again_late",
     Shape::m3u,
     false,
     true,
     {{2, Cmd::play_item, 1}},
     {0, 1, 2, 1, 2, 3},
     false},
    {"m3u_restart_inside_late", Shape::m3u, false, true, {{2, Cmd::restart}}, {0, 1, 2, 0, 1, 2, 3}, false},
    {"m3u_next_out_of_the_file_late", Shape::m3u, false, true, {{2, Cmd::next}}, {0, 1, 2, 3}, true},
    {"pls_stop_play_inside_late", Shape::pls, false, true, {{2, Cmd::stop_play}}, {0, 1, 2, 0, 1, 2, 3}, false},
    {"xspf_play_item_of_the_file_again_late",
     Shape::xspf,
     false,
     true,
     {{1, Cmd::play_item, 1}},
     {0, 1, 1, 2, 3},
     false},

    /* An m3u inside an m3u. */
    {"nested_loop_two_passes_mid",
     Shape::nested,
     true,
     false,
     {{0, Cmd::next},
      {1, Cmd::next},
      {2, Cmd::next},
      {3, Cmd::next},
      {4, Cmd::next},
      {5, Cmd::next},
      {6, Cmd::next},
      {7, Cmd::next},
      {8, Cmd::next}},
     {0, 1, 2, 3, 4, 0, 1, 2, 3, 4},
     false},
    {"nested_play_item_of_the_file_again_mid",
     Shape::nested,
     false,
     false,
     {{3, Cmd::play_item, 1}},
     {0, 1, 2, 3, 1, 2, 3, 4},
     false},
    {"nested_stop_play_inside_the_inner_mid",
     Shape::nested,
     false,
     false,
     {{2, Cmd::stop_play}},
     {0, 1, 2, 0, 1, 2, 3, 4},
     false},
    /* Inside the inner file, previous goes to the item before in play order. */
    {"nested_previous_from_the_inner_first_late",
     Shape::nested,
     false,
     true,
     {{2, Cmd::previous}},
     {0, 1, 2, 1, 2, 3, 4},
     false},
    {"nested_previous_after_the_files_late",
     Shape::nested,
     false,
     true,
     {{4, Cmd::previous}},
     {0, 1, 2, 3, 4, 3, 4},
     true},
    {"nested_previous_from_the_outer_first_late",
     Shape::nested,
     false,
     true,
     {{1, Cmd::previous}},
     {0, 1, 0, 1, 2, 3, 4},
     false},
};

INSTANTIATE_TEST_SUITE_P(Table, RealMoves, ::testing::ValuesIn(move_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* The runs of sound heard, "item:ms" each. */
std::string heard_list(const std::vector<SoundRun> &heard)
{
	std::string out;
	for (const SoundRun &r : heard)
		out += (out.empty() ? "" : " ") + std::to_string(r.item) + ":" + std::to_string((int)r.ms);
	return out;
}

/* The sound of the item a command leaves: the host's mix sends on as much of it as had played
 * when the command came, not the rest of it (libVLC hands sound over ahead of time, and the host
 * holds what it was handed; the module must not let that reach past the move). Heard by the
 * items' tones in the host's mix. */
class RealMovesSound : public ::testing::TestWithParam<MoveCase> {};

TEST_P(RealMovesSound, TheLeftItemsSoundEndsWhereTheMoveCutIt)
{
	const MoveCase &c = GetParam();
	Played p;
	play_case(c, false, p);
	if (HasFatalFailure())
		return;
	std::vector<int> heard_items;
	for (size_t i = 0; i < p.mixed.size() && i < p.items.size(); i++)
		heard_items.push_back(p.mixed[i].item);
	auto runs = [](const std::vector<SoundRun> &heard) {
		std::string text;
		for (const SoundRun &r : heard)
			text += std::to_string(r.item) + ":" + std::to_string((int)r.ms) + "ms ";
		return text;
	};
	ASSERT_EQ(item_list(heard_items), item_list(p.items))
	    << "the items heard in the host's mix, as seen (mixed " << runs(p.mixed) << "; handed over "
	    << runs(p.heard) << ")";
	for (const Given &g : p.given) {
		SCOPED_TRACE(std::string(cmd_name(g.step.cmd)) + " on start " + std::to_string(g.step.on_start));
		if (g.step.cmd == Cmd::play || g.left >= p.mixed.size())
			continue;
		EXPECT_LT(p.mixed[g.left].ms, (double)g.time_at_call + 300)
		    << "the left item's sound played on after the command (" << g.time_at_call
		    << " ms of it had played); mixed (item:ms): " << heard_list(p.mixed);
	}
}

const MoveCase sound_cases[] = {
    {"next_mid", Shape::plain, false, false, {{0, Cmd::next}}, {0, 1, 2}, false},
    {"next_late", Shape::plain, false, true, {{0, Cmd::next}}, {0, 1, 2}, false},
    {"restart_mid", Shape::plain, false, false, {{1, Cmd::restart}}, {0, 1, 0, 1, 2}, false},
    {"restart_late", Shape::plain, false, true, {{1, Cmd::restart}}, {0, 1, 0, 1, 2}, false},
    {"play_item_mid", Shape::plain, false, false, {{0, Cmd::play_item, 2}}, {0, 2}, false},
    {"play_item_late", Shape::plain, false, true, {{0, Cmd::play_item, 2}}, {0, 2}, false},
    {"stop_late", Shape::plain, false, true, {{1, Cmd::stop}, {1, Cmd::play}}, {0, 1, 0, 1, 2}, false},
    {"m3u_previous_late", Shape::m3u, false, true, {{3, Cmd::previous}}, {0, 1, 2, 3, 2, 3}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, RealMovesSound, ::testing::ValuesIn(sound_cases),
			 [](const auto &info) { return std::string(info.param.name); });

/* The play time through a pause: it holds still while paused, goes on from there after the
 * resume, never runs backwards while the item plays and never beyond the item. */
class RealTime : public ::testing::TestWithParam<bool> {};

TEST_P(RealTime, HoldsStillWhilePausedAndGoesOnFromThere)
{
	const bool late = GetParam();
	handed.clear();
	TestHost host(real_in_process(30));
	const std::string clip = item_clip(0, clip_seconds);
	ASSERT_FALSE(clip.empty());
	OBSDataAutoRelease settings = settings_for({clip}, false, false, "always_play");
	OBSSourceAutoRelease source = host.create_source(settings);

	struct Time {
		uint64_t at_ns;
		int64_t ms;
		obs_media_state state;
	};
	std::mutex mutex;
	std::condition_variable stopped;
	std::vector<Time> times;
	bool done = false;
	std::thread poll;
	/* Joined however the test leaves. */
	struct Join {
		std::mutex &mutex;
		std::condition_variable &stopped;
		bool &done;
		std::thread &thread;
		void stop()
		{
			{
				std::lock_guard<std::mutex> lock(mutex);
				done = true;
			}
			stopped.notify_all();
			if (thread.joinable())
				thread.join();
		}
		~Join() { stop(); }
	} join{mutex, stopped, done, poll};
	/* A reading about every millisecond; the wait between ends at once when the test is done. */
	poll = std::thread([&] {
		std::unique_lock<std::mutex> lock(mutex);
		while (!done) {
			lock.unlock();
			const uint64_t at = os_gettime_ns();
			const obs_media_state state = obs_source_media_get_state(source);
			const int64_t ms = obs_source_media_get_time(source);
			lock.lock();
			times.push_back({at, ms, state});
			stopped.wait_for(lock, std::chrono::milliseconds(1), [&] { return done; });
		}
	});
	obs_set_output_source(0, source);
	const int64_t at_ms = late ? late_ms : mid_ms;
	ASSERT_TRUE(wait_until([&] { return handed.count() == 1 && obs_source_media_get_time(source) >= at_ms; }, 20));
	const uint64_t paused_ns = os_gettime_ns();
	obs_source_media_play_pause(source, true);
	EXPECT_TRUE(wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_PAUSED; }, 5));
	/* Paused until the readings span 600 ms of it: long enough that a time running on, or a jump
	 * by the pause's length, shows. */
	wait_until(
	    [&] {
		    std::lock_guard<std::mutex> lock(mutex);
		    return !times.empty() && times.back().at_ns >= paused_ns + 600'000'000;
	    },
	    10);
	const uint64_t resumed_ns = os_gettime_ns();
	obs_source_media_play_pause(source, false);
	const bool ended = wait_until([&] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_ENDED; }, 20);
	join.stop();
	obs_set_output_source(0, nullptr);
	EXPECT_TRUE(ended);
	const int64_t duration = (int64_t)(clip_seconds * 1000);

	int64_t before_pause = -1, held = -1, first_after = -1;
	int64_t previous = -1;
	for (const Time &t : times) {
		if (t.state != OBS_MEDIA_STATE_PLAYING && t.state != OBS_MEDIA_STATE_PAUSED)
			continue;
		EXPECT_LE(t.ms, duration + 40) << "beyond the item";
		if (previous >= 0) {
			EXPECT_GE(t.ms, previous)
			    << "backwards, " << (int64_t)(t.at_ns - paused_ns) / 1'000'000 << " ms after the pause";
		}
		previous = t.ms;
		if (t.at_ns < paused_ns)
			before_pause = t.ms;
		else if (t.at_ns < resumed_ns && t.state == OBS_MEDIA_STATE_PAUSED) {
			if (held < 0)
				held = t.ms;
			EXPECT_EQ(t.ms, held) << "moved while paused";
		} else if (t.at_ns >= resumed_ns && first_after < 0)
			first_after = t.ms;
	}
	ASSERT_GE(before_pause, 0) << "never read before the pause";
	ASSERT_GE(held, 0) << "never read paused";
	EXPECT_GE(held, before_pause) << "went back at the pause";
	EXPECT_LT(held, before_pause + 300) << "ran on well past the pause";
	ASSERT_GE(first_after, 0);
	EXPECT_LT(first_after, held + 300) << "jumped ahead at the resume by about the pause's length";
}

INSTANTIATE_TEST_SUITE_P(Moments, RealTime, ::testing::Values(false, true),
			 [](const auto &info) { return std::string(info.param ? "late" : "mid"); });

} // namespace
