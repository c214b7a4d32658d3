// SPDX-License-Identifier: GPL-2.0-or-later
#include "icy_radio.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Serves one MP3 held in memory over HTTP on loopback, with one thread accepting connections and
// one more per listener. The constructor loads the file, binds and starts the acceptor; if a step
// before that fails, port_ stays 0 and running() reports false. accept_loop() hands each socket to
// serve(), which reads the request, answers it and sends paced blocks through send_all(). Waits
// are either 50 ms polls that recheck stop_ or a pause() on stopped_, which is how the destructor
// can join the threads.
IcyRadio::IcyRadio(Options options) : options_(std::move(options))
{
	std::ifstream in(options_.mp3, std::ios::binary);
	audio_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	if (audio_.empty() || options_.metaint == 0 || options_.bytes_per_second == 0)
		return;
	listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons(options_.port);
	socklen_t length = sizeof(address);
	/* Started again on the port of one that was stopped, whose connections linger. */
	const int reuse = 1;
	if (listen_fd_ >= 0)
		setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
	if (listen_fd_ < 0 || bind(listen_fd_, (sockaddr *)&address, sizeof(address)) != 0 ||
	    listen(listen_fd_, 8) != 0 || getsockname(listen_fd_, (sockaddr *)&address, &length) != 0)
		return;
	port_ = ntohs(address.sin_port);
	acceptor_ = std::thread([this] { accept_loop(); });
}

IcyRadio::~IcyRadio()
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		// Set under the mutex that pause() waits with, so a waiter cannot miss the notification
		// between testing stop_ and going to sleep.
		stop_ = true;
	}
	stopped_.notify_all();
	if (acceptor_.joinable())
		acceptor_.join();
	/* The acceptor has ended: nobody adds listeners any more. */
	for (auto &listener : listeners_)
		listener.join();
	if (listen_fd_ >= 0)
		close(listen_fd_);
}

std::vector<double> IcyRadio::connections() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return connections_;
}

std::string IcyRadio::url() const
{
	return "http://127.0.0.1:" + std::to_string(port_) + "/radio.mp3";
}

bool IcyRadio::send_all(int fd, const std::string &data)
{
	for (size_t sent = 0; sent < data.size();) {
		if (stop_)
			return false;
		/* A listener that stops reading (paused) holds the sender until the server stops. */
		pollfd p = {fd, POLLOUT, 0};
		int ready = poll(&p, 1, 50);
		if (ready < 0 || (ready == 1 && !(p.revents & POLLOUT)))
			return false;
		if (ready == 0)
			continue;
		// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
		// test process. MSG_DONTWAIT keeps a large send from blocking where stop_ is not checked.
		ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno != EAGAIN && errno != EINTR)
			return false;
		if (n > 0)
			sent += (size_t)n;
	}
	return true;
}

bool IcyRadio::pause(double seconds)
{
	std::unique_lock<std::mutex> lock(mutex_);
	return stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_.load(); });
}

void IcyRadio::accept_loop()
{
	while (!stop_) {
		pollfd p = {listen_fd_, POLLIN, 0};
		if (poll(&p, 1, 50) != 1)
			continue;
		int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		{
			// Guards connections_ against a test thread reading it; listeners_ needs no lock,
			// since the destructor touches it only after joining this thread.
			std::lock_guard<std::mutex> lock(mutex_);
			connections_.push_back(
			    std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
		}
		/* Bounded: libVLC connects a few times, and each listener ends with the server. */
		listeners_.emplace_back([this, fd] {
			serve(fd);
			close(fd);
		});
	}
}

void IcyRadio::serve(int fd)
{
	if (options_.answer_after_seconds > 0 && pause(options_.answer_after_seconds))
		return;
	std::string request;
	char buffer[2048];
	while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stop_) {
		pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, 50) != 1)
			continue;
		ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
		if (n <= 0)
			return;
		request.append(buffer, (size_t)n);
	}
	std::transform(request.begin(), request.end(), request.begin(),
		       [](unsigned char c) { return (char)tolower(c); });
	const bool icy = request.find("\r\nicy-metadata: 1") != std::string::npos;
	// Counted before the status is looked at, so refusals count too, but a peer that hangs up
	// before finishing its request does not.
	answered_++;
	if (options_.status != 200) {
		send_all(fd, "HTTP/1.0 " + std::to_string(options_.status) + " Not Found\r\nContent-Length: 0\r\n\r\n");
		return;
	}
	std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: " + options_.name + "\r\n";
	if (icy)
		head += "icy-metaint: " + std::to_string(options_.metaint) + "\r\n";
	head += "\r\n";
	// The request was lowercased above, hence "get "; another method receives the headers alone.
	if (!send_all(fd, head) || request.rfind("get ", 0) != 0)
		return;

	const double block_seconds = (double)options_.metaint / (double)options_.bytes_per_second;
	size_t at = 0;
	for (size_t block = 0; !stop_; block++) {
		std::string chunk;
		// With repeat, a block can run across the end of the file into its start. Without it, the
		// last block may be short, and the next pass finds nothing and ends the connection.
		while (chunk.size() < options_.metaint && (options_.repeat || at < audio_.size())) {
			size_t take = std::min(options_.metaint - chunk.size(), audio_.size() - at);
			chunk.append(audio_, at, take);
			at += take;
			if (options_.repeat)
				at %= audio_.size();
		}
		if (chunk.empty())
			return;
		/* A block comes only after a whole `metaint` of sound. */
		if (icy && chunk.size() == options_.metaint) {
			std::string meta;
			if (!options_.titles.empty() && block >= options_.silent_blocks) {
				// With silent_blocks 2, blocks_per_title 4 and two titles, blocks 2 to 5 carry the
				// first, 6 to 9 the second, and 10 the first again.
				size_t song =
				    (block - options_.silent_blocks) / std::max<size_t>(1, options_.blocks_per_title);
				meta = "StreamTitle='" + options_.titles[song % options_.titles.size()] + "';";
				meta.resize((meta.size() + 15) / 16 * 16, '\0');
			}
			// The length byte counts units of 16: "StreamTitle='Song';" is 19 bytes, padded to 32,
			// so it is 2. With no title a lone zero byte still goes out, because the listener
			// expects one here.
			chunk += (char)(meta.size() / 16);
			chunk += meta;
		}
		if (!send_all(fd, chunk))
			return;
		/* Silent from here on, the connection open, until the server stops. */
		if (options_.stall_after_blocks && block + 1 >= options_.stall_after_blocks) {
			pause(3600);
			return;
		}
		/* At the stream's own rate, as a radio paces it: what a listener reads ahead is bounded. */
		if (pause(block_seconds))
			return;
	}
}
