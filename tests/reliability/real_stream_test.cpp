// SPDX-License-Identifier: GPL-2.0-or-later
/* A live stream that drops, from the project's test radio on 127.0.0.1, with the real host and
 * libVLC: it comes back when it is the only item of a looping list, ends without loop, is tried at
 * growing intervals while it is down (measured at the server), and the state, the sound and the
 * now-playing file say what the host gets meanwhile. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "icy_radio.h"
#include "test_host.h"
#include "source/worker/recovery.h"

namespace fs = std::filesystem;

namespace {

std::string radio_mp3()
{
	return test_media("stream-radio.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 "
					      "-c:a libmp3lame -b:a 128k -ac 2");
}

IcyRadio::Options radio_options(uint16_t port = 0)
{
	IcyRadio::Options o;
	o.mp3 = radio_mp3();
	o.titles = {"Artist - Song 1", "Artist - Song 2"};
	o.blocks_per_title = 6; /* 3 s a song */
	o.port = port;
	return o;
}

std::string read_file(const fs::path &path)
{
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* A source of one radio, shown, with its now-playing file and the states it read in turn. */
struct Listener {
	OBSSourceAutoRelease source;
	fs::path now_playing;
	std::unique_ptr<AudioTap> sound;
	std::vector<obs_media_state> states;

	Listener(TestHost &host, const std::string &url, bool loop, const std::string &name)
	{
		now_playing = fs::path(scratch_dir(name)) / "now.txt";
		OBSDataAutoRelease settings = settings_for({url}, loop, false, "always_play");
		obs_data_set_string(settings, "now_playing_file", now_playing.string().c_str());
		source = host.create_source(settings);
		sound = std::make_unique<AudioTap>(source);
		obs_set_output_source(0, source);
	}
	~Listener() { obs_set_output_source(0, nullptr); }
	obs_media_state state()
	{
		const obs_media_state s = obs_source_media_get_state(source);
		if (states.empty() || states.back() != s)
			states.push_back(s);
		return s;
	}
	bool reaches(obs_media_state wanted, double seconds)
	{
		return wait_until([&] { return state() == wanted; }, seconds);
	}
	std::string text() { return fs::exists(now_playing) ? read_file(now_playing) : ""; }
};

bool seen(const std::vector<obs_media_state> &states, obs_media_state s)
{
	return std::find(states.begin(), states.end(), s) != states.end();
}

} // namespace

/* The radio is killed while it plays and started again on its port: with loop on the source plays
 * it again (never reading ERROR, its now-playing file empty while it is down); without loop it
 * ends. */
TEST(RealStream, ARadioKilledAndStartedAgain)
{
	for (bool loop : {true, false}) {
		SCOPED_TRACE(loop ? "loop" : "no loop");
		TestHost host;
		auto radio = std::make_unique<IcyRadio>(radio_options());
		ASSERT_TRUE(radio->running());
		const uint16_t port = radio->port();
		Listener l(host, radio->url(), loop, loop ? "stream-kill-loop" : "stream-kill");
		ASSERT_TRUE(l.reaches(OBS_MEDIA_STATE_PLAYING, 30));
		EXPECT_TRUE(seen(l.states, OBS_MEDIA_STATE_BUFFERING)) << "the cache filled before it played";
		EXPECT_GT(l.sound->blocks(), 0u) << "playing: its sound reached the host";
		ASSERT_TRUE(wait_until([&] { return !l.text().empty(); }, 20)) << "the now-playing file is written";

		radio.reset();
		if (!loop) {
			EXPECT_TRUE(l.reaches(OBS_MEDIA_STATE_ENDED, 30)) << "a stream that ends ends the list";
			EXPECT_TRUE(l.text().empty());
			continue;
		}
		ASSERT_TRUE(wait_until([&] { return l.state() != OBS_MEDIA_STATE_PLAYING; }, 30)) << "it dropped";
		EXPECT_TRUE(wait_until([&] { return l.text().empty(); }, 10)) << "nothing plays: the file says nothing";
		/* Two tries failed against the closed port before it is back. */
		EXPECT_TRUE(wait_until([&] { return host.log_matching("opening it again (try 2)").size() > 0; }, 30));
		EXPECT_NE(l.state(), OBS_MEDIA_STATE_ERROR);
		const size_t blocks_down = l.sound->blocks();

		radio = std::make_unique<IcyRadio>(radio_options(port));
		ASSERT_TRUE(radio->running()) << "the port is free again";
		EXPECT_TRUE(l.reaches(OBS_MEDIA_STATE_PLAYING, 30)) << "back";
		EXPECT_GT(l.sound->blocks(), blocks_down) << "its sound reaches the host again";
		EXPECT_TRUE(wait_until([&] { return !l.text().empty(); }, 20)) << "the now-playing file again";
		EXPECT_FALSE(seen(l.states, OBS_MEDIA_STATE_ERROR)) << "never ERROR while it comes back";
	}
}

/* A lone URL that answers 404, with loop on: tried again and again, the waits between the
 * connections at the server growing from the first, never two tries within a second. */
TEST(RealStream, ALone404IsTriedAtGrowingIntervals)
{
	IcyRadio::Options o = radio_options();
	o.status = 404;
	IcyRadio radio(o);
	ASSERT_TRUE(radio.running());
	TestHost host;
	Listener l(host, radio.url(), true, "stream-404");
	/* libVLC connects more than once for one opening (its HTTP access and another access
	 * module each try the URL, within milliseconds): connections closer than this are one try. */
	constexpr double same_try_s = 0.5;
	auto tries = [&] {
		std::vector<double> starts;
		for (double t : radio.connections())
			if (starts.empty() || t - starts.back() > same_try_s)
				starts.push_back(t);
		return starts;
	};
	/* 1 s, 2 s and 4 s between the first four. */
	ASSERT_TRUE(wait_until([&] { return tries().size() >= 4; }, 40));
	const std::vector<double> at = tries();
	std::string figures;
	for (size_t i = 1; i < 4; i++) {
		const double interval = at[i] - at[i - 1];
		figures += std::to_string(interval) + " s ";
		const double wait = (double)(retry_first_wait_us << (i - 1)) / 1e6;
		EXPECT_GE(interval, wait * 0.95) << "try " << i;
		EXPECT_LT(interval, wait + 1.5) << "try " << i << " came late";
	}
	std::printf("connections %zu; intervals between tries: %s\n", radio.connections().size(), figures.c_str());
	EXPECT_NE(l.state(), OBS_MEDIA_STATE_PLAYING);
	EXPECT_EQ(l.sound->blocks(), 0u);
}

/* A radio that accepts and answers only later: within the opening limit it plays as PLAYING once
 * its sound flows (OPENING meanwhile, never ERROR); past it, without loop, the list reads ERROR and
 * the late answer reaches nothing of the host. */
TEST(RealStream, ARadioThatAnswersLate)
{
	{
		IcyRadio::Options o = radio_options();
		o.answer_after_seconds = 3;
		IcyRadio radio(o);
		TestHost host;
		Listener l(host, radio.url(), true, "stream-late");
		ASSERT_TRUE(l.reaches(OBS_MEDIA_STATE_PLAYING, 30));
		EXPECT_GT(l.sound->blocks(), 0u);
		EXPECT_FALSE(seen(l.states, OBS_MEDIA_STATE_ERROR));
	}
	{
		IcyRadio::Options o = radio_options();
		o.answer_after_seconds = (double)watch_limit_us / 1e6 + 2;
		IcyRadio radio(o);
		TestHost host;
		Listener l(host, radio.url(), false, "stream-too-late");
		ASSERT_TRUE(l.reaches(OBS_MEDIA_STATE_ERROR, 30)) << "given up at the opening limit";
		ASSERT_TRUE(wait_until([&] { return radio.answered() > 0; }, 30)) << "the server answered";
		/* The player let go of the connection at the limit: the answer went nowhere. */
		EXPECT_EQ(l.sound->blocks(), 0u) << "the late answer reached the host";
		EXPECT_EQ(l.state(), OBS_MEDIA_STATE_ERROR);
		EXPECT_TRUE(l.text().empty());
	}
}
