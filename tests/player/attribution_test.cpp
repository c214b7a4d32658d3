// SPDX-License-Identifier: GPL-2.0-or-later
/* Which item a picture or audio block counts to: the one current when the module delivered it,
 * however late the host took it, and whether an item that is over failed. */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "attribution.h"

namespace {

std::vector<item_played> items_started_at(const std::vector<uint64_t> &starts)
{
	std::vector<item_played> items;
	for (uint64_t t : starts) {
		item_played item;
		item.started_ns = t;
		items.push_back(item);
	}
	return items;
}

TEST(PlayerAttribution, EachDeliveryCountsToTheItemCurrentWhenTheModuleGaveIt)
{
	/* Items start at 1000, 2000 and 3000 ns on the host clock; the module's clock is 500 behind. */
	std::vector<item_played> items = items_started_at({1000, 2000, 3000});
	const int64_t offset = 500;
	struct row {
		const char *what;
		uint64_t timestamp, taken_ns;
		long owner;
	} rows[] = {
	    {"inside the first item", 600, 1200, 0},
	    {"the first item's last picture, taken after the second started", 1450, 2300, 0},
	    {"delivered at the second item's start", 1500, 1510, 1},
	    {"the last item's picture", 2600, 3200, 2},
	    {"before any start (the first item's first picture)", 100, 700, 0},
	    {"no timestamp: its take time counts", 0, 2100, 1},
	};
	std::vector<picture_seen> pictures;
	for (auto &r : rows) {
		picture_seen p;
		p.timestamp = r.timestamp;
		p.taken_ns = r.taken_ns;
		EXPECT_EQ(owner_of(items, delivered_ns(p, offset)), r.owner) << r.what;
		pictures.push_back(p);
	}
	EXPECT_EQ(owner_of({}, 1000), -1);

	/* Audio blocks are timed as delivered: one just before the third item's start is the second's. */
	count_deliveries(items, pictures, {1100, 2999, 3000}, offset);
	EXPECT_EQ(items[0].frames, 3u);
	EXPECT_EQ(items[1].frames, 2u);
	EXPECT_EQ(items[2].frames, 1u);
	EXPECT_EQ(items[0].audio_blocks, 1u);
	EXPECT_EQ(items[1].audio_blocks, 1u);
	EXPECT_EQ(items[2].audio_blocks, 1u);

	/* Counting again starts afresh, and the full attribution keeps formats per item. */
	std::vector<std::vector<double>> arrivals;
	pictures[3].format = 1;
	pictures[3].width = 64;
	attribute_deliveries(items, pictures, {"I420", "NV12"}, {}, offset, arrivals);
	EXPECT_EQ(items[0].frames, 3u);
	EXPECT_EQ(items[0].audio_blocks, 0u);
	ASSERT_EQ(items[2].formats.size(), 1u);
	EXPECT_EQ(items[2].formats[0].name, "NV12");
	EXPECT_EQ(items[2].formats[0].width, 64u);
	EXPECT_EQ(arrivals[1].size(), 2u);
}

TEST(PlayerAttribution, AnItemFailedWhenNothingOfItArrived)
{
	struct row {
		const char *what;
		uint64_t frames, audio;
		bool playlist_file, skipped;
		bool failed;
	} rows[] = {
	    {"pictures and sound", 10, 10, false, false, false},
	    {"sound only", 0, 3, false, false, false},
	    {"pictures only", 3, 0, false, false, false},
	    {"nothing", 0, 0, false, false, true},
	    {"a playlist file's own opening", 0, 0, true, false, false},
	    {"left by a key before anything came", 0, 0, false, true, false},
	};
	for (auto &r : rows) {
		item_played item;
		item.frames = r.frames;
		item.audio_blocks = r.audio;
		item.playlist_file = r.playlist_file;
		item.skipped = r.skipped;
		EXPECT_EQ(!item_failure(item).empty(), r.failed) << r.what;
	}
}

/* A contact sheet's label gives its picture's place in its own item: its playback time after the
 * item's first picture, not moving while paused, not past the item's end where its length is
 * known, and from nothing again with the next item. */
TEST(PlayerAttribution, EachPictureHasItsPlaceInItsOwnItem)
{
	const uint64_t ms = 1000000;
	std::vector<item_played> items = items_started_at({1 * ms, 1090 * ms});
	struct shot {
		uint64_t at_ms; /* its timestamp; the module's clock is the host's here */
		bool held;
		uint32_t pauses;
		long owner;
		uint64_t place_ms, capped_ms; /* without and with the first item's length, 300 ms */
	} shots[] = {
	    {10, false, 0, 0, 0, 0},
	    {50, false, 0, 0, 40, 40},
	    {90, false, 0, 0, 80, 80},
	    {130, false, 0, 0, 120, 120},
	    {170, false, 0, 0, 160, 160},
	    {210, false, 0, 0, 200, 200},
	    /* paused: libVLC shows the still picture again */
	    {400, true, 1, 0, 200, 200},
	    {700, true, 1, 0, 200, 200},
	    /* resumed, then the item's last two pictures shown late, the last again */
	    {900, false, 1, 0, 200, 200},
	    {940, false, 1, 0, 240, 240},
	    {1008, false, 1, 0, 308, 260},
	    {1076, false, 1, 0, 376, 260},
	    /* the next item, from its start on */
	    {1100, false, 1, 1, 0, 0},
	    {1133, false, 1, 1, 33, 33},
	    {1166, false, 1, 1, 66, 66},
	};
	std::vector<picture_seen> pictures;
	for (auto &s : shots) {
		picture_seen p;
		p.timestamp = p.taken_ns = s.at_ms * ms;
		p.held = s.held;
		p.pause_epoch = s.pauses;
		pictures.push_back(p);
	}
	for (bool known_length : {false, true}) {
		items[0].duration_ms = known_length ? 300 : 0;
		std::vector<long> owners;
		std::vector<uint64_t> positions;
		picture_positions(items, pictures, 0, owners, positions);
		ASSERT_EQ(positions.size(), pictures.size());
		for (size_t i = 0; i < pictures.size(); i++) {
			SCOPED_TRACE("picture at " + std::to_string(shots[i].at_ms) + " ms" +
				     (known_length ? ", length known" : ""));
			EXPECT_EQ(owners[i], shots[i].owner);
			EXPECT_EQ(positions[i], (known_length ? shots[i].capped_ms : shots[i].place_ms) * ms);
		}
	}

	/* Playback time between pictures, for a thumbnail a second: none across a pause. */
	EXPECT_EQ(counted_interval(pictures[0], pictures[1]), 40 * ms);
	EXPECT_EQ(counted_interval(pictures[5], pictures[6]), 0u) << "into a pause";
	EXPECT_EQ(counted_interval(pictures[7], pictures[8]), 0u) << "out of it";
	picture_seen before_pause = pictures[5], after_pause = pictures[8];
	after_pause.held = false;
	EXPECT_EQ(counted_interval(before_pause, after_pause), 0u) << "a pause without repeated pictures";
}

/* libVLC shows an item's last picture again while it opens the next one: such a picture counts to
 * the item it is of, however late it came, until the next item's own first picture; a picture
 * the same as the one before within an item (a still scene) stays that item's. */
TEST(PlayerAttribution, TheLastPictureShownAgainCountsToItsOwnItem)
{
	std::vector<item_played> items = items_started_at({1000, 2000, 3000});
	struct row {
		uint64_t at;
		uint64_t print;
		long owner;
	} rows[] = {
	    {1100, 1, 0},
	    {1200, 2, 0},
	    /* after the second item's start: the first item's last picture twice, then the second's */
	    {2010, 2, 0},
	    {2050, 2, 0},
	    {2100, 3, 1},
	    {2200, 3, 1},
	    {2300, 3, 1},
	    /* the third item's first picture differs from the one before */
	    {3010, 4, 2},
	    {3100, 5, 2},
	};
	std::vector<picture_seen> pictures;
	for (auto &r : rows) {
		picture_seen p;
		p.timestamp = p.taken_ns = r.at;
		p.print = r.print;
		pictures.push_back(p);
	}
	std::vector<long> owners = picture_owners(items, pictures, 0);
	for (size_t i = 0; i < std::size(rows); i++)
		EXPECT_EQ(owners[i], rows[i].owner) << "picture at " << rows[i].at;
	count_deliveries(items, pictures, {}, 0);
	EXPECT_EQ(items[0].frames, 4u);
	EXPECT_EQ(items[1].frames, 3u);

	/* The fingerprint: the same bytes the same, any sampled byte changed another; what lies past
	 * the width in a line (padding) does not count. */
	const uint32_t w = 64, h = 16, line = 80;
	std::vector<uint8_t> a(line * h, 7), b = a;
	for (uint32_t y = 0; y < h; y++)
		b[y * line + w + 3] = 99;
	EXPECT_EQ(picture_print(a.data(), line, w, h), picture_print(b.data(), line, w, h));
	b[0] = 8;
	EXPECT_NE(picture_print(a.data(), line, w, h), picture_print(b.data(), line, w, h));
	EXPECT_NE(picture_print(a.data(), line, w, h), picture_print(a.data(), line, w, h / 2)) << "another size";
}

} // namespace
