// SPDX-License-Identifier: GPL-2.0-or-later
/* Sound through the real libVLC and the real host: WAV clips made by ffmpeg with a known tone on
 * every channel, in each sample format, channel count and rate, heard through the host's audio
 * capture callback; and the timing of sound against pictures in a clip with both. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <media-io/audio-io.h>

#include "test_host.h"
#include "tone_measure.h"
#include "libvlc/libvlc_binding.h"
#include "source/worker/context.h"

namespace {

constexpr double tone_hz = 440.0;
constexpr double tone_level = 0.125; /* the peak of ffmpeg's sine source */

libvlc_state_t player_state(obs_source_t *source)
{
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	return vlc.libvlc_media_player_get_state(player_at_hand(ctx).player);
}

/* Played once, from the moment the test shows it (`Shown`): what listens is attached by then. */
OBSDataAutoRelease once(const std::vector<std::string> &items)
{
	OBSDataAutoRelease settings = playlist_settings(items);
	obs_data_set_string(settings, "playback_behavior", "stop_restart");
	obs_data_set_bool(settings, "loop", false);
	return settings;
}

/* The source in the host's output for the scope, which starts it. */
struct Shown {
	explicit Shown(obs_source_t *source) { obs_set_output_source(0, source); }
	~Shown() { obs_set_output_source(0, nullptr); }
};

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
	/* Level heard, as a share of the tone's, where libVLC's own stereo mix is no reference
	 * (0: at libVLC's level). libVLC alone drops the back pair of a four-channel stream and
	 * sends 6.1's rear centre and right side to one front each; the module takes those in its
	 * own slots at 7.x's levels. A 64-bit float 3.0 stream reaches the module without its
	 * centre, whatever it asks for. */
	double share = 0;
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

/* libVLC alone on a file: its own stereo mix (it takes only "S16N" from audio callbacks), as
 * left and right samples scaled to 1.0 at full scale. Its down-mix of 64-bit float streams of
 * more than two channels overruns its block and may crash: callers measure those on the same
 * content in another sample format. Needs the module bound (a TestHost in process). */
struct Stereo {
	std::vector<float> left, right;
};

Stereo libvlc_alone(const std::string &path)
{
	struct Sink {
		std::mutex mutex;
		Stereo out;
	} sink;
	const char *args[] = {"--quiet"};
	libvlc_instance_t *instance = vlc.libvlc_new(1, args);
	EXPECT_NE(instance, nullptr);
	if (!instance)
		return {};
	libvlc_media_t *media = vlc.libvlc_media_new_path(instance, path.c_str());
	libvlc_media_player_t *player = vlc.libvlc_media_player_new_from_media(media);
	vlc.libvlc_media_release(media);
	vlc.libvlc_audio_set_format_callbacks(
	    player,
	    [](void **, char *format, unsigned *, unsigned *channels) -> int {
		    memcpy(format, "S16N", 4);
		    *channels = 2;
		    return 0;
	    },
	    nullptr);
	vlc.libvlc_audio_set_callbacks(
	    player,
	    [](void *data, const void *samples, unsigned count, int64_t) {
		    auto *sink = static_cast<Sink *>(data);
		    auto *s = static_cast<const int16_t *>(samples);
		    std::lock_guard<std::mutex> guard(sink->mutex);
		    for (unsigned i = 0; i < count; i++) {
			    sink->out.left.push_back(s[2 * i] / 32768.0f);
			    sink->out.right.push_back(s[2 * i + 1] / 32768.0f);
		    }
	    },
	    nullptr, nullptr, nullptr, nullptr, &sink);
	vlc.libvlc_media_player_play(player);
	EXPECT_TRUE(wait_until(
	    [&] {
		    libvlc_state_t state = vlc.libvlc_media_player_get_state(player);
		    return state == libvlc_Ended || state == libvlc_Error;
	    },
	    10));
	vlc.libvlc_media_player_release(player);
	vlc.libvlc_release(instance);
	std::lock_guard<std::mutex> guard(sink.mutex);
	return sink.out;
}

/* Peak of the middle half of a channel, away from the resampler's and the clip's edges. */
double middle_peak(const std::vector<float> &s)
{
	float peak = 0;
	for (size_t i = s.size() / 4; i < s.size() * 3 / 4; i++)
		peak = std::max(peak, std::fabs(s[i]));
	return peak;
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
	Shown shown(source);
	ASSERT_TRUE(wait_until([&] { return player_state(source) == libvlc_Ended; }, 10));
	ASSERT_TRUE(wait_until([&] { return tap.frames() >= 40000; }, 3)) << tap.frames() << " frames heard";

	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	EXPECT_LE((unsigned)player_at_hand(ctx).bridge.audio.speakers, 2u);
	EXPECT_EQ((unsigned)player_at_hand(ctx).bridge.audio.speakers, std::min(c.channels, 2u));
	EXPECT_EQ(player_at_hand(ctx).bridge.audio.samples_per_sec, c.rate);
	EXPECT_EQ(player_at_hand(ctx).bridge.audio.format, AUDIO_FORMAT_16BIT);

	/* More than two channels: at the level libVLC's own stereo mix gives the same content
	 * (the 16-bit file of it, as libVLC alone may crash on 64-bit float ones). */
	double want[2] = {tone_level, tone_level};
	if (c.share) {
		want[0] = want[1] = c.share * tone_level;
	} else if (c.channels > 2) {
		Stereo alone = libvlc_alone(tone_clip({"pcm_s16le", c.channels, c.rate}));
		want[0] = middle_peak(alone.left);
		want[1] = middle_peak(alone.right);
	}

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
		EXPECT_GE(t.peak, 0.85 * want[ch]);
		EXPECT_LE(t.peak, 1.15 * want[ch]);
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
			 ::testing::Values(AudioCase{"pcm_f64le", 3, 48000, 1.0},
					   AudioCase{"pcm_f64le", 4, 48000, 1.25}, AudioCase{"pcm_f64le", 5, 48000},
					   AudioCase{"pcm_f64le", 7, 44100, 2.20710678}),
			 [](const ::testing::TestParamInfo<AudioCase> &info) {
				 return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.rate);
			 });

/* A surround file whose every channel carries a tone of its own frequency, so that one run
 * shows the share of each channel in left and right. */
struct SurroundCase {
	const char *layout; /* ffmpeg's name; channels in its order */
	std::vector<const char *> names;
	const char *codec;
};

void PrintTo(const SurroundCase &c, std::ostream *os)
{
	*os << c.layout << " " << c.codec;
}

constexpr double surround_hz[] = {300, 500, 700, 900, 1100, 1300, 1700, 1900};
constexpr double surround_level = 0.05;

std::string surround_clip(const SurroundCase &c, const char *codec)
{
	std::string exprs;
	for (size_t i = 0; i < c.names.size(); i++)
		exprs += (i ? "|" : "") + std::to_string(surround_level) + "*sin(2*PI*" +
			 std::to_string((int)surround_hz[i]) + "*t)";
	return test_media(std::string("bridge-surround-") + c.layout + "-" + codec + ".wav",
			  "-f lavfi -i 'aevalsrc=" + exprs + ":s=48000:d=1.5:c=" + c.layout + "' -c:a " + codec);
}

/* Each channel's share in left and right, over the middle of the sound. */
std::vector<std::pair<double, double>> channel_shares(const Stereo &s, size_t channels)
{
	std::vector<std::pair<double, double>> shares;
	const size_t window = 4800, from = s.left.size() / 2 - window / 2;
	for (size_t c = 0; c < channels; c++)
		shares.push_back({tone_amplitude(s.left, from, window, surround_hz[c], 48000) / surround_level,
				  tone_amplitude(s.right, from, window, surround_hz[c], 48000) / surround_level});
	return shares;
}

class BridgeSurroundReal : public ::testing::TestWithParam<SurroundCase> {};

/* The host hears every channel of a 5.1 or 7.1 stream at the level libVLC's own stereo mix
 * gives it (front unity, centre and surrounds lower, LFE left out), in every sample format. */
TEST_P(BridgeSurroundReal, EachChannelAtLibvlcsOwnLevel)
{
	const SurroundCase &c = GetParam();
	std::string path = surround_clip(c, c.codec);
	/* libVLC alone may crash on a 64-bit float stream of this kind: its 32-bit twin instead. */
	std::string reference = std::string(c.codec) == "pcm_f64le" ? surround_clip(c, "pcm_f32le") : path;
	ASSERT_FALSE(path.empty());
	ASSERT_FALSE(reference.empty());

	TestHost host(real_in_process());
	Stereo alone = libvlc_alone(reference);
	ASSERT_GT(alone.left.size(), 48000u) << "libVLC alone played too little";
	auto want = channel_shares(alone, c.names.size());
	/* What libVLC alone does with the front pair, so that the comparison below means something. */
	ASSERT_NEAR(want[0].first, 1.0, 0.05);
	ASSERT_NEAR(want[0].second, 0.0, 0.05);

	OBSSourceAutoRelease source = host.create_source(once({path}));
	AudioTap tap(source);
	Shown shown(source);
	ASSERT_TRUE(wait_until([&] { return player_state(source) == libvlc_Ended; }, 10));
	ASSERT_TRUE(wait_until([&] { return tap.frames() >= 60000; }, 3)) << tap.frames() << " frames heard";
	Stereo heard = {tap.channel(0), tap.channel(1)};
	auto got = channel_shares(heard, c.names.size());
	for (size_t ch = 0; ch < c.names.size(); ch++) {
		printf("%s %s: libVLC %.4f / %.4f, host %.4f / %.4f\n", c.layout, c.names[ch], want[ch].first,
		       want[ch].second, got[ch].first, got[ch].second);
		EXPECT_NEAR(got[ch].first, want[ch].first, 0.03) << c.names[ch] << " in the left";
		EXPECT_NEAR(got[ch].second, want[ch].second, 0.03) << c.names[ch] << " in the right";
	}
}

std::vector<SurroundCase> surround_cases()
{
	std::vector<SurroundCase> cases;
	for (const char *codec : sample_codecs) {
		cases.push_back({"5.1", {"FL", "FR", "FC", "LFE", "BL", "BR"}, codec});
		cases.push_back({"7.1", {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"}, codec});
	}
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BridgeSurroundReal, ::testing::ValuesIn(surround_cases()),
			 [](const ::testing::TestParamInfo<SurroundCase> &info) {
				 std::string name = std::string(info.param.layout) + "_" + (info.param.codec + 4);
				 std::replace(name.begin(), name.end(), '.', '_');
				 return name;
			 });

/* A 5.1 stream whose fronts, centre and surrounds together exceed full scale: libVLC's mix
 * saturates, and so must the module's (16-bit samples that wrapped would come out at the other
 * sign, far below full scale). */
TEST(BridgeSurroundRealLoud, MixBeyondFullScaleSaturatesAsLibvlcDoes)
{
	/* A 50 Hz square wave at 0.6 on every channel: 0.6 x (1 + 0.7071 + 0.7071) on each side. */
	std::string path = test_media("bridge-surround-loud.wav",
				      "-f lavfi -i 'aevalsrc=0.6*(2*gte(sin(2*PI*50*t)\\,0)-1):s=48000:d=1:c=5.1' "
				      "-c:a pcm_s16le");
	ASSERT_FALSE(path.empty());
	TestHost host(real_in_process());
	Stereo alone = libvlc_alone(path);
	ASSERT_GT(alone.left.size(), 24000u);

	OBSSourceAutoRelease source = host.create_source(once({path}));
	AudioTap tap(source);
	Shown shown(source);
	ASSERT_TRUE(wait_until([&] { return player_state(source) == libvlc_Ended; }, 10));
	ASSERT_TRUE(wait_until([&] { return tap.frames() >= 40000; }, 3)) << tap.frames() << " frames heard";
	Stereo heard = {tap.channel(0), tap.channel(1)};

	/* The level of most samples (the median of their magnitudes) over the middle half. */
	auto typical = [](const std::vector<float> &s) {
		std::vector<float> m;
		for (size_t i = s.size() / 4; i < s.size() * 3 / 4; i++)
			m.push_back(std::fabs(s[i]));
		std::nth_element(m.begin(), m.begin() + m.size() / 2, m.end());
		return m.empty() ? 0.0 : (double)m[m.size() / 2];
	};
	EXPECT_GT(typical(alone.left), 0.99) << "libVLC alone saturates";
	EXPECT_NEAR(typical(heard.left), typical(alone.left), 0.01);
	EXPECT_NEAR(typical(heard.right), typical(alone.right), 0.01);
}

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
 * its timestamps, at both edges, within 10 ms: less than half of one of libVLC's sound blocks
 * (1024 samples, 21 ms), so that a block stamped a block early or late fails (measured: within
 * 0.5 ms). */
TEST(BridgeAvReal, SoundAndPicturesMeetWithinHalfASoundBlock)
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

	TestHost host(real_in_process(30));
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
	EXPECT_NEAR(((double)tone_from - (double)blue_from) / 1e6, 0.0, 10.0) << "ms of sound ahead of the picture";
	EXPECT_NEAR(((double)tone_to - (double)red_again) / 1e6, 0.0, 10.0) << "ms at the end of the tone";
}

/* A continuous tone as the first item, with pictures: the host's mix of it has no silent gap from
 * its first sound until the tone ends (a hole of 75 to 80 ms about a second in was heard in some
 * plays), and the blocks the module hands over follow each other without a gap in their times,
 * where the host would put silence. The mix is what the host's audio output sends on. */
TEST(BridgeAudioRealContinuity, ToneOfTheFirstItemHasNoSilentGap)
{
	std::string path =
	    test_media("bridge-tone-with-pictures.mkv",
		       "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 "
		       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -t 4");
	ASSERT_FALSE(path.empty());
	struct Heard {
		std::mutex mutex;
		std::vector<std::pair<uint64_t, uint32_t>> blocks; /* timestamp, frames */
		std::vector<float> mix;                            /* the left channel */
		static void block(void *param, obs_source_t *, const struct audio_data *audio, bool)
		{
			auto *self = static_cast<Heard *>(param);
			std::lock_guard<std::mutex> guard(self->mutex);
			self->blocks.push_back({audio->timestamp, audio->frames});
		}
		static void mixed(void *param, size_t, struct audio_data *audio)
		{
			auto *self = static_cast<Heard *>(param);
			const float *left = (const float *)audio->data[0];
			std::lock_guard<std::mutex> guard(self->mutex);
			self->mix.insert(self->mix.end(), left, left + audio->frames);
		}
		size_t first_sound() const
		{
			return (size_t)(std::find_if(mix.begin(), mix.end(), [](float v) { return v != 0.0f; }) -
					mix.begin());
		}
	} heard;
	TestHost host(real_in_process(30));
	OBSSourceAutoRelease source = host.create_source(once({path}));
	obs_source_add_audio_capture_callback(source, Heard::block, &heard);
	ASSERT_TRUE(audio_output_connect(obs_get_audio(), 0, nullptr, Heard::mixed, &heard));
	obs_set_output_source(0, source);
	ASSERT_TRUE(wait_until([&] { return player_state(source) == libvlc_Ended; }, 15));
	/* The host mixes with a delay of its own: until the whole tone has gone through. */
	EXPECT_TRUE(wait_until(
	    [&] {
		    std::lock_guard<std::mutex> guard(heard.mutex);
		    return heard.mix.size() > heard.first_sound() + 4 * 48000;
	    },
	    5));
	obs_set_output_source(0, nullptr);
	audio_output_disconnect(obs_get_audio(), 0, Heard::mixed, &heard);
	obs_source_remove_audio_capture_callback(source, Heard::block, &heard);

	std::lock_guard<std::mutex> guard(heard.mutex);
	const auto &b = heard.blocks;
	ASSERT_GT(b.size(), 100u);
	for (size_t i = 1; i < b.size(); i++) {
		/* The file's times are whole milliseconds: a block may start up to 1 ms off. */
		const double gap_ms =
		    ((double)b[i].first - (double)b[i - 1].first - (double)b[i - 1].second * 1e9 / 48000) / 1e6;
		EXPECT_LT(gap_ms, 3.0) << "a gap between blocks " << (double)(b[i].first - b[0].first) / 1e9
				       << " s after the start";
	}
	/* In the mix: runs of samples of exactly zero, which a tone has only one at a time. */
	const std::vector<float> &s = heard.mix;
	const size_t from = heard.first_sound(), to = std::min(s.size(), from + (size_t)(3.9 * 48000));
	ASSERT_GT(to, from + (size_t)(3.8 * 48000)) << "the tone in the mix";
	size_t run = 0, longest = 0, at = 0;
	for (size_t i = from; i < to; i++) {
		run = s[i] == 0.0f ? run + 1 : 0;
		if (run > longest) {
			longest = run;
			at = i + 1 - run;
		}
	}
	EXPECT_LE(longest, 2u) << "a silent gap of " << longest / 48.0 << " ms in the mix, "
			       << (double)(at - from) / 48000 << " s after the start";
}

} // namespace
