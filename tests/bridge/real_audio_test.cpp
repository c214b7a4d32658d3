/* Sound through the real libVLC and the real host: WAV clips made by ffmpeg with a known tone on
 * every channel, in each sample format, channel count and rate, heard through the host's audio
 * capture callback; and the timing of sound against pictures in a clip with both. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "test_host.h"
#include "module/libvlc_binding.h"
#include "source/context.h"

namespace {

constexpr double tone_hz = 440.0;
constexpr double tone_level = 0.125; /* the peak of ffmpeg's sine source */

HostOptions real_in_process()
{
	HostOptions o;
	o.module = HostOptions::Module::in_process;
	return o;
}

libvlc_state_t player_state(obs_source_t *source)
{
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	return vlc.libvlc_media_player_get_state(ctx->media_player);
}

OBSDataAutoRelease once(const std::vector<std::string> &items)
{
	OBSDataAutoRelease settings = playlist_settings(items);
	obs_data_set_string(settings, "playback_behavior", "always_play");
	obs_data_set_bool(settings, "loop", false);
	return settings;
}

/* ffmpeg's channel layout for a count, with the tone copied to every channel. */
std::string layout_filter(unsigned channels)
{
	const char *layouts[] = {"", "mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
	std::string pan = std::string("pan=") + layouts[channels];
	for (unsigned c = 0; c < channels; c++)
		pan += "|c" + std::to_string(c) + "=c0";
	return pan;
}

struct AudioCase {
	const char *codec; /* WAV sample codec */
	unsigned channels;
	unsigned rate;
	/* Lowest share of the tone's level heard: libVLC reads some layouts of three and four
	 * channels with channels missing or mixed, which the host then hears quieter. */
	double min_share = 0.85;
};

void PrintTo(const AudioCase &c, std::ostream *os)
{
	*os << c.codec << " " << c.channels << " ch " << c.rate << " Hz";
}

std::string tone_clip(const AudioCase &c, double seconds = 1.0)
{
	return test_media(std::string("bridge-tone-") + c.codec + "-" + std::to_string(c.channels) + "-" +
			      std::to_string(c.rate) + ".wav",
			  "-f lavfi -i sine=f=440:sample_rate=" + std::to_string(c.rate) +
			      ":duration=" + std::to_string(seconds) + " -af '" + layout_filter(c.channels) + "'" +
			      " -c:a " + c.codec);
}

/* Frequency by zero crossings and the peak level, over a stretch of samples. */
struct Tone {
	double hz, peak;
};

Tone measure(const std::vector<float> &s, size_t from, size_t to, double rate)
{
	size_t crossings = 0;
	float peak = 0;
	for (size_t i = from + 1; i < to; i++) {
		crossings += (s[i - 1] < 0) != (s[i] < 0);
		peak = std::max(peak, std::fabs(s[i]));
	}
	return {crossings / 2.0 * rate / (double)(to - from), peak};
}

class BridgeAudioReal : public ::testing::TestWithParam<AudioCase> {};

/* libVLC hands every one of these out as "S16N" (seen in probes); the host must get at most two
 * channels at the clip's rate, and hear the tone at its pitch and level on both. */
TEST_P(BridgeAudioReal, HostHearsTheToneInStereoAtTheClipsRate)
{
	const AudioCase &c = GetParam();
	std::string path = tone_clip(c);
	ASSERT_FALSE(path.empty());

	TestHost host(real_in_process());
	OBSSourceAutoRelease source = host.create_source(once({path}));
	AudioTap tap(source);
	ASSERT_TRUE(wait_until([&] { return player_state(source) == libvlc_Ended; }, 10));
	ASSERT_TRUE(wait_until([&] { return tap.frames() >= 40000; }, 3)) << tap.frames() << " frames heard";

	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	EXPECT_LE((unsigned)ctx->audio.speakers, 2u);
	EXPECT_EQ((unsigned)ctx->audio.speakers, std::min(c.channels, 2u));
	EXPECT_EQ(ctx->audio.samples_per_sec, c.rate);
	EXPECT_EQ(ctx->audio.format, AUDIO_FORMAT_16BIT);

	/* The host mixes at 48 kHz: the tone keeps its pitch only if the clip's rate was declared. */
	for (size_t ch = 0; ch < 2; ch++) {
		SCOPED_TRACE("host channel " + std::to_string(ch));
		std::vector<float> s = tap.channel(ch);
		ASSERT_GE(s.size(), 40000u);
		/* Leave out the ends, where the host's resampler and the clip's edges are. */
		auto start = std::find_if(s.begin(), s.end(), [](float v) { return std::fabs(v) > 0.01f; });
		ASSERT_NE(start, s.end()) << "no sound";
		const size_t from = (size_t)(start - s.begin()) + 2400;
		ASSERT_GT(s.size(), from + 24000);
		Tone t = measure(s, from, from + 24000, 48000.0);
		EXPECT_NEAR(t.hz, tone_hz, 5.0);
		EXPECT_GE(t.peak, c.min_share * tone_level);
		EXPECT_LE(t.peak, 1.15 * tone_level);
	}
}

const char *const sample_codecs[] = {"pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_f64le"};

std::vector<AudioCase> every_format()
{
	std::vector<AudioCase> cases;
	for (const char *codec : sample_codecs)
		for (unsigned channels : {1u, 2u, 6u, 8u})
			for (unsigned rate : {44100u, 48000u})
				cases.push_back({codec, channels, rate});
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, BridgeAudioReal, ::testing::ValuesIn(every_format()),
			 [](const ::testing::TestParamInfo<AudioCase> &info) {
				 return std::string(info.param.codec + 4) + "_" + std::to_string(info.param.channels) +
					"ch_" + std::to_string(info.param.rate);
			 });

/* 64-bit float streams of three to eight channels: libVLC's own down-mix of them overran its
 * block and crashed the host (three channels as well as five to eight). */
INSTANTIATE_TEST_SUITE_P(DoubleChannels, BridgeAudioReal,
			 ::testing::Values(AudioCase{"pcm_f64le", 3, 48000, 0.5}, AudioCase{"pcm_f64le", 4, 48000, 0.5},
					   AudioCase{"pcm_f64le", 5, 48000}, AudioCase{"pcm_f64le", 7, 44100}),
			 [](const ::testing::TestParamInfo<AudioCase> &info) {
				 return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.rate);
			 });

/* An async audio filter sees the host's samples (float planar at the host's rate) with the
 * timestamps the module gave them, before the host moves them onto its own clock. */
struct AudioStamps {
	std::mutex mutex;
	std::vector<std::pair<uint64_t, std::vector<float>>> blocks;

	static obs_audio_data *filter(void *data, obs_audio_data *audio)
	{
		auto *self = static_cast<AudioStamps *>(data);
		std::lock_guard<std::mutex> guard(self->mutex);
		const float *left = (const float *)audio->data[0];
		self->blocks.push_back({audio->timestamp, std::vector<float>(left, left + audio->frames)});
		return audio;
	}

	/* Module-clock times of the first and of the last loud sample, or 0. */
	std::pair<uint64_t, uint64_t> loud_span()
	{
		std::lock_guard<std::mutex> guard(mutex);
		uint64_t first = 0, last = 0;
		for (const auto &[ts, samples] : blocks)
			for (size_t i = 0; i < samples.size(); i++)
				if (std::fabs(samples[i]) > 0.02f) {
					last = ts + (uint64_t)((i + 1) * 1e9 / 48000.0);
					if (!first)
						first = last;
				}
		return {first, last};
	}
};

/* A clip that is red and silent for a second, blue with the tone for a second, then red and
 * silent again: the host must get the colour change and the tone's edges at the same time on
 * its timestamps, within one picture period (40 ms at 25 fps), at both edges. */
TEST(BridgeAvReal, SoundAndPicturesStayWithinOneFramePeriod)
{
	std::string path = test_media(
	    "bridge-av-edges.nut",
	    "-f lavfi -i color=c=red:size=64x48:rate=25:duration=1 -f lavfi -i "
	    "color=c=blue:size=64x48:rate=25:duration=1 "
	    "-f lavfi -i color=c=red:size=64x48:rate=25:duration=1 -f lavfi -i anullsrc=r=48000:cl=stereo:d=1 "
	    "-f lavfi -i sine=f=440:sample_rate=48000:duration=1 -f lavfi -i anullsrc=r=48000:cl=stereo:d=1 "
	    "-filter_complex \"[0:v][1:v][2:v]concat=n=3:v=1:a=0,format=yuv420p[v];[4:a]pan=stereo|c0=c0|c1=c0[t];"
	    "[3:a][t][5:a]concat=n=3:v=0:a=1[a]\" -map [v] -map [a] -c:v rawvideo -c:a pcm_s16le");
	ASSERT_FALSE(path.empty());

	HostOptions o = real_in_process();
	o.fps = 30;
	TestHost host(o);
	static AudioStamps stamps;
	struct obs_source_info info = {};
	info.id = "bridge_audio_stamps";
	info.type = OBS_SOURCE_TYPE_FILTER;
	info.output_flags = OBS_SOURCE_AUDIO;
	info.get_name = [](void *) { return "audio stamps"; };
	info.create = [](obs_data_t *, obs_source_t *) -> void * { return &stamps; };
	info.destroy = [](void *) {};
	info.filter_audio = AudioStamps::filter;
	obs_register_source(&info);

	OBSSourceAutoRelease source = host.create_source(once({path}));
	OBSSourceAutoRelease filter = obs_source_create_private("bridge_audio_stamps", "stamps", nullptr);
	obs_source_filter_add(source, filter);
	FrameTap frames(source);
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([&] { return player_state(source) == libvlc_Ended; }, 10));
	obs_set_output_source(0, nullptr);
	obs_source_filter_remove(source, filter);

	/* Luma of red is about 81 and of blue about 41 in the partial range. */
	auto got = frames.frames();
	ASSERT_GT(got.size(), 40u);
	auto is_blue = [](const FrameTap::Frame &f) { return !f.planes[0].empty() && f.planes[0][0] < 61; };
	uint64_t blue_from = 0, red_again = 0;
	for (size_t i = 1; i < got.size(); i++) {
		if (!blue_from && is_blue(got[i]) && !is_blue(got[i - 1]))
			blue_from = got[i].timestamp;
		if (blue_from && !red_again && !is_blue(got[i]) && is_blue(got[i - 1]))
			red_again = got[i].timestamp;
	}
	ASSERT_NE(blue_from, 0u) << "no change to blue";
	ASSERT_NE(red_again, 0u) << "no change back to red";
	EXPECT_NEAR((double)(red_again - blue_from) / 1e6, 1000.0, 80.0) << "ms of blue";

	const auto [tone_from, tone_to] = stamps.loud_span();
	ASSERT_NE(tone_from, 0u) << "no tone";
	printf("sound minus picture: %.1f ms at the start of the tone, %.1f ms at its end\n",
	       ((double)tone_from - (double)blue_from) / 1e6, ((double)tone_to - (double)red_again) / 1e6);
	EXPECT_NEAR(((double)tone_from - (double)blue_from) / 1e6, 0.0, 40.0) << "ms of sound ahead of the picture";
	EXPECT_NEAR(((double)tone_to - (double)red_again) / 1e6, 0.0, 40.0) << "ms at the end of the tone";
}

} // namespace
