// SPDX-License-Identifier: GPL-2.0-or-later
#include "http_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Serves files over loopback sockets with one acceptor thread and one worker thread per
// connection. The constructor binds and starts accept_loop, which hands each accepted socket to
// serve; that reads one request head, picks an answer by mode and sends it through send_all.
// Socket waits go through wait_fd in slices of 50 ms, and the loops around them check stopping()
// between slices, so a stop or the deadline is noticed soon. The mutex guards the workers, open
// descriptors and request lines, which the threads share. The destructor has to join the acceptor
// before it walks the workers.
double now_seconds()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch()).count();
}

/* Waits up to 50 ms for `events` on fd; 1 ready, 0 not yet, -1 error or hang-up. */
int wait_fd(int fd, short events)
{
	pollfd p = {fd, events, 0};
	int r = poll(&p, 1, 50);
	if (r < 0)
		return errno == EINTR ? 0 : -1;
	if (r == 0)
		return 0;
	if (p.revents & (POLLERR | POLLNVAL))
		return -1;
	// A hang-up without the requested event counts as an error. When POLLIN arrives together with
	// POLLHUP the result is still 1, so the remaining bytes get read.
	if ((p.revents & events) == 0)
		return -1;
	return 1;
}

std::string percent_decode(const std::string &text)
{
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		// An incomplete or non-hex escape is copied as it stands: "%20" becomes a space, while
		// "%2" at the end stays "%2".
		if (text[i] == '%' && i + 2 < text.size() && isxdigit((unsigned char)text[i + 1]) &&
		    isxdigit((unsigned char)text[i + 2])) {
			out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
			i += 2;
		} else {
			out += text[i];
		}
	}
	return out;
}

} // namespace

HttpServer::HttpServer(const Options &options) : options_(options)
{
	deadline_ = now_seconds() + options_.lifetime_seconds;
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return;
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the kernel pick a free port, so getsockname has to read the number back before
	// url() can use it.
	addr.sin_port = 0;
	socklen_t len = sizeof(addr);
	if (bind(fd, (sockaddr *)&addr, sizeof(addr)) != 0 || getsockname(fd, (sockaddr *)&addr, &len) != 0) {
		close(fd);
		return;
	}
	port_ = ntohs(addr.sin_port);
	if (options_.mode == Mode::refuse) {
		/* Bound but never listening: the port is ours, and a connect is refused. */
		listen_fd_ = fd;
		return;
	}
	if (listen(fd, 16) != 0) {
		close(fd);
		port_ = 0;
		return;
	}
	listen_fd_ = fd;
	acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer()
{
	stop_ = true;
	if (acceptor_.joinable())
		acceptor_.join();
	{
		// shutdown wakes a worker blocked in send or recv. The lock is released before the joins
		// because each worker needs it to remove its descriptor.
		std::lock_guard<std::mutex> guard(mutex_);
		for (int fd : open_fds_)
			shutdown(fd, SHUT_RDWR);
	}
	/* The acceptor has ended: nobody adds workers any more. */
	for (auto &worker : workers_)
		worker.join();
	if (listen_fd_ >= 0)
		close(listen_fd_);
}

std::string HttpServer::url(const std::string &name) const
{
	static const char hex[] = "0123456789ABCDEF";
	std::string encoded;
	for (unsigned char c : name) {
		if (isalnum(c) || strchr("-._~/", c)) {
			encoded += (char)c;
		} else {
			encoded += '%';
			encoded += hex[c >> 4];
			encoded += hex[c & 15];
		}
	}
	return "http://127.0.0.1:" + std::to_string(port_) + "/" + encoded;
}

std::vector<std::string> HttpServer::requests() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return requests_;
}

bool HttpServer::stopping() const
{
	return stop_ || now_seconds() > deadline_;
}

void HttpServer::accept_loop()
{
	while (!stopping()) {
		int ready = wait_fd(listen_fd_, POLLIN);
		if (ready < 0)
			break;
		if (ready == 0)
			continue;
		int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		std::lock_guard<std::mutex> guard(mutex_);
		// Listed before the worker starts and under the same lock, so that the worker's erase
		// finds the entry.
		open_fds_.push_back(fd);
		/* Bounded: a test makes a handful of connections, and each worker ends with the server. */
		workers_.emplace_back([this, fd] {
			serve(fd);
			std::lock_guard<std::mutex> g(mutex_);
			// Removed before the close and under the lock, so the destructor cannot shut down a
			// descriptor number that has since been reused.
			open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
			close(fd);
		});
	}
}

bool HttpServer::send_all(int fd, const char *data, size_t size)
{
	while (size) {
		if (stopping())
			return false;
		int ready = wait_fd(fd, POLLOUT);
		if (ready < 0)
			return false;
		if (ready == 0)
			continue;
		// MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which
		// would end the test process. After a partial send the loop goes on with the rest.
		ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
		if (sent < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			return false;
		}
		data += sent;
		size -= (size_t)sent;
	}
	return true;
}

/* Keeps the connection open and silent until the peer leaves or the server stops. */
void HttpServer::hold(int fd)
{
	char sink[4096];
	while (!stopping()) {
		int ready = wait_fd(fd, POLLIN);
		if (ready < 0)
			return;
		if (ready == 1 && recv(fd, sink, sizeof(sink), 0) <= 0)
			return;
	}
}

void HttpServer::serve(int fd)
{
	/* Read the request head, up to a bounded size. */
	std::string head;
	char buffer[4096];
	while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
		if (stopping())
			return;
		int ready = wait_fd(fd, POLLIN);
		if (ready < 0)
			return;
		if (ready == 0)
			continue;
		ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
		if (got <= 0)
			return;
		head.append(buffer, (size_t)got);
	}
	std::string request_line = head.substr(0, head.find("\r\n"));
	{
		std::lock_guard<std::mutex> guard(mutex_);
		requests_.push_back(request_line);
	}

	if (options_.mode == Mode::never_answer) {
		hold(fd);
		return;
	}
	if (options_.mode == Mode::garbage) {
		static const char noise[] = "\x7f\x01 not an answer \xff\xfe\r\n\r\n\x00\x13";
		send_all(fd, noise, sizeof(noise));
		return;
	}

	char method[16] = {}, target[2048] = {};
	if (sscanf(request_line.c_str(), "%15s %2047s", method, target) != 2) {
		static const char bad[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
		send_all(fd, bad, sizeof(bad) - 1);
		return;
	}
	std::string path = percent_decode(target);
	path = path.substr(0, path.find('?'));

	if (options_.mode == Mode::redirect_loop) {
		// Static, so the count runs on across connections and each Location is a new path: /loop1,
		// /loop2 and so on.
		static std::atomic<unsigned> hop{0};
		std::string answer = "HTTP/1.1 302 Found\r\nLocation: /loop" + std::to_string(++hop) +
				     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
		send_all(fd, answer.data(), answer.size());
		return;
	}

	std::ifstream file;
	std::error_code error;
	// Checked after decoding, so an encoded ".." is refused too. The error_code overload makes a
	// failed lookup end as a 404 rather than an exception.
	if (path.find("..") == std::string::npos && !path.empty() && path[0] == '/' &&
	    std::filesystem::is_regular_file(options_.root + path, error))
		file.open(options_.root + path, std::ios::binary);
	if (!file.is_open()) {
		static const char missing[] =
		    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
		send_all(fd, missing, sizeof(missing) - 1);
		return;
	}
	file.seekg(0, std::ios::end);
	uint64_t size = (uint64_t)file.tellg();

	/* "Range: bytes=first-[last]"; a suffix or multiple ranges are not needed by libVLC. */
	uint64_t first = 0, last = size ? size - 1 : 0;
	bool ranged = false;
	std::string lower = head;
	std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
	size_t at = lower.find("\r\nrange: bytes=");
	if (at != std::string::npos && options_.mode != Mode::live) {
		unsigned long long a = 0, b = 0;
		// 15 is the length of the text searched for above, line break included. For a file of 1000
		// bytes, "100-" parses one number and keeps last at 999, giving a length of 900; "100-199"
		// parses two and gives 100.
		int n = sscanf(lower.c_str() + at + 15, "%llu-%llu", &a, &b);
		if (n >= 1) {
			range_requests_++;
			if (a >= size) {
				std::string answer = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
						     std::to_string(size) +
						     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
				send_all(fd, answer.data(), answer.size());
				return;
			}
			ranged = true;
			first = a;
			if (n == 2 && b < last)
				last = b;
		}
	}
	uint64_t length = size ? last - first + 1 : 0;

	std::string answer = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
	if (options_.mode == Mode::live) {
		answer += "Content-Type: application/octet-stream\r\n";
	} else {
		answer += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
		answer += "Content-Length: " + std::to_string(length) + "\r\n";
	}
	if (ranged)
		answer += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
			  std::to_string(size) + "\r\n";
	answer += "Connection: close\r\n\r\n";
	if (!send_all(fd, answer.data(), answer.size()) || strcmp(method, "HEAD") == 0)
		return;

	// Content-Length above still announces the full length; only the budget is cut, so the client
	// sees a body that falls short.
	bool faulty = options_.mode == Mode::stall_after || options_.mode == Mode::close_after;
	uint64_t budget = faulty ? std::min<uint64_t>(length, options_.fault_bytes) : length;
	// The limit is an offset in the file here, not a count per answer: with fault_bytes at 1000, a
	// range from 600 sends at most 400 bytes, and one from 1000 on sends headers only.
	if (options_.mode == Mode::stall_at)
		budget = first < options_.fault_bytes ? std::min<uint64_t>(length, options_.fault_bytes - first) : 0;
	file.seekg((std::streamoff)first);
	while (budget) {
		size_t chunk = (size_t)std::min<uint64_t>(budget, sizeof(buffer));
		if (!file.read(buffer, (std::streamsize)chunk))
			return;
		if (!send_all(fd, buffer, chunk))
			return;
		budget -= chunk;
	}
	if (options_.mode == Mode::stall_after || options_.mode == Mode::stall_at)
		hold(fd);
}
