// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* An internet radio for tests, on 127.0.0.1 at an ephemeral port, in threads of the test process:
 * an MP3 file sent to each listener at the stream's own rate, as SHOUTcast and
 * Icecast send it. A listener that asks for metadata ("Icy-MetaData: 1") gets a metadata block
 * after every `metaint` bytes, whose StreamTitle moves on through `titles`, one title for
 * `blocks_per_title` blocks, after `silent_blocks` blocks that name none. Every wait inside is
 * bounded by the server's stop. */

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IcyRadio {
      public:
	struct Options {
		std::string mp3;
		std::string name = "Test Radio"; /* icy-name: what libVLC takes for the title */
		std::vector<std::string> titles;
		size_t metaint = 8192;
		/* 128 kbit/s: a block of 8192 bytes is half a second of the stream. */
		size_t bytes_per_second = 16000;
		size_t blocks_per_title = 4;
		/* Blocks at the start without a title: the song is not known yet when the first
		 * sound arrives. */
		size_t silent_blocks = 0;
		/* Over and over, as a radio never ends; else the file once, and the connection closes. */
		bool repeat = true;
	};

	explicit IcyRadio(Options options);
	~IcyRadio();
	IcyRadio(const IcyRadio &) = delete;
	IcyRadio &operator=(const IcyRadio &) = delete;

	bool running() const { return port_ != 0; }
	std::string url() const;

      private:
	void accept_loop();
	void serve(int fd);
	bool send_all(int fd, const std::string &data);
	/* Waits `seconds` or until the server stops; true when it stops. */
	bool pause(double seconds);

	Options options_;
	std::string audio_;
	int listen_fd_ = -1;
	uint16_t port_ = 0;
	std::atomic<bool> stop_{false};
	std::mutex mutex_;
	std::condition_variable stopped_;
	std::thread acceptor_;
	std::vector<std::thread> listeners_;
};
