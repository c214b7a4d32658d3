// SPDX-License-Identifier: GPL-2.0-or-later
/* The summary: JSON that any reader takes, whatever the log lines and paths hold, and gaps
 * measured against the item's own frame period. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <obs.hpp>

#include "summary.h"

namespace {

// One case: the raw text and the whole JSON literal expected for it, the enclosing quotes
// included.
struct quoted {
	std::string text, json;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// quoted; without it a failing case would be listed as a dump of the struct's bytes. It prints the
// escaped side, which holds no raw control characters.
void PrintTo(const quoted &q, std::ostream *os)
{
	*os << q.json;
}

class Quote : public ::testing::TestWithParam<quoted> {};

TEST_P(Quote, EscapesWhatJsonForbidsAndKeepsUtf8)
{
	EXPECT_EQ(json_quote(GetParam().text), GetParam().json);
}

// The control-character cases give their length because a std::string built from a bare literal
// stops at the first NUL, which would cut "nul\0x" to three characters. Malformed UTF-8 yields one
// U+FFFD for each rejected byte, not one per sequence: the two bytes e2 82 give two, the encoded
// surrogate gives three.
INSTANTIATE_TEST_SUITE_P(
    PlayerSummary, Quote,
    ::testing::Values(quoted{"plain", "\"plain\""}, quoted{"say \"hi\"", "\"say \\\"hi\\\"\""},
		      quoted{"C:\\media\\a.mkv", "\"C:\\\\media\\\\a.mkv\""}, quoted{"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
		      quoted{std::string("bell\x07", 5), "\"bell\\u0007\""},
		      quoted{std::string("nul\0x", 5), "\"nul\\u0000x\""},
		      quoted{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac",
			     "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac\""},
		      /* a Latin-1 byte, a cut sequence, an overlong form, a surrogate */
		      quoted{"caf\xe9", "\"caf\\ufffd\""}, quoted{"\xe2\x82", "\"\\ufffd\\ufffd\""},
		      quoted{"\xc0\xaf", "\"\\ufffd\\ufffd\""}, quoted{"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}));

// Timestamps in nanoseconds from a period in milliseconds: 40 gives 1000000000, 1040000000,
// 1080000000 and so on. Each is computed from the start, not from its predecessor, so rounding
// does not add up over the count.
std::vector<uint64_t> frames_every(double ms, size_t count, uint64_t start = 1000000000)
{
	std::vector<uint64_t> ts;
	for (size_t i = 0; i < count; i++)
		ts.push_back(start + (uint64_t)(i * ms * 1e6));
	return ts;
}

TEST(PlayerSummary, SteadyFramesHaveNoGapAndTheirMedianIsThePeriod)
{
	std::vector<frame_gap> gaps;
	auto ts = frames_every(40, 50);
	/* jitter of a few ms either way is no gap */
	ts[20] += 6000000;
	// Each shifted picture alters the interval on both its sides, to 46 and 34 ms. That touches 4
	// of the 49 intervals, so the median stays 40, and 46 is well under two periods.
	ts[30] -= 6000000;
	EXPECT_NEAR(find_gaps(ts, {}, 5, gaps), 40.0, 0.01);
	EXPECT_TRUE(gaps.empty());
}

TEST(PlayerSummary, OneMissingPictureIsNoGapTwoAreOne)
{
	/* An interval up to two periods is one frame late at most; beyond that a picture is
	 * missing for longer than a frame period. */
	struct row {
		// Interval between pictures 14 and 15; the others stay at 40 ms.
		double late_interval_ms;
		bool gap;
		// What the interval has beyond one period: 81 - 40 = 41, 200 - 40 = 160.
		double length_ms;
	} rows[] = {{80, false, 0}, {81, true, 41}, {200, true, 160}};
	for (auto &r : rows) {
		auto ts = frames_every(40, 30);
		// Every picture from 15 on moves by the same amount. Moving picture 15 alone would shorten
		// the interval after it as well.
		for (size_t i = 15; i < ts.size(); i++)
			ts[i] += (uint64_t)((r.late_interval_ms - 40) * 1e6);
		std::vector<frame_gap> gaps;
		// Each arrival time equals the picture's index, so the gap's position below tells directly
		// which picture it was placed at.
		std::vector<double> arrivals(ts.size());
		for (size_t i = 0; i < arrivals.size(); i++)
			arrivals[i] = (double)i;
		find_gaps(ts, arrivals, 5, gaps);
		ASSERT_EQ(gaps.size(), r.gap ? 1u : 0u) << r.late_interval_ms;
		if (r.gap) {
			EXPECT_NEAR(gaps[0].length_ms, r.length_ms, 0.01);
			EXPECT_TRUE(gaps[0].steady);
			EXPECT_EQ(gaps[0].at, 15.0) << "the gap is placed at the late picture";
		}
	}
}

TEST(PlayerSummary, GapsAmongTheFirstPicturesAreNotSteadyState)
{
	auto ts = frames_every(40, 30);
	// The interval between pictures 2 and 3 becomes 340 ms, within the 5 opening pictures passed
	// to find_gaps. The gap is still listed, only not marked steady.
	for (size_t i = 3; i < ts.size(); i++)
		ts[i] += 300000000;
	std::vector<frame_gap> gaps;
	find_gaps(ts, {}, 5, gaps);
	ASSERT_EQ(gaps.size(), 1u);
	EXPECT_FALSE(gaps[0].steady);
}

TEST(PlayerSummary, TooFewOrFrozenTimestampsGiveNoPeriod)
{
	std::vector<frame_gap> gaps;
	EXPECT_EQ(find_gaps({}, {}, 5, gaps), 0);
	// Two timestamps make a single interval, which is not enough to take a period from.
	EXPECT_EQ(find_gaps({1, 2}, {}, 5, gaps), 0);
	EXPECT_EQ(find_gaps({5, 5, 5, 5}, {}, 5, gaps), 0) << "no period, so nothing to call a gap";
	/* a timestamp going back is no negative interval */
	EXPECT_GT(find_gaps({100000000, 140000000, 120000000, 160000000, 200000000}, {}, 0, gaps), 0);
	// Going from 140 to 120 ms in unsigned arithmetic would wrap to an enormous interval and
	// appear here as a gap.
	EXPECT_TRUE(gaps.empty());
}

TEST(PlayerSummary, PicturesWhilePausedCountForNeitherPeriodNorGaps)
{
	/* 10 pictures at 40 ms, a pause of 40 repeats 80 ms apart, 10 more at 40 ms after a 2 s
	 * hold: the period stays 40 ms, and neither the repeats nor the resume are gaps. */
	std::vector<uint64_t> ts = frames_every(40, 10);
	// Runs parallel to ts, 1 for a picture that came while paused, so both vectors must grow
	// together.
	std::vector<uint8_t> held(10, 0);
	for (int i = 1; i <= 40; i++) {
		ts.push_back(ts[9] + (uint64_t)i * 80000000);
		held.push_back(1);
	}
	// Counted from the last repeat, so the resume is an interval of 2000 ms.
	uint64_t resume = ts.back() + 2000000000;
	for (int i = 0; i < 10; i++) {
		ts.push_back(resume + (uint64_t)i * 40000000);
		held.push_back(0);
	}
	std::vector<frame_gap> gaps;
	// Only the 9 intervals before the pause and the 9 after it count, all of 40 ms.
	EXPECT_NEAR(find_gaps(ts, {}, 5, gaps, held), 40.0, 0.01);
	EXPECT_TRUE(gaps.empty());

	/* the same pictures without the marks: the long hold is a gap, and the repeats set the period */
	EXPECT_NEAR(find_gaps(ts, {}, 5, gaps), 80.0, 0.01);
	// Unmarked there are 59 intervals: 18 of 40 ms, 40 of 80 ms and the hold. The middle one is
	// 80, and the hold's 2000 ms is far above twice that.
	EXPECT_FALSE(gaps.empty());
}

TEST(PlayerSummary, FinishGapsFillsEachItemAndTheRecord)
{
	run_record r;
	r.items.resize(2);
	r.items[0].timestamps = frames_every(40, 40);
	r.items[1].timestamps = frames_every(33.3, 40);
	// The interval before picture 20 grows to 133.3 ms, above twice this item's 33.3, leaving a
	// gap of 100 ms. Item 0 keeps its own period of 40.
	for (size_t i = 20; i < 40; i++)
		r.items[1].timestamps[i] += 100000000; /* 100 ms hole */
	finish_gaps(r, {});
	EXPECT_NEAR(r.items[0].frame_period_ms, 40, 0.01);
	EXPECT_EQ(r.items[0].max_steady_gap_ms, 0);
	EXPECT_NEAR(r.items[1].frame_period_ms, 33.3, 0.01);
	EXPECT_NEAR(r.items[1].max_steady_gap_ms, 100, 0.01);
	EXPECT_EQ(r.gaps.size(), 1u);
}

TEST(PlayerSummary, JsonReadsBackWithEveryField)
{
	run_record r;
	r.module_path = "/build/vlc-video-corvale.so";
	// Already JSON: it must land in the summary as an object, not as a quoted string, or reading
	// "settings" as an object below would fail.
	r.settings_json = "{\"loop\":false,\"playlist\":[{\"value\":\"a \\\"b\\\".mkv\"}]}";
	r.playlist = {"/m/a \"b\".mkv", "http://127.0.0.1:1/c.mkv"};
	item_played a;
	a.index = 1;
	a.path = r.playlist[0];
	a.title = "T\xc3\xadtulo\n2";
	a.started = 0.25;
	a.ended = 3.5;
	a.frames = 75;
	a.formats = {{"I420", 320, 240, 75}};
	// Start, end and frames stay at their defaults, as for an item that never played.
	item_played b;
	b.index = 2;
	b.path = r.playlist[1];
	b.error = "libVLC could not play it";
	r.items = {a, b};
	r.formats = {{"I420", 320, 240, false, 75, 0.3}};
	r.frames = 75;
	r.gaps = {{1.5, 60, true}};
	r.events = {{0.25, "media_started", 1}, {3.5, "media_ended", 1}};
	r.module_log = {{300, "VLC found, VLC video source enabled"}, {200, "odd \x01 byte \xff"}};
	r.errors = {"\"x\": no such file or folder"};
	r.ended_by = "playlist_end";
	r.exit_status = 3;
	r.entries = 2;
	r.now_playing_file = "/tmp/now \"playing\".txt";
	r.now_playing = {{0.5, "Band - \"Song\""}, {3.5, ""}};

	OBSDataAutoRelease data = obs_data_create_from_json(summary_json(r).c_str());
	ASSERT_NE(data.Get(), nullptr) << summary_json(r);
	EXPECT_STREQ(obs_data_get_string(data, "ended_by"), "playlist_end");
	EXPECT_EQ(obs_data_get_int(data, "exit_status"), 3);
	EXPECT_EQ(obs_data_get_int(data, "frames_received"), 75);

	// The obs_data getters for objects, arrays and array items return a new reference, which the
	// AutoRelease wrappers give back.
	OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
	EXPECT_FALSE(obs_data_get_bool(settings, "loop"));

	OBSDataArrayAutoRelease items = obs_data_get_array(data, "items_played");
	ASSERT_EQ(obs_data_array_count(items), 2u);
	OBSDataAutoRelease first = obs_data_array_item(items, 0);
	EXPECT_STREQ(obs_data_get_string(first, "path"), "/m/a \"b\".mkv");
	EXPECT_STREQ(obs_data_get_string(first, "title"), "T\xc3\xadtulo\n2");
	EXPECT_DOUBLE_EQ(obs_data_get_double(first, "ended"), 3.5);
	// The string getter returns "" for an absent key too, so only this call can tell that the key
	// was left out.
	EXPECT_FALSE(obs_data_has_user_value(first, "error"));
	OBSDataArrayAutoRelease formats = obs_data_get_array(first, "formats");
	ASSERT_EQ(obs_data_array_count(formats), 1u);
	OBSDataAutoRelease format = obs_data_array_item(formats, 0);
	EXPECT_STREQ(obs_data_get_string(format, "format"), "I420");
	EXPECT_EQ(obs_data_get_int(format, "width"), 320);
	EXPECT_EQ(obs_data_get_int(format, "height"), 240);
	EXPECT_EQ(obs_data_get_int(format, "frames"), 75);
	OBSDataAutoRelease second = obs_data_array_item(items, 1);
	EXPECT_STREQ(obs_data_get_string(second, "error"), "libVLC could not play it");
	// Looked for in the text itself, because the number getter would return 0 for a null just as
	// for a real 0.
	EXPECT_NE(summary_json(r).find("\"ended\": null"), std::string::npos) << "an item not seen to end";

	OBSDataArrayAutoRelease log = obs_data_get_array(data, "module_log");
	ASSERT_EQ(obs_data_array_count(log), 2u);
	OBSDataAutoRelease odd = obs_data_array_item(log, 1);
	// The control byte survives the round trip through its escape; the stray ff comes back as
	// U+FFFD, in UTF-8 ef bf bd.
	EXPECT_STREQ(obs_data_get_string(odd, "text"), "odd \x01 byte \xef\xbf\xbd");

	OBSDataArrayAutoRelease events = obs_data_get_array(data, "events");
	ASSERT_EQ(obs_data_array_count(events), 2u);
	OBSDataAutoRelease ended = obs_data_array_item(events, 1);
	EXPECT_STREQ(obs_data_get_string(ended, "event"), "media_ended");
	EXPECT_EQ(obs_data_get_int(ended, "item"), 1);

	EXPECT_EQ(obs_data_get_int(data, "entries"), 2);
	EXPECT_STREQ(obs_data_get_string(data, "now_playing_file"), "/tmp/now \"playing\".txt");
	OBSDataArrayAutoRelease texts = obs_data_get_array(data, "now_playing");
	ASSERT_EQ(obs_data_array_count(texts), 2u);
	OBSDataAutoRelease song = obs_data_array_item(texts, 0), emptied = obs_data_array_item(texts, 1);
	EXPECT_DOUBLE_EQ(obs_data_get_double(song, "at"), 0.5);
	EXPECT_STREQ(obs_data_get_string(song, "text"), "Band - \"Song\"");
	EXPECT_DOUBLE_EQ(obs_data_get_double(emptied, "at"), 3.5);
	EXPECT_TRUE(obs_data_has_user_value(emptied, "text")) << "an emptied file is a text too";
	EXPECT_STREQ(obs_data_get_string(emptied, "text"), "");
}

TEST(PlayerSummary, EmptyRunIsStillJson)
{
	// Nothing is set, so the summary has to stay parseable with every field at its default.
	run_record r;
	OBSDataAutoRelease data = obs_data_create_from_json(summary_json(r).c_str());
	ASSERT_NE(data.Get(), nullptr) << summary_json(r);
	OBSDataArrayAutoRelease items = obs_data_get_array(data, "items_played");
	EXPECT_EQ(obs_data_array_count(items), 0u);
	EXPECT_FALSE(obs_data_has_user_value(data, "now_playing")) << "no file asked for, none listed";
}

} // namespace
