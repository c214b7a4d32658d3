// SPDX-License-Identifier: GPL-2.0-or-later
/* The test HTTP server itself: Range answers, and each fault mode as a client sees it. */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http_server.h"
#include "test_host.h"

namespace {

// Talks to the test server over plain loopback sockets, so the tests see the raw bytes and whether
// a connection was accepted or ended, with no client library in between. Each test starts an
// HttpServer on a scratch folder that holds one 20-byte file. The first two send hand-written
// requests through fetch and check the Reply: one that is not closed means the server still held
// the connection when the time ran out, which tells a stalling mode from one that hangs up. The
// last test opens its own socket, as its client must stay connected while the server is destroyed.
struct Reply {
	bool connected = false;
	bool closed = false; /* the server ended the connection */
	std::string bytes;
};

/* Sends `request` and reads for at most `seconds`. */
Reply fetch(uint16_t port, const std::string &request, double seconds = 2)
{
	Reply reply;
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(port);
	if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0) {
		// A failed connect is a result here, not an error: the reply goes back with connected
		// still false, as the refuse mode's check expects.
		close(fd);
		return reply;
	}
	reply.connected = true;
	// Without MSG_NOSIGNAL, sending to a server that has already hung up could raise SIGPIPE and
	// end the whole test program.
	send(fd, request.data(), request.size(), MSG_NOSIGNAL);
	auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	char buffer[4096];
	while (std::chrono::steady_clock::now() < end) {
		pollfd p = {fd, POLLIN, 0};
		// Waiting in steps of 20 ms brings the loop back to the clock, so a silent server cannot
		// hold recv past the deadline.
		if (poll(&p, 1, 20) <= 0)
			continue;
		ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
		// 0 is an orderly end and a negative value an error such as a reset; both count as closed.
		if (got <= 0) {
			reply.closed = true;
			break;
		}
		reply.bytes.append(buffer, (size_t)got);
	}
	close(fd);
	return reply;
}

std::string body_of(const std::string &bytes)
{
	// Without a complete header the result is empty too, so the cases that expect an empty body
	// also check the status line.
	size_t at = bytes.find("\r\n\r\n");
	return at == std::string::npos ? "" : bytes.substr(at + 4);
}

std::string make_root()
{
	std::string root = scratch_dir("http-server");
	// Twenty different characters let a slice show its own offsets, and the space in the name
	// makes the URL need escaping. The temporary stream closes with this statement, so the file is
	// complete before a server reads it.
	std::ofstream(root + "/data one.bin") << "0123456789abcdefghij";
	return root;
}

TEST(HttpServer, ServesFilesWholeAndByRange)
{
	HttpServer server({make_root()});
	ASSERT_TRUE(server.running());
	EXPECT_EQ(server.url("data one.bin"), "http://127.0.0.1:" + std::to_string(server.port()) + "/data%20one.bin");

	// A null range sends no Range header and a null content_range skips that check. An end past
	// the file is cut to the last byte: 15-100 gives 15-19, five bytes. A start at 20, one past
	// the last offset, cannot be satisfied.
	struct Case {
		const char *range;
		const char *status;
		const char *content_range;
		const char *body;
	} cases[] = {
	    {nullptr, "HTTP/1.1 200 OK", nullptr, "0123456789abcdefghij"},
	    {"bytes=0-", "HTTP/1.1 206 Partial Content", "bytes 0-19/20", "0123456789abcdefghij"},
	    {"bytes=5-9", "HTTP/1.1 206 Partial Content", "bytes 5-9/20", "56789"},
	    {"bytes=15-100", "HTTP/1.1 206 Partial Content", "bytes 15-19/20", "fghij"},
	    {"bytes=20-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */20", ""},
	};
	for (auto &c : cases) {
		std::string request = "GET /data%20one.bin HTTP/1.1\r\nHost: x\r\n";
		if (c.range)
			request += std::string("Range: ") + c.range + "\r\n";
		Reply reply = fetch(server.port(), request + "\r\n");
		SCOPED_TRACE(c.range ? c.range : "no range");
		EXPECT_TRUE(reply.closed);
		EXPECT_EQ(reply.bytes.substr(0, reply.bytes.find("\r\n")), c.status);
		if (c.content_range) {
			EXPECT_NE(reply.bytes.find(std::string("Content-Range: ") + c.content_range + "\r\n"),
				  std::string::npos);
		}
		EXPECT_EQ(body_of(reply.bytes), c.body);
	}
	// Four of the five cases send a Range header; the one answered with 416 counts as well.
	EXPECT_EQ(server.range_requests(), 4u);

	// fetch sends the path as it stands, whereas many client libraries would resolve the ".."
	// before sending.
	for (const char *path : {"/missing.bin", "/../etc/passwd", "/"}) {
		Reply reply = fetch(server.port(), std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
		// rfind from position 0 can match only at the start, which makes this a prefix test.
		EXPECT_EQ(reply.bytes.rfind("HTTP/1.1 404", 0), 0u) << path;
	}
}

TEST(HttpServer, FaultModesAsAClientSeesThem)
{
	std::string root = make_root();
	const std::string get = "GET /data%20one.bin HTTP/1.1\r\n\r\n";
	{
		HttpServer server({root, HttpServer::Mode::refuse});
		ASSERT_TRUE(server.running());
		EXPECT_FALSE(fetch(server.port(), get).connected);
	}
	{
		HttpServer server({root, HttpServer::Mode::never_answer});
		// This mode never hangs up, so fetch runs to its limit; half a second keeps the test
		// short.
		Reply reply = fetch(server.port(), get, 0.5);
		EXPECT_TRUE(reply.connected);
		EXPECT_FALSE(reply.closed);
		EXPECT_EQ(reply.bytes, "");
		// The request did arrive, so the silence is the server's doing.
		EXPECT_EQ(server.requests().size(), 1u);
	}
	{
		HttpServer server({root, HttpServer::Mode::stall_after, 7});
		Reply reply = fetch(server.port(), get, 0.5);
		EXPECT_FALSE(reply.closed) << "keeps the connection, silent";
		EXPECT_EQ(body_of(reply.bytes), "0123456");
	}
	{
		/* The file ends at offset 7 for every request, a ranged one too; past it, nothing. */
		HttpServer server({root, HttpServer::Mode::stall_at, 7});
		Reply whole = fetch(server.port(), get, 0.5);
		EXPECT_FALSE(whole.closed);
		EXPECT_NE(whole.bytes.find("Content-Length: 20\r\n"), std::string::npos) << "promises the whole file";
		EXPECT_EQ(body_of(whole.bytes), "0123456");
		// Offsets 4, 5 and 6 lie before the stall at 7, so three bytes come: the limit is a place
		// in the file, not a number of bytes sent.
		Reply inside = fetch(server.port(), "GET /data%20one.bin HTTP/1.1\r\nRange: bytes=4-\r\n\r\n", 0.5);
		EXPECT_FALSE(inside.closed);
		EXPECT_EQ(body_of(inside.bytes), "456");
		Reply past = fetch(server.port(), "GET /data%20one.bin HTTP/1.1\r\nRange: bytes=12-\r\n\r\n", 0.5);
		EXPECT_FALSE(past.closed);
		EXPECT_EQ(past.bytes.rfind("HTTP/1.1 206", 0), 0u);
		EXPECT_EQ(body_of(past.bytes), "");
	}
	{
		HttpServer server({root, HttpServer::Mode::close_after, 7});
		Reply reply = fetch(server.port(), get);
		// The same seven bytes as when stalling, but here the connection ends short of the
		// promised length.
		EXPECT_TRUE(reply.closed);
		EXPECT_NE(reply.bytes.find("Content-Length: 20\r\n"), std::string::npos) << "promises the whole file";
		EXPECT_EQ(body_of(reply.bytes), "0123456");
	}
	{
		/* No length and no ranges: a Range header is answered with the whole file. */
		HttpServer server({root, HttpServer::Mode::live});
		Reply reply = fetch(server.port(), "GET /data%20one.bin HTTP/1.1\r\nRange: bytes=4-\r\n\r\n");
		EXPECT_TRUE(reply.closed);
		EXPECT_EQ(reply.bytes.rfind("HTTP/1.1 200", 0), 0u);
		EXPECT_EQ(reply.bytes.find("Content-Length"), std::string::npos);
		EXPECT_EQ(reply.bytes.find("Accept-Ranges"), std::string::npos);
		EXPECT_EQ(body_of(reply.bytes), "0123456789abcdefghij");
	}
	{
		HttpServer server({root, HttpServer::Mode::garbage});
		Reply reply = fetch(server.port(), get);
		EXPECT_TRUE(reply.closed);
		EXPECT_FALSE(reply.bytes.empty());
		EXPECT_NE(reply.bytes.rfind("HTTP/", 0), 0u);
	}
	{
		HttpServer server({root, HttpServer::Mode::redirect_loop});
		Reply first = fetch(server.port(), get);
		EXPECT_EQ(first.bytes.rfind("HTTP/1.1 302", 0), 0u);
		size_t at = first.bytes.find("Location: ");
		ASSERT_NE(at, std::string::npos);
		// 10 is the length of "Location: ". The line end is searched from there on, as the status
		// line has one of its own.
		std::string location = first.bytes.substr(at + 10, first.bytes.find("\r\n", at) - at - 10);
		Reply second = fetch(server.port(), "GET " + location + " HTTP/1.1\r\n\r\n");
		EXPECT_EQ(second.bytes.rfind("HTTP/1.1 302", 0), 0u) << "the redirect target redirects again";
	}
}

TEST(HttpServer, StopsPromptlyWithClientsStillConnected)
{
	std::string root = make_root();
	auto start = std::chrono::steady_clock::now();
	// Opened outside the block so that it outlives the server: closed any earlier, the client's
	// hang-up could be what lets the server finish.
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	{
		HttpServer server({root, HttpServer::Mode::never_answer});
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		addr.sin_port = htons(server.port());
		ASSERT_EQ(connect(fd, (sockaddr *)&addr, sizeof(addr)), 0);
		send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
		// Once the request is counted, the destructor at the end of the block meets a connection
		// being served, not one still waiting to be accepted.
		ASSERT_TRUE(wait_until([&] { return server.requests().size() == 1; }, 2));
	}
	close(fd);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
