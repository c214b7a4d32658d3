// SPDX-License-Identifier: GPL-2.0-or-later
#include "test_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>
#include <media-io/audio-io.h>
#include <obs-nix-platform.h>
#include <util/bmem.h>
#include <util/platform.h>

#include "../../libvlc/libvlc_binding.h"
#include "../../libvlc/locate_libvlc.h"

namespace fs = std::filesystem;

/* Only these two of Xlib; its header's macros clash with GoogleTest's. */
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(_XDisplay *display);
}
// One connection for the whole file: the TestHost constructor opens it and hands it to libobs, and
// the destructor closes it after obs_shutdown, since libobs keeps using it until then.
static _XDisplay *x_display;

/* Present when the test links corvale_core (in-process module). */
extern "C" bool obs_module_load(void) __attribute__((weak));
// A weak function that is not linked has a null address, so its name can be tested like a pointer
// before it is called.
extern "C" void obs_module_unload(void) __attribute__((weak));
/* Present when the test links the fake libVLC. */
extern "C" void fakevlc_reset(void) __attribute__((weak));

/* The module's table of libVLC's functions and the library it opened, present with it. */
extern libvlc_function_table vlc __attribute__((weak));
// For weak data it is the address that is null when the symbol is absent, so &vlc and
// &libvlc_module have to be tested before either value is read.
extern void *libvlc_module __attribute__((weak));

/* The module makes libVLC's instances itself; the test only adds its options to each. */
namespace {
// libVLC's functions are plain C pointers with no room for a context, so the replacements below
// find their state in this one global. Its option strings must stay unchanged while libvlc_new
// reads them, as only pointers to their text are passed.
struct LibvlcNew {
	decltype(vlc.libvlc_new) real = nullptr;
	std::vector<std::string> options;
	// Null when nothing is to be kept. The TestHost destructor clears it, so a message that comes
	// later no longer reaches a host that is gone.
	TestHost *log_host = nullptr;
	/* libVLC keeps one log callback per instance, which the module sets: the test's goes in
	 * front of it and hands every message on. */
	decltype(vlc.libvlc_log_set) real_log_set = nullptr;
	libvlc_log_cb module_log = nullptr;
	void *module_log_data = nullptr;
	// TestHost::libvlc_log_handler is private, so the free function below cannot name it; the
	// member bind_libvlc_options stores its address here.
	void (*log_handler)(void *, int, const struct vlc_log_t *, const char *, va_list) = nullptr;
} libvlc_new_hook;

void log_to_test_and_module(void *, int level, const libvlc_log_t *context, const char *format, va_list args)
{
	LibvlcNew &hook = libvlc_new_hook;
	if (hook.log_host) {
		// Formatting uses up a va_list, and the module's callback still has to read the same
		// arguments afterwards. The test therefore gets a copy and the module gets args itself.
		va_list copy;
		va_copy(copy, args);
		hook.log_handler(hook.log_host, level, context, format, copy);
		va_end(copy);
	}
	if (hook.module_log)
		hook.module_log(hook.module_log_data, level, context, format, args);
}

// Takes the place of libvlc_log_set in the module's table. It stores the module's callback and
// data before it installs the combined one, because messages may arrive as soon as libVLC knows
// the callback.
void libvlc_log_set_with_test(libvlc_instance_t *instance, libvlc_log_cb cb, void *data)
{
	LibvlcNew &hook = libvlc_new_hook;
	hook.module_log = cb;
	hook.module_log_data = data;
	hook.real_log_set(instance, log_to_test_and_module, nullptr);
}

// Takes the place of libvlc_new in the module's table. The test's options follow the module's own:
// with 3 arguments from the module and the 2 default options, libVLC is called with 5.
libvlc_instance_t *libvlc_new_with_test_options(int argc, const char *const *argv)
{
	LibvlcNew &hook = libvlc_new_hook;
	std::vector<const char *> args(argv, argv + argc);
	for (const std::string &option : hook.options)
		args.push_back(option.c_str());
	libvlc_instance_t *instance = hook.real((int)args.size(), args.data());
	if (!instance) {
		/* libVLC refuses an option it does not know: say which were added. */
		std::string added;
		for (const std::string &option : hook.options)
			added += " " + option;
		ADD_FAILURE() << "libVLC made no instance with the test's options:" << added;
		// The module sees the same null it would get from libVLC itself, so its own error path
		// still runs.
		return nullptr;
	}
	return instance;
}
} // namespace

namespace {
/* ctest runs each case in a process of its own, but a test binary run by hand runs them all in
 * one: each case then starts from a fresh fake, not from the handles and counts of the cases
 * before it (the module's record of a player released by the case before is not this case's). */
class FreshFakeForEachCase : public ::testing::EmptyTestEventListener {
	// Called without a test for null, because the listener is appended only where fakevlc_reset is
	// linked.
	void OnTestStart(const ::testing::TestInfo &) override { fakevlc_reset(); }
};
// The value is of no use in itself: initialising it runs the lambda before main, so the listener
// is in place before the first case. GoogleTest owns an appended listener and deletes it.
const bool fresh_fake_registered = [] {
	if (fakevlc_reset)
		::testing::UnitTest::GetInstance()->listeners().Append(new FreshFakeForEachCase);
	return true;
}();
} // namespace

// Brings libobs up step by step. An early return leaves started_ false when libobs did not start,
// and the destructor then skips the shutdown. Failures are recorded with ADD_FAILURE and EXPECT,
// since GoogleTest's ASSERT macros cannot be used in a constructor; a test can ask started() and
// module_loaded() before it goes on.
TestHost::TestHost(const HostOptions &options) : all_freed_at_shutdown_(options.all_freed_at_shutdown)
{
	if (options.libvlc)
		setenv(CORVALE_LIBVLC_ENV, options.libvlc, 1);
	else
		unsetenv(CORVALE_LIBVLC_ENV);

	// Set before obs_startup so that the lines of the startup are captured too. The handler holds
	// a plain pointer to this object, which is why the destructor has to take it back.
	base_set_log_handler(log_handler, this);

	/* libobs needs a display connection even without video; the test script runs Xvfb. */
	x_display = XOpenDisplay(nullptr);
	if (!x_display) {
		ADD_FAILURE() << "no X display: run the tests through scripts/test.sh (it starts Xvfb)";
		return;
	}
	// Platform and display come before obs_startup, which already needs them to set up hotkeys.
	obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
	obs_set_nix_platform_display(x_display);

	if (!obs_startup("en-US", nullptr, nullptr)) {
		ADD_FAILURE() << "obs_startup failed";
		return;
	}
	started_ = true;

	struct obs_audio_info audio = {};
	audio.samples_per_sec = options.sample_rate;
	audio.speakers = SPEAKERS_STEREO;
	EXPECT_TRUE(obs_reset_audio(&audio));

	if (options.video) {
		struct obs_video_info video = {};
		video.graphics_module = "libobs-opengl";
		// The rate is a fraction: 10 over 1 gives a picture every 100 ms, which also sets how
		// often async sources are looked at for new pictures.
		video.fps_num = options.fps;
		video.fps_den = 1;
		// Base and output have the same size, so the picture is not scaled on its way out.
		video.base_width = video.output_width = options.width;
		video.base_height = video.output_height = options.height;
		video.output_format = VIDEO_FORMAT_NV12;
		video.gpu_conversion = true;
		video.colorspace = VIDEO_CS_709;
		video.range = VIDEO_RANGE_PARTIAL;
		video.scale_type = OBS_SCALE_BICUBIC;
		EXPECT_EQ(obs_reset_video(&video), OBS_VIDEO_SUCCESS);
	}

	in_process_ = options.module == HostOptions::Module::in_process;
	if (in_process_) {
		if (!obs_module_load)
			ADD_FAILURE() << "in-process module needs the test to link corvale_core";
		else
			obs_module_load();
		// Has to follow obs_module_load: it returns without doing anything while the table's
		// libvlc_new is still null.
		bind_libvlc_options(options);
	}
	if (options.module == HostOptions::Module::shared) {
		// Opening maps the library and finds its entry points; obs_init_module then runs its
		// obs_module_load. module_ is set back to null when opening fails, because module_loaded()
		// tests just that pointer.
		int result = obs_open_module(&module_, CORVALE_MODULE_PATH, CORVALE_DATA_PATH);
		if (result != MODULE_SUCCESS) {
			ADD_FAILURE() << "obs_open_module failed: " << result;
			module_ = nullptr;
			return;
		}
		if (!obs_init_module(module_))
			ADD_FAILURE() << "obs_init_module failed";
	}
}

/* Libraries unloaded at shutdown (graphics drivers, libVLC's plug-ins, the module) would leave
 * LeakSanitizer's reports without names; keeping them mapped lets the report name them, and lets
 * tests/lsan.supp match the leaks of the system's own libraries. */
static void keep_libraries_loaded()
{
	// RTLD_NOLOAD loads nothing new and finds only what is already mapped, and RTLD_NODELETE marks
	// that library to stay when it is closed later. The handles are not needed again, as the mark
	// stays with the library.
	dl_iterate_phdr(
	    [](struct dl_phdr_info *info, size_t, void *) {
		    // The main program is listed with an empty name and needs no mark.
		    if (info->dlpi_name && *info->dlpi_name)
			    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
		    // Zero tells dl_iterate_phdr to go on to the next library.
		    return 0;
	    },
	    nullptr);
}

// Puts the two replacements into the module's own function table, so that its later calls through
// the table pass through the test. A host that names a libVLC of its own, or a module that has
// bound none, is left as it is.
void TestHost::bind_libvlc_options(const HostOptions &options)
{
	/* The real libVLC only, and only where the module bound it. */
	if (options.libvlc || !&vlc || !&libvlc_module || !vlc.libvlc_new || !libvlc_module)
		return;
	LibvlcNew &hook = libvlc_new_hook;
	// The table outlives a TestHost, so a second host in the same process finds the replacement
	// already there. Saving that as the real function would make it call itself without end.
	if (vlc.libvlc_new != libvlc_new_with_test_options)
		hook.real = vlc.libvlc_new;
	hook.options = options.libvlc_options;
	// Set anew for each host that binds, so messages go to the current one, or to none when this
	// host does not keep them.
	hook.log_host = options.keep_libvlc_log ? this : nullptr;
	hook.log_handler = libvlc_log_handler;
	vlc.libvlc_new = libvlc_new_with_test_options;
	if (vlc.libvlc_log_set != libvlc_log_set_with_test)
		hook.real_log_set = vlc.libvlc_log_set;
	vlc.libvlc_log_set = libvlc_log_set_with_test;
}

// Turns one libVLC message into a LogLine. Text beyond 4095 characters is cut. The formatting is
// done before the lock is taken, so the threads that log hold each other up only for the append.
void TestHost::libvlc_log_handler(void *param, int level, const struct vlc_log_t *context, const char *format,
				  va_list args)
{
	char text[4096];
	va_list copy;
	va_copy(copy, args);
	vsnprintf(text, sizeof(text), format, copy);
	va_end(copy);
	const char *module = nullptr;
	vlc.libvlc_log_get_context(context, &module, nullptr, nullptr);
	auto *host = static_cast<TestHost *>(param);
	std::lock_guard<std::mutex> guard(host->log_mutex_);
	// A message without a module name gets "?", so it reads "?: text" and keeps the form that
	// searches expect.
	host->libvlc_log_.push_back({level, std::string(module ? module : "?") + ": " + text});
}

// Undoes the constructor, and the order matters: libraries are pinned before the shutdown can
// unload them, the module is unloaded while libobs still runs, and the display is closed after
// libobs has let go of it.
TestHost::~TestHost()
{
	keep_libraries_loaded();
	if (started_) {
		if (in_process_) {
			/* Sources are destroyed on the host's destruction thread; the instance they use
			 * must outlive them. */
			obs_wait_for_destroy_queue();
			obs_module_unload();
		}
		obs_shutdown();
		/* Every block the host allocator handed out, to libobs or to the module, is back. */
		if (all_freed_at_shutdown_) {
			// Counted after obs_shutdown, because libobs holds blocks of its own until then.
			EXPECT_EQ(bnum_allocs(), 0) << "blocks of the host allocator still live after shutdown";
		}
	}
	if (x_display)
		XCloseDisplay(x_display);
	x_display = nullptr;
	// A null handler brings back libobs's default one, so later log lines no longer go to this
	// object.
	base_set_log_handler(nullptr, nullptr);
	libvlc_new_hook.log_host = nullptr;
}

bool TestHost::type_registered() const
{
	const char *id;
	// obs_enum_input_types returns false for the first index past the last type, which ends the
	// loop.
	for (size_t i = 0; obs_enum_input_types(i, &id); i++)
		if (strcmp(id, "vlc_source_corvale") == 0)
			return true;
	return false;
}

// libobs logs from several threads, so the line is appended under the mutex. The time is taken at
// the append, which keeps the times in the order of the lines.
void TestHost::log_handler(int level, const char *format, va_list args, void *param)
{
	char text[4096];
	va_list copy;
	va_copy(copy, args);
	vsnprintf(text, sizeof(text), format, copy);
	va_end(copy);
	if (getenv("CORVALE_TEST_VERBOSE"))
		fprintf(stderr, "[obs %d] %s\n", level, text);
	auto *host = static_cast<TestHost *>(param);
	std::lock_guard<std::mutex> guard(host->log_mutex_);
	host->log_.push_back({level, text, std::chrono::steady_clock::now()});
}

std::vector<TestHost::LogLine> TestHost::log() const
{
	// The reader gets a copy made under the lock and can go through it while other threads keep
	// logging.
	std::lock_guard<std::mutex> guard(log_mutex_);
	return log_;
}

std::vector<TestHost::LogLine> TestHost::log_matching(const std::string &needle) const
{
	std::vector<LogLine> lines;
	// log() takes the mutex itself, and the mutex is not recursive, so it must not be held here.
	// The returned copy lives until the loop ends.
	for (auto &line : log())
		if (line.text.find(needle) != std::string::npos)
			lines.push_back(line);
	return lines;
}

std::vector<TestHost::LogLine> TestHost::libvlc_log() const
{
	std::lock_guard<std::mutex> guard(log_mutex_);
	return libvlc_log_;
}

std::vector<TestHost::LogLine> TestHost::libvlc_log_matching(const std::string &needle) const
{
	std::vector<LogLine> lines;
	for (auto &line : libvlc_log())
		if (line.text.find(needle) != std::string::npos)
			lines.push_back(line);
	return lines;
}

obs_source_t *TestHost::create_source(obs_data_t *settings, const char *name)
{
	return obs_source_create("vlc_source_corvale", name, settings, nullptr);
}

bool wait_until(const std::function<bool()> &condition, double seconds)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	// The condition is tested before the clock, so one that already holds succeeds even with 0
	// seconds, and one that comes true during the last sleep still counts.
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

OBSDataAutoRelease playlist_settings(const std::vector<std::string> &items)
{
	// Builds {"playlist": [{"value": "a.mp4"}, {"value": "b.mp4"}]} for two items. The array and
	// the settings take references of their own to what is put in them, so the automatic releases
	// at the end of each scope free nothing still in use.
	OBSDataAutoRelease settings = obs_data_create();
	OBSDataArrayAutoRelease array = obs_data_array_create();
	for (auto &item : items) {
		OBSDataAutoRelease element = obs_data_create();
		obs_data_set_string(element, "value", item.c_str());
		obs_data_array_push_back(array, element);
	}
	obs_data_set_array(settings, "playlist", array);
	return settings;
}

OBSDataAutoRelease settings_for(const std::vector<std::string> &items, bool loop, bool play_and_pause,
				const char *behavior)
{
	OBSDataAutoRelease settings = playlist_settings(items);
	obs_data_set_bool(settings, "loop", loop);
	obs_data_set_bool(settings, "shuffle", false);
	obs_data_set_bool(settings, "playandpause", play_and_pause);
	obs_data_set_string(settings, "playback_behavior", behavior);
	return settings;
}

std::string test_media(const std::string &name, const std::string &ffmpeg_args)
{
	fs::path dir = fs::path(CORVALE_BUILD_DIR) / "test-media";
	fs::create_directories(dir);
	fs::path out = dir / name;
	// The name alone is the key: a file that exists and is not empty is returned whatever the
	// arguments are. Changed arguments therefore need a new name, or the cached file removed.
	if (fs::exists(out) && fs::file_size(out) > 0)
		return out.string();
	/* Made under a temporary name first, so that parallel tests never see half a file. */
	fs::path tmp = dir / (".tmp-" + std::to_string(getpid()) + "-" + name);
	// The temporary name ends in the wanted name and so keeps its extension, from which ffmpeg
	// picks the container. The arguments reach the shell as they are, so a path inside them needs
	// its own quotes.
	std::string command = "ffmpeg -nostdin -y -loglevel error " + ffmpeg_args + " '" + tmp.string() + "'";
	if (std::system(command.c_str()) != 0) {
		fs::remove(tmp);
		return {};
	}
	// Both names are in the same folder, so the rename is a single step, and a process that made
	// the same file meanwhile just has it replaced by an equal one.
	fs::rename(tmp, out);
	return out.string();
}

std::string test_clip(const std::string &name, uint32_t width, uint32_t height, double seconds,
		      const std::string &extra)
{
	char args[256];
	// For 64, 48 and 1.5 the picture input reads "testsrc=size=64x48:rate=25:duration=1.5". Size
	// and length are not added to the name, so clips that differ in them need different names.
	snprintf(args, sizeof(args),
		 "-f lavfi -i testsrc=size=%ux%u:rate=25:duration=%g -f lavfi -i sine=frequency=440:duration=%g "
		 "-c:v mpeg4 -c:a aac -shortest",
		 width, height, seconds, seconds);
	return test_media(name, extra.empty() ? std::string(args) : std::string(args) + " " + extra);
}

void update_on_graphics_thread(obs_source_t *source, obs_data_t *settings)
{
	struct Update {
		obs_source_t *source;
		obs_data_t *settings;
	} update{source, settings};
	// The last argument makes the call wait until the task has run. The task gets a pointer to a
	// local variable, which would be gone by then without the wait.
	obs_queue_task(
	    OBS_TASK_GRAPHICS,
	    [](void *data) {
		    auto *u = static_cast<Update *>(data);
		    obs_source_update(u->source, u->settings);
	    },
	    &update, true);
}

PlaylistItem playlist_item(obs_source_t *source)
{
	PlaylistItem item;
	calldata_t cd;
	calldata_init(&cd);
	item.called = proc_handler_call(obs_source_get_proc_handler(source), "get_playlist_item", &cd);
	const char *path = nullptr;
	// The reads stop at the first value that is missing, and the later fields keep their defaults.
	// The path points into the call data, so it is copied before calldata_free.
	if (item.called && calldata_get_int(&cd, "index", &item.index) && calldata_get_int(&cd, "count", &item.count) &&
	    calldata_get_string(&cd, "path", &path) && path)
		item.path = path;
	calldata_free(&cd);
	return item;
}

bool play_playlist_item(obs_source_t *source, long long index)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_int(&cd, "index", index);
	bool done = false;
	// "done" is read only when the procedure exists, so a source without it gives false.
	bool called = proc_handler_call(obs_source_get_proc_handler(source), "play_playlist_item", &cd) &&
		      calldata_get_bool(&cd, "done", &done);
	calldata_free(&cd);
	return called && done;
}

std::string scratch_dir(const std::string &name)
{
	fs::path dir = fs::path(CORVALE_BUILD_DIR) / "test-scratch" / (name + "-" + std::to_string(getpid()));
	// Two calls with the same name in one process share a folder, and the second one removes what
	// the first one left there.
	fs::remove_all(dir);
	fs::create_directories(dir);
	return dir.string();
}

FrameTap::FrameTap(obs_source_t *source, bool keep_pixels, size_t plane_bytes)
    : source_(source), keep_pixels_(keep_pixels), plane_bytes_(plane_bytes)
{
	/* A filter of its own type per tap would need a type per tap; instead the tap is the
	 * filter's data, handed over through a private create. */
	static std::once_flag once;
	// The filter type is registered once, however many taps are made. What differs between them is
	// the "tap" setting, which carries the tap's address as an integer; create turns it back into
	// the pointer that filter_video receives.
	std::call_once(once, [] {
		struct obs_source_info info = {};
		info.id = "corvale_frame_tap";
		info.type = OBS_SOURCE_TYPE_FILTER;
		info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
		info.get_name = [](void *) { return "frame tap"; };
		info.create = [](obs_data_t *settings, obs_source_t *) -> void * {
			return (void *)(uintptr_t)obs_data_get_int(settings, "tap");
		};
		// Nothing to free: the data is the FrameTap itself, which belongs to the test.
		info.destroy = [](void *) {};
		info.filter_video = FrameTap::filter_video;
		obs_register_source(&info);
	});
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_int(settings, "tap", (long long)(uintptr_t)this);
	filter_ = obs_source_create_private("corvale_frame_tap", "frame tap", settings);
	obs_source_filter_add(source_, filter_);
}

FrameTap::~FrameTap()
{
	// Removing the filter drops the source's reference, and the release drops the one from
	// creation.
	obs_source_filter_remove(source_, filter_);
	obs_source_release(filter_);
}

// Copies what the test may ask for and hands the same frame back, so the source goes on as if
// there were no filter; returning null would withhold the picture.
obs_source_frame *FrameTap::filter_video(void *data, obs_source_frame *frame)
{
	auto *tap = static_cast<FrameTap *>(data);
	if (!tap)
		return frame;
	Frame copy = {};
	copy.format = frame->format;
	copy.width = frame->width;
	copy.height = frame->height;
	copy.full_range = frame->full_range;
	copy.timestamp = frame->timestamp;
	copy.rendered_ns = obs_get_video_frame_time();
	memcpy(copy.color_matrix, frame->color_matrix, sizeof(copy.color_matrix));
	memcpy(copy.color_range_min, frame->color_range_min, sizeof(copy.color_range_min));
	memcpy(copy.color_range_max, frame->color_range_max, sizeof(copy.color_range_max));
	for (int i = 0; i < MAX_AV_PLANES; i++) {
		copy.linesize[i] = frame->linesize[i];
		if (tap->keep_pixels_ && frame->data[i]) {
			uint32_t rows = frame->height;
			// In these 4:2:0 formats the chroma planes have half the rows, rounded up: a height of
			// 5 has 3. Copying the full height would read past the plane.
			if (i > 0 && (frame->format == VIDEO_FORMAT_I420 || frame->format == VIDEO_FORMAT_NV12 ||
				      frame->format == VIDEO_FORMAT_I010 || frame->format == VIDEO_FORMAT_P010))
				rows = (frame->height + 1) / 2;
			// Whole lines are copied, with any padding, so a reader must step by linesize and not
			// by width. A line size of 320 with 240 rows gives 76800 bytes, or plane_bytes_ if
			// that is less.
			copy.planes[i].assign(frame->data[i],
					      frame->data[i] +
						  std::min((size_t)frame->linesize[i] * rows, tap->plane_bytes_));
		}
	}
	std::lock_guard<std::mutex> guard(tap->mutex_);
	tap->frames_.push_back(std::move(copy));
	return frame;
}

size_t FrameTap::count() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return frames_.size();
}

bool FrameTap::saw_size(uint32_t width, uint32_t height) const
{
	std::lock_guard<std::mutex> guard(mutex_);
	for (auto &f : frames_)
		if (f.width == width && f.height == height)
			return true;
	return false;
}

std::vector<FrameTap::Frame> FrameTap::frames() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return frames_;
}

FrameTap::Frame FrameTap::last() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	// Before the first picture this is a zeroed Frame, which a test can tell by its width of 0.
	return frames_.empty() ? Frame{} : frames_.back();
}

AudioTap::AudioTap(obs_source_t *source) : source_(source)
{
	obs_source_add_audio_capture_callback(source_, capture, this);
}

AudioTap::~AudioTap()
{
	// libobs finds the callback by function and parameter together, so both must be the same as in
	// the constructor.
	obs_source_remove_audio_capture_callback(source_, capture, this);
}

void AudioTap::capture(void *param, obs_source_t *, const struct audio_data *audio, bool)
{
	auto *tap = static_cast<AudioTap *>(param);
	std::lock_guard<std::mutex> guard(tap->mutex_);
	tap->blocks_++;
	tap->timestamps_.push_back(audio->timestamp);
	for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
		// Channels the source does not have come as null and stay empty here. Each block adds its
		// samples at the end, so gaps between timestamps do not show in the samples.
		if (!audio->data[c])
			continue;
		auto *samples = reinterpret_cast<const float *>(audio->data[c]);
		tap->channels_[c].insert(tap->channels_[c].end(), samples, samples + audio->frames);
	}
}

size_t AudioTap::blocks() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return blocks_;
}

size_t AudioTap::frames() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	// Channel 0 stands for all: a block has the same number of samples in each channel it carries.
	return channels_[0].size();
}

std::vector<float> AudioTap::channel(size_t index) const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return index < MAX_AUDIO_CHANNELS ? channels_[index] : std::vector<float>{};
}

std::vector<float> AudioTap::channel_tail(size_t index, size_t count) const
{
	std::lock_guard<std::mutex> guard(mutex_);
	if (index >= MAX_AUDIO_CHANNELS)
		return {};
	const std::vector<float> &all = channels_[index];
	// Taking the smaller number keeps the start inside the vector: asked for 480 samples when 100
	// have come, it returns those 100.
	return std::vector<float>(all.end() - (ptrdiff_t)std::min(count, all.size()), all.end());
}

std::vector<uint64_t> AudioTap::timestamps() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return timestamps_;
}

obs_hotkey_id hotkey_named(const char *name)
{
	struct Find {
		const char *name;
		obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
	} find{name};
	obs_enum_hotkeys(
	    [](void *data, obs_hotkey_id id, obs_hotkey_t *key) {
		    auto *f = static_cast<Find *>(data);
		    if (strcmp(obs_hotkey_get_name(key), f->name) == 0)
			    f->id = id;
		    // True keeps the enumeration going, so when several hotkeys share the name, the last
		    // one listed is returned.
		    return true;
	    },
	    &find);
	return find.id;
}

MixTap::MixTap()
{
	// Without a conversion the blocks come in the mix's own format, planar float, which the cast
	// in callback relies on.
	obs_add_raw_audio_callback(0, nullptr, callback, this);
}

MixTap::~MixTap()
{
	obs_remove_raw_audio_callback(0, callback, this);
}

void MixTap::callback(void *param, size_t, struct audio_data *data)
{
	auto *self = static_cast<MixTap *>(param);
	std::lock_guard<std::mutex> lock(self->mutex_);
	const float *left = reinterpret_cast<const float *>(data->data[0]);
	// Leaving before either append keeps samples_ and blocks_ in step: the frames of the blocks
	// add up to the number of samples, and time_of depends on that.
	if (!left)
		return;
	self->samples_.insert(self->samples_.end(), left, left + data->frames);
	self->blocks_.push_back({data->timestamp, data->frames});
}

std::vector<float> MixTap::samples() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return samples_;
}

std::vector<MixTap::Block> MixTap::blocks() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return blocks_;
}

uint64_t MixTap::time_of(size_t sample) const
{
	std::lock_guard<std::mutex> lock(mutex_);
	const uint32_t rate = audio_output_get_sample_rate(obs_get_audio());
	// Walks the blocks and takes off the frames of each one passed. With blocks of 1024 at 48000
	// Hz, sample 1500 is number 476 of the second block, 9916666 ns after that block's timestamp.
	// Each block's own timestamp is used, so rounding does not add up over a long play.
	for (const Block &b : blocks_) {
		if (sample < b.frames)
			return b.timestamp + (uint64_t)sample * 1'000'000'000 / rate;
		sample -= b.frames;
	}
	return 0;
}

bool MixTap::silent_tail(size_t windows) const
{
	std::lock_guard<std::mutex> lock(mutex_);
	// A window is a hundredth of the rate: 5 windows at 48000 Hz are 2400 samples. With fewer
	// samples than that the answer is false, so a mix that has barely begun does not pass as
	// silent. Anything below 0.01 of full scale counts as silence, so faint remains do not matter.
	const size_t n = windows * audio_output_get_sample_rate(obs_get_audio()) / 100;
	if (samples_.size() < n)
		return false;
	return std::all_of(samples_.end() - (ptrdiff_t)n, samples_.end(), [](float x) { return std::fabs(x) < 0.01f; });
}
