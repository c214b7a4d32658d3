// SPDX-License-Identifier: GPL-2.0-or-later
#include "attribution.h"

#include <algorithm>

// Matches pictures and audio blocks to items by setting host-clock delivery times against the
// items' start times. Pictures go through delivered_ns and owner_of, then picture_owners corrects
// for repeats; the counts, per-item lists and positions all build on its result. Items must be
// sorted by started_ns, and pictures must be in arrival order because repeats are found by looking
// at the preceding picture. Nothing is kept between calls, and results are rebuilt from zero, so
// calling again with longer lists does not count twice.
uint64_t delivered_ns(const picture_seen &picture, int64_t clock_offset)
{
	if (!picture.timestamp)
		return picture.taken_ns;
	// Signed arithmetic, since the offset may be negative: timestamp 1000 with offset -300 gives
	// 700.
	return (uint64_t)((int64_t)picture.timestamp + clock_offset);
}

long owner_of(const std::vector<item_played> &items, uint64_t t)
{
	if (items.empty())
		return -1;
	// Finds the first item started after t, so the owner is the one before it. With starts 100 and
	// 200, t=199 gives 0, t=200 gives 1 and t=50 falls back to 0.
	auto later = std::upper_bound(items.begin(), items.end(), t,
				      [](uint64_t time, const item_played &item) { return time < item.started_ns; });
	return later == items.begin() ? 0 : (long)(later - items.begin()) - 1;
}

std::vector<long> picture_owners(const std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
				 int64_t clock_offset)
{
	std::vector<long> owners(pictures.size(), -1);
	std::vector<bool> own_seen(items.size(), false); /* a picture unlike the one before came */
	for (size_t i = 0; i < pictures.size(); i++) {
		long owner = owner_of(items, delivered_ns(pictures[i], clock_offset));
		// With starts 100 and 200, pictures delivered at 150, 210 and 220 with prints 7, 7 and 9
		// get owners 0, 0 and 1. Storing the corrected owner lets a run of repeats stay with the
		// earlier item. A print of 0 never counts as a repeat.
		if (owner >= 0 && i > 0 && owners[i - 1] >= 0 && owners[i - 1] < owner && !own_seen[(size_t)owner] &&
		    pictures[i].print && pictures[i].print == pictures[i - 1].print)
			owner = owners[i - 1];
		else if (owner >= 0)
			own_seen[(size_t)owner] = true;
		owners[i] = owner;
	}
	return owners;
}

uint64_t picture_print(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height)
{
	/* FNV-1a over every 7th byte of every 4th row: a repeat has the same bytes, the next picture
	 * of a video differs somewhere among them. */
	uint64_t h = 1469598103934665603ull;
	auto mix = [&](uint64_t v) {
		h ^= v;
		h *= 1099511628211ull;
	};
	mix(width);
	mix(height);
	if (!data)
		return h;
	uint32_t row_bytes = std::min(linesize, width);
	// The starting column shifts with the row (0, 4, 1, ...), so the samples don't all fall in the
	// same columns.
	for (uint32_t y = 0; y < height; y += 4)
		for (uint32_t x = y % 7; x < row_bytes; x += 7)
			mix(data[(size_t)y * linesize + x]);
	return h ? h : 1; /* 0: none taken */
}

void count_deliveries(std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
		      const std::vector<uint64_t> &audio_ns, int64_t clock_offset)
{
	for (auto &item : items)
		item.frames = item.audio_blocks = 0;
	if (items.empty())
		return;
	// No owner is -1 here, because an empty item list has already returned.
	for (long owner : picture_owners(items, pictures, clock_offset))
		items[(size_t)owner].frames++;
	for (uint64_t t : audio_ns)
		items[(size_t)owner_of(items, t)].audio_blocks++;
}

void attribute_deliveries(std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
			  const std::vector<std::string> &format_names, const std::vector<uint64_t> &audio_ns,
			  int64_t clock_offset, std::vector<std::vector<double>> &arrivals)
{
	count_deliveries(items, pictures, audio_ns, clock_offset);
	// Sized before the early return, so the caller never keeps arrivals of an earlier call.
	arrivals.assign(items.size(), {});
	for (auto &item : items) {
		item.timestamps.clear();
		item.held.clear();
		item.formats.clear();
	}
	if (items.empty())
		return;
	std::vector<long> owners = picture_owners(items, pictures, clock_offset);
	for (size_t i = 0; i < pictures.size(); i++) {
		const picture_seen &p = pictures[i];
		size_t owner = (size_t)owners[i];
		item_played &item = items[owner];
		item.timestamps.push_back(p.timestamp);
		item.held.push_back(p.held);
		arrivals[owner].push_back(p.at);
		// Both branches yield a temporary string, which the reference keeps alive for this
		// iteration.
		const std::string &name = p.format < format_names.size() ? format_names[p.format] : "unknown";
		auto same = [&](const item_played::picture_format &f) {
			return f.name == name && f.width == p.width && f.height == p.height;
		};
		auto found = std::find_if(item.formats.begin(), item.formats.end(), same);
		if (found == item.formats.end())
			item.formats.push_back({name, p.width, p.height, 1});
		else
			found->frames++;
	}
}

std::string item_failure(const item_played &item)
{
	if (item.playlist_file || item.skipped || item.frames || item.audio_blocks)
		return "";
	return "no picture or sound of it reached the host";
}

uint64_t counted_interval(const picture_seen &before, const picture_seen &after)
{
	// The timestamp test also keeps the unsigned subtraction below from wrapping.
	if (before.held || after.held || before.pause_epoch != after.pause_epoch || after.timestamp <= before.timestamp)
		return 0;
	return after.timestamp - before.timestamp;
}

void picture_positions(const std::vector<item_played> &items, const std::vector<picture_seen> &pictures,
		       int64_t clock_offset, std::vector<long> &owners, std::vector<uint64_t> &positions)
{
	owners = picture_owners(items, pictures, clock_offset);
	positions.assign(pictures.size(), 0);
	std::vector<std::vector<size_t>> of(items.size());
	for (size_t i = 0; i < pictures.size(); i++) {
		if (owners[i] >= 0)
			of[(size_t)owners[i]].push_back(i);
	}
	for (size_t item = 0; item < of.size(); item++) {
		const std::vector<size_t> &mine = of[item];
		std::vector<uint64_t> intervals;
		// Neighbours are taken within the item, even if another item's picture arrived between
		// them.
		for (size_t k = 1; k < mine.size(); k++) {
			uint64_t t = counted_interval(pictures[mine[k - 1]], pictures[mine[k]]);
			positions[mine[k]] = positions[mine[k - 1]] + t;
			// Uncounted gaps are left out, or their zeros would pull the median down.
			if (t)
				intervals.push_back(t);
		}
		/* libVLC shows an item's last pictures late, and the last one again: none of them lies
		 * past a period before the item's end. */
		if (intervals.empty() || items[item].duration_ms <= 0)
			continue;
		std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
		uint64_t period = intervals[intervals.size() / 2], length = (uint64_t)items[item].duration_ms * 1000000;
		uint64_t last = length > period ? length - period : 0;
		// Capped only after all sums are done. At 1000 ms long with a 40 ms period, a picture
		// summed to 1000 ms moves to 960 ms.
		for (size_t i : mine)
			positions[i] = std::min(positions[i], last);
	}
}
