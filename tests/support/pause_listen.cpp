// SPDX-License-Identifier: GPL-2.0-or-later
#include "pause_listen.h"

#include <algorithm>
#include <vector>

#include <media-io/audio-io.h>
#include <util/platform.h>

namespace {

constexpr double ramp_from = 0.1, ramp_rise = 0.6, ramp_s = 30;
/* Well below the ramp's lowest level, well above the host's rounding. */
constexpr float loud = 0.05f;

/* The clip's moment of the last loud sample, or -1. */
double last_heard_ms(const MixTap &mix)
{
	const std::vector<float> s = mix.samples();
	for (size_t i = s.size(); i-- > 0;)
		if (s[i] > loud)
			return ramp_ms(s[i]);
	return -1;
}

/* The first sample at or after host time `ns`. */
size_t sample_at(const std::vector<MixTap::Block> &blocks, uint64_t ns, uint32_t rate)
{
	size_t at = 0;
	for (const MixTap::Block &b : blocks) {
		const uint64_t end = b.timestamp + (uint64_t)b.frames * 1'000'000'000 / rate;
		if (end > ns)
			return at + (ns > b.timestamp ? (size_t)((ns - b.timestamp) * rate / 1'000'000'000) : 0);
		at += b.frames;
	}
	return at;
}

} // namespace

std::string ramp_clip()
{
	return test_media("pause-ramp.wav", "-f lavfi -i 'aevalsrc=exprs=0.1+0.02*t|0.1+0.02*t:s=48000:d=30' "
					    "-c:a pcm_s16le");
}

double ramp_ms(float level)
{
	return (level - ramp_from) / ramp_rise * ramp_s * 1000;
}

PauseHeard pause_heard(const MixTap &mix, uint64_t pause_ns, uint64_t play_ns, double until_ms)
{
	PauseHeard h;
	const std::vector<float> s = mix.samples();
	const std::vector<MixTap::Block> blocks = mix.blocks();
	const uint32_t rate = audio_output_get_sample_rate(obs_get_audio());
	const size_t pause_at = sample_at(blocks, pause_ns, rate), play_at = sample_at(blocks, play_ns, rate);
	if (pause_at == 0 || play_at >= s.size())
		return h;
	/* The sound that went on after the pause (through the play, if it held that long) ends at
	 * the first silence; the play's at the
	 * first sound after it (which the mix may place a little before the play's call: its
	 * stamps are libVLC's, on the host's clock as the host maps them). */
	size_t before = pause_at;
	while (before > 0 && s[before - 1] <= loud)
		before--;
	while (before < s.size() && s[before] > loud)
		before++;
	size_t after = before;
	while (after < s.size() && s[after] <= loud)
		after++;
	if (before == 0 || after >= s.size())
		return h;
	h.found = true;
	h.sound_after_pause_ms = ((double)mix.time_of(before) - (double)pause_ns) / 1e6;
	h.silence_after_play_ms = ((double)mix.time_of(after) - (double)play_ns) / 1e6;
	h.clip_before_ms = ramp_ms(s[before - 1]);
	h.clip_after_ms = ramp_ms(s[after]);
	for (size_t i = after + 1; i < s.size() && ramp_ms(s[i]) < until_ms; i++) {
		if (s[i] <= loud || s[i - 1] <= loud) {
			/* A hole in the sound after the play: the moments on either side tell it. */
			if (s[i] > loud)
				h.most_skip_ms = std::max(h.most_skip_ms, 1e3 * (double)(i - after) / rate);
			continue;
		}
		const double step = ramp_ms(s[i]) - ramp_ms(s[i - 1]);
		h.most_back_ms = std::max(h.most_back_ms, -step);
		h.most_skip_ms = std::max(h.most_skip_ms, step);
	}
	return h;
}

bool pause_and_play(obs_source_t *source, const MixTap &mix, double at_ms, double pause_ms, double after_ms,
		    PauseRun &run, const std::function<void()> &while_paused)
{
	if (!wait_until([&] { return last_heard_ms(mix) >= at_ms; }, 20))
		return false;
	run.pause_ns = os_gettime_ns();
	obs_source_media_play_pause(source, true);
	/* The host's mix runs on while paused: its clock is what the pause lasts. */
	if (!wait_until(
		[&] {
			const auto blocks = mix.blocks();
			return !blocks.empty() && blocks.back().timestamp >= run.pause_ns + (uint64_t)(pause_ms * 1e6);
		},
		20))
		return false;
	if (while_paused)
		while_paused();
	run.play_ns = os_gettime_ns();
	obs_source_media_play_pause(source, false);
	double first = -1;
	return wait_until(
	    [&] {
		    const std::vector<float> s = mix.samples();
		    const size_t from =
			sample_at(mix.blocks(), run.play_ns, audio_output_get_sample_rate(obs_get_audio()));
		    for (size_t i = from; i < s.size() && first < 0; i++)
			    if (s[i] > loud)
				    first = ramp_ms(s[i]);
		    run.until_ms = first + after_ms;
		    return first >= 0 && last_heard_ms(mix) >= run.until_ms;
	    },
	    20);
}
