// SPDX-License-Identifier: GPL-2.0-or-later
/* libVLC's log as the module reads it, against the fake libVLC: an error belongs to the item of
 * the source whose Opening its thread raised last, never to another source's nor to an item the
 * source has left; what is kept of an item; and what still reaches standard error. */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fake_host.h"
#include "libvlc/log_capture.h"
#include "source/worker/context.h"

namespace {

/* A thread of libVLC's (an item's input thread): runs what it is given, in turn, until it ends. */
class LibvlcThread {
      public:
	LibvlcThread() : thread_([this] { run(); }) {}
	~LibvlcThread()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			ending_ = true;
		}
		wake_.notify_all();
		thread_.join();
	}
	/* Runs `work` there and waits for it. */
	void call(std::function<void()> work)
	{
		std::unique_lock<std::mutex> lock(mutex_);
		const uint64_t ticket = ++posted_;
		work_.push_back(std::move(work));
		wake_.notify_all();
		wake_.wait(lock, [&] { return done_ >= ticket; });
	}

      private:
	void run()
	{
		std::unique_lock<std::mutex> lock(mutex_);
		for (;;) {
			wake_.wait(lock, [&] { return ending_ || !work_.empty(); });
			if (work_.empty())
				return;
			auto work = std::move(work_.front());
			work_.pop_front();
			lock.unlock();
			work();
			lock.lock();
			done_++;
			wake_.notify_all();
		}
	}
	std::mutex mutex_;
	std::condition_variable wake_;
	std::deque<std::function<void()>> work_;
	uint64_t posted_ = 0, done_ = 0;
	bool ending_ = false;
	std::thread thread_;
};

void error(const char *module, const char *object, const char *text)
{
	fakevlc_log_message(LIBVLC_ERROR, module, object, text);
}

class LogCapture : public ::testing::Test {
      protected:
	void SetUp() override
	{
		OBSDataAutoRelease settings = playlist_settings({"/media/a.mkv"});
		left = host.create_source(settings, "left");
		right = host.create_source(settings, "right");
		ASSERT_EQ(fakevlc_player_count(), 2u);
		left_slot = static_cast<playlist_source *>(obs_obj_get_data(left))->log_slot;
		right_slot = static_cast<playlist_source *>(obs_obj_get_data(right))->log_slot;
		ASSERT_NE(left_slot, 0u);
		ASSERT_NE(left_slot, right_slot);
	}
	/* An Opening raised on `thread` by the source's player claims that thread. */
	void open_on(LibvlcThread &thread, size_t player)
	{
		thread.call([player] { fakevlc_raise(fakevlc_player(player), libvlc_MediaPlayerOpening); });
	}

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease left, right;
	uint64_t left_slot = 0, right_slot = 0;
};

TEST_F(LogCapture, ErrorsGoToTheSourceWhoseOpeningTheirThreadRaised)
{
	LibvlcThread left_input, right_input, other;
	open_on(left_input, 0);
	open_on(right_input, 1);
	/* Interleaved, as two sources' inputs log at once. */
	left_input.call([] { error("filesystem", "stream", "cannot open file /a.mkv (Permission denied)"); });
	right_input.call([] { error("avformat", "demux", "Could not open /b.mp4"); });
	other.call([] { error("main", "decoder", "on a thread no Opening claimed"); });
	left_input.call([] { fakevlc_log_message(LIBVLC_WARNING, "mkv", "demux", "a warning"); });
	EXPECT_EQ(log_capture_item_errors(left_slot), "filesystem stream: cannot open file /a.mkv (Permission denied)");
	EXPECT_EQ(log_capture_item_errors(right_slot), "avformat demux: Could not open /b.mp4");

	/* The left source's next item opens on a new thread: the old one's later words are not its. */
	LibvlcThread next_input;
	open_on(next_input, 0);
	EXPECT_EQ(log_capture_item_errors(left_slot), "");
	left_input.call([] { error("filesystem", "stream", "the item left before"); });
	next_input.call([] { error("mp4", "demux", "no moov"); });
	EXPECT_EQ(log_capture_item_errors(left_slot), "mp4 demux: no moov");
	EXPECT_EQ(log_capture_item_errors(right_slot), "avformat demux: Could not open /b.mp4");
}

TEST_F(LogCapture, KeepsTheFirstTwoComplaintsAndTheInputsLastWordOnlyWithoutThem)
{
	LibvlcThread input;
	open_on(input, 0);
	input.call([] {
		error("main", "input", "Your input can't be opened");
		error("main", "input", "VLC is unable to open the MRL 'file:///e.mkv'.\nCheck the log for details.");
	});
	EXPECT_EQ(log_capture_item_errors(left_slot),
		  "main input: VLC is unable to open the MRL 'file:///e.mkv'. Check the log for details.");
	input.call([] {
		error("cache_read", "stream", "cannot pre fill buffer");
		error("cache_read", "stream", "cannot pre fill buffer");
		error("mjpeg", "demux", "cannot peek");
		error("es", "demux", "a third complaint");
	});
	EXPECT_EQ(log_capture_item_errors(left_slot),
		  "cache_read stream: cannot pre fill buffer; mjpeg demux: cannot peek");
	/* A long text is cut, on one line. */
	const std::string long_text(1000, 'x');
	LibvlcThread next;
	open_on(next, 0);
	next.call([&] { error("ts", "demux", long_text.c_str()); });
	const std::string kept = log_capture_item_errors(left_slot);
	EXPECT_LT(kept.size(), 300u);
	EXPECT_EQ(kept.rfind("ts demux: xxx", 0), 0u) << kept;
}

/* Setting a callback silences libVLC's console logger: its errors still reach standard error as
 * it wrote them, which the player's libvlc-stderr.log reads; its debug messages do not. */
TEST_F(LogCapture, ErrorsStillReachStandardErrorAsLibvlcWroteThem)
{
	LibvlcThread input;
	testing::internal::CaptureStderr();
	input.call([] {
		error("filesystem", "stream", "cannot open file /a.mkv (Permission denied)");
		fakevlc_log_message(LIBVLC_DEBUG, "main", "input", "a debug message");
	});
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("[0000000000001000] filesystem stream error: cannot open file /a.mkv (Permission denied)\n"),
		  std::string::npos)
	    << err;
	EXPECT_EQ(err.find("a debug message"), std::string::npos) << err;
}

} // namespace
