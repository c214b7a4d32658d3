// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* A small HTTP/1.1 file server for tests, on 127.0.0.1 at an ephemeral port, in threads of the
 * test process. It serves the files of one folder with Range requests (206 partial content),
 * answers every request with "Connection: close", and has fault modes for reliability tests.
 * It stops by itself when destroyed and after `lifetime_seconds`; every wait inside is bounded. */

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpServer {
      public:
	enum class Mode {
		normal,
		refuse,        /* nothing listens on the port: connections are refused */
		never_answer,  /* accepts and reads the request, never answers */
		stall_after,   /* sends headers and `fault_bytes` of the body, then nothing */
		close_after,   /* sends headers and `fault_bytes` of the body, then closes */
		garbage,       /* answers with bytes that are not HTTP, then closes */
		redirect_loop, /* every request is redirected to another path of the same server */
		stall_at,      /* on every request, the body up to file offset `fault_bytes`, then the
				* connection stays open and silent until the server stops: the stream
				* stalls for good, whatever ranges the client asks for */
		live,          /* as a live stream: the whole file without a length, no ranges (a Range
				* header is ignored), then the connection closes */
	};
	struct Options {
		std::string root;
		Mode mode = Mode::normal;
		size_t fault_bytes = 0;
		double lifetime_seconds = 120;
	};

	explicit HttpServer(const Options &options);
	~HttpServer();
	HttpServer(const HttpServer &) = delete;
	HttpServer &operator=(const HttpServer &) = delete;

	bool running() const { return port_ != 0; }
	uint16_t port() const { return port_; }
	/* "http://127.0.0.1:<port>/<name>", the name percent-encoded where needed. */
	std::string url(const std::string &name) const;

	/* Request lines seen so far ("GET /a.mkv HTTP/1.1"), and how many carried a Range header. */
	std::vector<std::string> requests() const;
	size_t range_requests() const { return range_requests_; }

      private:
	void accept_loop();
	void serve(int fd);
	bool send_all(int fd, const char *data, size_t size);
	bool stopping() const;
	void hold(int fd);

	Options options_;
	int listen_fd_ = -1;
	uint16_t port_ = 0;
	std::atomic<bool> stop_{false};
	double deadline_ = 0;
	std::thread acceptor_;
	mutable std::mutex mutex_;
	std::vector<std::thread> workers_;
	std::vector<int> open_fds_;
	std::vector<std::string> requests_;
	std::atomic<size_t> range_requests_{0};
};
