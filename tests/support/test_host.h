// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The real libobs, started headless in the test process, with the module loaded from the build
 * tree the way the host application loads it. One TestHost per process (ctest runs every test
 * case in a process of its own). */

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <obs.h>
#include <obs.hpp>

struct HostOptions {
	/* Every block of the host allocator is back after shutdown (false for a test that leaves a
	 * source's session stuck in libVLC past the host's shutdown, and checks that itself). */
	bool all_freed_at_shutdown = true;
	/* Value of the libVLC override: a library path, "" for a path that cannot be opened,
	 * nullptr for the system's libvlc. */
	const char *libvlc = nullptr;
	/* A video reset is needed for the host to apply source settings at all. */
	bool video = true;
	uint32_t width = 64;
	uint32_t height = 64;
	uint32_t fps = 10;
	uint32_t sample_rate = 48000;
	/* How the module is loaded: as the host loads it (the built .so through obs_open_module),
	 * in process (the test links corvale_core and its obs_module_load runs with the test's own
	 * copy of the module's globals, so the test can call module functions directly), or not. */
	enum class Module { shared, in_process, none } module = Module::shared;
	/* Added to the options of every instance of the real libVLC made in the process (module in
	 * process only: the shared module's copy of libVLC's binding is out of the test's reach).
	 * libVLC drops a picture that reaches its output late, an item's last picture too, and its
	 * decoder skips pictures it decodes late: on a loaded machine a clip then loses pictures
	 * whatever the module does. The tests check what the module hands over, so libVLC is asked
	 * to decode and show every picture, however late. */
	std::vector<std::string> libvlc_options = {"--no-drop-late-frames", "--no-skip-frames"};
	/* Keep libVLC's own messages for TestHost::libvlc_log (same reach as libvlc_options). */
	bool keep_libvlc_log = false;
};

class TestHost {
      public:
	explicit TestHost(const HostOptions &options = {});
	~TestHost();
	TestHost(const TestHost &) = delete;
	TestHost &operator=(const TestHost &) = delete;

	bool started() const { return started_; }
	bool module_loaded() const { return module_ != nullptr; }
	bool type_registered() const;

	/* Log lines captured since start, "LEVEL text" (LEVEL: 100 error, 200 warning, 300 info, 400 debug),
	 * and when the line came (the host's log only). */
	struct LogLine {
		int level;
		std::string text;
		std::chrono::steady_clock::time_point at{};
	};
	std::vector<LogLine> log() const;
	/* Lines that contain `needle`. */
	std::vector<LogLine> log_matching(const std::string &needle) const;

	/* libVLC's messages since start, "LEVEL module: text" (LEVEL: libVLC's, 0 debug ... 4 error),
	 * when HostOptions::keep_libvlc_log was set. */
	std::vector<LogLine> libvlc_log() const;
	std::vector<LogLine> libvlc_log_matching(const std::string &needle) const;

	/* A source of the module's type; settings may be nullptr. Released by the caller. */
	obs_source_t *create_source(obs_data_t *settings = nullptr, const char *name = "vlc");

      private:
	static void log_handler(int level, const char *format, va_list args, void *param);
	void bind_libvlc_options(const HostOptions &options);
	bool started_ = false;
	bool all_freed_at_shutdown_ = true;
	bool in_process_ = false;
	obs_module_t *module_ = nullptr;
	mutable std::mutex log_mutex_;
	std::vector<LogLine> log_;
	std::vector<LogLine> libvlc_log_;
	static void libvlc_log_handler(void *param, int level, const struct vlc_log_t *context, const char *format,
				       va_list args);
};

/* The real libVLC with the module in process, for tests that read the module's own state;
 * `fps` for tests that need the host to render more often than the default. */
inline HostOptions real_in_process(uint32_t fps = HostOptions{}.fps)
{
	HostOptions options;
	options.module = HostOptions::Module::in_process;
	options.fps = fps;
	return options;
}

/* Polls `condition` every 5 ms until it holds or `seconds` pass; true when it held. */
bool wait_until(const std::function<bool()> &condition, double seconds);

/* The host's id of the hotkey registered under `name`, or OBS_INVALID_HOTKEY_ID. */
obs_hotkey_id hotkey_named(const char *name);

/* Settings for a source: the playlist items. */
OBSDataAutoRelease playlist_settings(const std::vector<std::string> &items);
/* The same with loop, play-and-pause and the visibility behaviour set, shuffle off. */
OBSDataAutoRelease settings_for(const std::vector<std::string> &items, bool loop = false, bool play_and_pause = false,
				const char *behavior = "stop_restart");

/* A media file made by ffmpeg into the build tree's cache, once per name. The arguments go
 * between "ffmpeg -y -loglevel error" and the output path. Empty string on failure. */
std::string test_media(const std::string &name, const std::string &ffmpeg_args);

/* A clip of ffmpeg's test picture, `width` x `height` at 25 fps in MPEG-4 Part 2, with a 440 Hz
 * tone in AAC, `seconds` long, made by test_media under `name` (its extension picks the
 * container); `extra` goes before the output path. Empty string on failure. */
std::string test_clip(const std::string &name, uint32_t width, uint32_t height, double seconds,
		      const std::string &extra = "");

/* obs_source_update on the host's video thread, waiting for it: libobs merges the settings on the
 * calling thread and reads them unlocked on the video thread, so it expects updates from there. */
void update_on_graphics_thread(obs_source_t *source, obs_data_t *settings);

/* The source's playlist position as a script reads it, through its get_playlist_item procedure.
 * `called` is false when the source has no such procedure. */
struct PlaylistItem {
	bool called = false;
	long long index = -2;
	long long count = -1;
	std::string path;
};
PlaylistItem playlist_item(obs_source_t *source);
/* play_playlist_item through the source's procedure: its "done". */
bool play_playlist_item(obs_source_t *source, long long index);

/* Folder for files a test makes; created empty for each call. */
std::string scratch_dir(const std::string &name);

/* Pictures the host received from a source, seen through a pass-through async video filter. */
class FrameTap {
      public:
	struct Frame {
		video_format format;
		uint32_t width, height;
		bool full_range;
		uint64_t timestamp;
		/* The host's frame time of the render that took it (obs_get_video_frame_time). */
		uint64_t rendered_ns;
		uint32_t linesize[MAX_AV_PLANES];
		std::vector<uint8_t> planes[MAX_AV_PLANES];
		float color_matrix[16];
		float color_range_min[3], color_range_max[3];
	};
	/* `plane_bytes`: at most that many bytes of each plane kept (for a long play whose pictures
	 * tell themselves by their first samples: whole pictures would swell the process). */
	explicit FrameTap(obs_source_t *source, bool keep_pixels = true, size_t plane_bytes = SIZE_MAX);
	~FrameTap();
	size_t count() const;
	/* Whether a picture of this size has reached the host. */
	bool saw_size(uint32_t width, uint32_t height) const;
	std::vector<Frame> frames() const;
	Frame last() const;

      private:
	static obs_source_frame *filter_video(void *data, obs_source_frame *frame);
	friend struct FrameTapRegistration;
	obs_source_t *source_;
	obs_source_t *filter_ = nullptr;
	bool keep_pixels_;
	size_t plane_bytes_;
	mutable std::mutex mutex_;
	std::vector<Frame> frames_;
};

/* Audio the host received from a source, through its audio capture callback (float planar). */
class AudioTap {
      public:
	explicit AudioTap(obs_source_t *source);
	~AudioTap();
	size_t blocks() const;
	size_t frames() const;
	/* Samples of one channel, concatenated. */
	std::vector<float> channel(size_t index) const;
	/* The last `count` samples of one channel (fewer while fewer arrived). */
	std::vector<float> channel_tail(size_t index, size_t count) const;
	std::vector<uint64_t> timestamps() const;

      private:
	static void capture(void *param, obs_source_t *source, const struct audio_data *audio, bool muted);
	obs_source_t *source_;
	mutable std::mutex mutex_;
	size_t blocks_ = 0;
	std::vector<float> channels_[MAX_AUDIO_CHANNELS];
	std::vector<uint64_t> timestamps_;
};

/* What the host's mix sends on (mix 0, left channel), from when the tap is made: what a user
 * hears of the source, the sound the host holds of an item and then drops included. */
class MixTap {
      public:
	MixTap();
	~MixTap();
	std::vector<float> samples() const;
	/* The host's time (ns) of each mixed block's first sample and its frames, in order. */
	struct Block {
		uint64_t timestamp;
		uint32_t frames;
	};
	std::vector<Block> blocks() const;
	/* The host's time (ns) of a sample of samples(), 0 beyond them. */
	uint64_t time_of(size_t sample) const;
	/* Whether the last `windows` 10 ms windows are silent: what the source played has been
	 * mixed to its end. */
	bool silent_tail(size_t windows) const;

      private:
	static void callback(void *param, size_t mix, struct audio_data *data);
	mutable std::mutex mutex_;
	std::vector<float> samples_;
	std::vector<Block> blocks_;
};
