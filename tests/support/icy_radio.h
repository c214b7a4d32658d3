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
		/* The port to listen on (0: an ephemeral one): a radio started again where it was. */
		uint16_t port = 0;
		/* Each listener is accepted at once and answered only this much later. */
		double answer_after_seconds = 0;
		/* After this many blocks the connection stays open and silent (0: never). */
		size_t stall_after_blocks = 0;
		/* Anything but 200 answers with that status and no stream. */
		int status = 200;
	};

	explicit IcyRadio(Options options);
	~IcyRadio();
	IcyRadio(const IcyRadio &) = delete;
	IcyRadio &operator=(const IcyRadio &) = delete;

	bool running() const { return port_ != 0; }
	uint16_t port() const { return port_; }
	std::string url() const;
	/* When each listener connected (steady clock, seconds), and how many were answered. */
	std::vector<double> connections() const;
	size_t answered() const { return answered_; }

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
	std::atomic<size_t> answered_{0};
	mutable std::mutex mutex_;
	std::vector<double> connections_;
	std::condition_variable stopped_;
	std::thread acceptor_;
	std::vector<std::thread> listeners_;
};
