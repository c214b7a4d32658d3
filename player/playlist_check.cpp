// SPDX-License-Identifier: GPL-2.0-or-later
#include "playlist_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

/* The module's playlist extensions. */
const char *const playlist_extensions[] = {"asx", "b4s", "cue", "ifo",  "m3u", "m3u8", "pls", "ram",
					   "rar", "sdp", "vlc", "xspf", "wax", "wvx",  "zip", "conf"};

/* The module's media extensions: its video, audio and playlist lists. */
const char *const media_extensions[] = {
    /* video */
    "3g2", "3gp", "3gp2", "3gpp", "amv", "asf", "avi", "bik", "bin", "crf", "divx", "drc", "dv", "evo", "f4v", "flv",
    "gvi", "gxf", "iso", "m1v", "m2v", "m2t", "m2ts", "m4v", "mkv", "mov", "mp2", "mp2v", "mp4", "mp4v", "mpe", "mpeg",
    "mpeg1", "mpeg2", "mpeg4", "mpg", "mpv2", "mts", "mtv", "mxf", "mxg", "nsv", "nuv", "ogg", "ogm", "ogv", "ogx",
    "ps", "rec", "rm", "rmvb", "rpl", "thp", "tod", "ts", "tts", "txd", "vob", "vro", "webm", "wm", "wmv", "wtv",
    "xesc",
    /* audio */
    "3ga", "669", "a52", "aac", "ac3", "adt", "adts", "aif", "aifc", "aiff", "amb", "amr", "aob", "ape", "au", "awb",
    "caf", "dts", "flac", "it", "kar", "m4a", "m4b", "m4p", "m5p", "mid", "mka", "mlp", "mod", "mpa", "mp1", "mp3",
    "mpc", "mpga", "mus", "oga", "oma", "opus", "qcp", "ra", "rmi", "s3m", "sid", "spx", "tak", "thd", "tta", "voc",
    "vqf", "w64", "wav", "wma", "wv", "xa", "xm",
    /* playlists */
    "asx", "b4s", "cue", "ifo", "m3u", "m3u8", "pls", "ram", "rar", "sdp", "vlc", "xspf", "wax", "wvx", "zip", "conf"};

// Trailing slashes are dropped first, so "/a/b/" gives "b". For "/" alone the result is empty.
std::string last_component(const std::string &path)
{
	std::string p = path;
	while (p.size() > 1 && p.back() == '/')
		p.pop_back();
	size_t slash = p.find_last_of('/');
	return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Turns %XX into the byte it stands for: "a%20b" becomes "a b". A '%' without two hex digits after
// it is copied as it stands, so a malformed name does not fail.
std::string percent_decode(const std::string &text)
{
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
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

// The port used when a URL names none. 0 means the scheme is not known here, and check_playlist
// then accepts the URL without trying to connect.
int default_port(const std::string &scheme)
{
	static const struct {
		const char *scheme;
		int port;
	} ports[] = {{"http", 80}, {"https", 443}, {"rtsp", 554}, {"rtmp", 1935}, {"mms", 1755}, {"ftp", 21}};
	for (auto &p : ports)
		if (strcasecmp(scheme.c_str(), p.scheme) == 0)
			return p.port;
	return 0;
}

/* A connected TCP socket within the deadline, or -1 with `why` set. */
int connect_with_timeout(const url_parts &url, double timeout, std::string &why)
{
	struct addrinfo hints = {}, *list = nullptr;
	hints.ai_socktype = SOCK_STREAM;
	std::string port = std::to_string(url.port);
	int rc = getaddrinfo(url.host.c_str(), port.c_str(), &hints, &list);
	if (rc != 0) {
		why = "host " + url.host + " not found (" + gai_strerror(rc) + ")";
		return -1;
	}
	// Tries the addresses in the resolver's order and stops at the first that connects. The
	// timeout is spent anew on each of them, and the reason of a later failure replaces that of an
	// earlier one. The caller owns the returned socket, which is still non-blocking, so reads and
	// writes on it must poll first.
	int fd = -1;
	why = "no address of " + url.host + " answers";
	for (struct addrinfo *a = list; a; a = a->ai_next) {
		fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
		if (fd < 0)
			continue;
		if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
			break;
		if (errno == EINPROGRESS) {
			struct pollfd p = {fd, POLLOUT, 0};
			if (poll(&p, 1, (int)(timeout * 1000)) == 1) {
				int err = 0;
				socklen_t len = sizeof(err);
				// poll also reports a socket as writable when the connection was refused; only
				// SO_ERROR tells success from failure.
				getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
				if (err == 0)
					break;
				why = std::string("connection to ") + url.host + ":" + port + " failed (" +
				      strerror(err) + ")";
			} else {
				why = "no answer from " + url.host + ":" + port + " within " +
				      std::to_string((int)timeout) + " s";
			}
		} else {
			why =
			    std::string("connection to ") + url.host + ":" + port + " failed (" + strerror(errno) + ")";
		}
		// Closed and reset before the next address, so that fd is -1 if the loop runs out of
		// addresses.
		close(fd);
		fd = -1;
	}
	freeaddrinfo(list);
	return fd;
}

/* Asks an HTTP server for the item (its head, or with `body` the whole of it, up to 4 MiB);
 * "" when it answers with success. */
std::string ask_http(const url_parts &url, double timeout, std::string *body = nullptr)
{
	std::string why;
	int fd = connect_with_timeout(url, timeout, why);
	if (fd < 0)
		return why;
	/* Encoded as libVLC sends it: a server reads the raw bytes of a Unicode path otherwise. */
	std::string request = std::string(body ? "GET " : "HEAD ") +
			      percent_encode_path(url.path.empty() ? std::string("/") : url.path) +
			      " HTTP/1.0\r\nHost: " + url.host + "\r\nConnection: close\r\n\r\n";
	std::string answer;
	size_t sent = 0;
	while (sent < request.size()) {
		struct pollfd p = {fd, POLLOUT, 0};
		if (poll(&p, 1, (int)(timeout * 1000)) != 1)
			break;
		ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
		if (n <= 0)
			break;
		sent += (size_t)n;
	}
	/* The status line; with `body` everything until the server closes. */
	const size_t limit = body ? (4u << 20) : 4096;
	while ((body || answer.find("\r\n") == std::string::npos) && answer.size() < limit) {
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, (int)(timeout * 1000)) != 1)
			break;
		char buffer[4096];
		ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
		if (n <= 0)
			break;
		answer.append(buffer, (size_t)n);
	}
	close(fd);

	size_t eol = answer.find("\r\n");
	if (eol == std::string::npos)
		return "no HTTP answer from " + url.host + ":" + std::to_string(url.port) + " within " +
		       std::to_string((int)timeout) + " s";
	std::string status = answer.substr(0, eol);
	/* "HTTP/1.x NNN reason" */
	size_t space = status.find(' ');
	int code = space == std::string::npos ? 0 : atoi(status.c_str() + space + 1);
	if (code >= 200 && code < 400) {
		if (body) {
			size_t head_end = answer.find("\r\n\r\n");
			*body = head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
		}
		return "";
	}
	return "the server answers \"" + (space == std::string::npos ? status : status.substr(space + 1)) + "\"";
}

/* XML's five entities, as an XSPF location may hold them. */
std::string xml_unescape(const std::string &text)
{
	static const struct {
		const char *entity, *text;
	} entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		bool replaced = false;
		for (auto &e : entities)
			if (text.compare(i, strlen(e.entity), e.entity) == 0) {
				out += e.text;
				i += strlen(e.entity) - 1;
				replaced = true;
				break;
			}
		if (!replaced)
			out += text[i];
	}
	return out;
}

std::string lower(std::string text)
{
	for (auto &c : text)
		c = (char)tolower((unsigned char)c);
	return text;
}

/* An item a playlist file names, as libVLC resolves it: a URL as it is (a file:// one as its
 * path), else against the file's own location, its folder or the URL it came from. `uri`: the
 * item is written as a URI (XSPF), percent-encoded. */
std::string resolve_item(const std::string &item, const std::string &list_location, bool uri)
{
	if (item.find("://") != std::string::npos) {
		url_parts url;
		if (strncasecmp(item.c_str(), "file://", 7) == 0 && split_url(item, url))
			return percent_decode(url.path);
		return item;
	}
	url_parts list_url;
	if (list_location.find("://") != std::string::npos && split_url(list_location, list_url)) {
		size_t authority = list_location.find("://") + 3;
		size_t path_start = list_location.find('/', authority);
		std::string origin = list_location.substr(0, path_start);
		if (!item.empty() && item[0] == '/')
			return origin + item;
		std::string folder = list_location.substr(0, list_location.rfind('/') + 1);
		return folder + item;
	}
	std::string path = uri ? percent_decode(item) : item;
	if (!path.empty() && path[0] == '/')
		return path;
	return (fs::path(list_location).parent_path() / path).lexically_normal().string();
}

} // namespace

bool split_url(const std::string &url, url_parts &out)
{
	size_t sep = url.find("://");
	if (sep == std::string::npos || sep == 0)
		return false;
	out = {};
	out.scheme = url.substr(0, sep);
	std::string rest = url.substr(sep + 3);
	size_t slash = rest.find_first_of("/?#");
	std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
	out.path = slash == std::string::npos ? "/" : rest.substr(slash);
	if (!out.path.empty() && out.path[0] != '/')
		out.path = "/" + out.path;
	size_t at = authority.rfind('@');
	if (at != std::string::npos)
		authority = authority.substr(at + 1);
	std::string port;
	// An IPv6 address holds colons itself, so its brackets mark where it ends: "[::1]:81" gives
	// host "::1" and port 81.
	if (!authority.empty() && authority[0] == '[') {
		size_t close_bracket = authority.find(']');
		if (close_bracket == std::string::npos)
			return false;
		out.host = authority.substr(1, close_bracket - 1);
		if (close_bracket + 1 < authority.size() && authority[close_bracket + 1] == ':')
			port = authority.substr(close_bracket + 2);
	} else {
		size_t colon = authority.rfind(':');
		out.host = colon == std::string::npos ? authority : authority.substr(0, colon);
		if (colon != std::string::npos)
			port = authority.substr(colon + 1);
	}
	if (port.empty()) {
		out.port = default_port(out.scheme);
	} else {
		// At most five digits are let through, so atoi cannot overflow before the range is
		// checked.
		if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
			return false;
		out.port = atoi(port.c_str());
		if (out.port < 1 || out.port > 65535)
			return false;
	}
	return true;
}

bool is_media_extension(const std::string &extension)
{
	for (const char *e : media_extensions)
		if (strcasecmp(extension.c_str(), e) == 0)
			return true;
	return false;
}

// Orders names as people count: "ep2" comes before "ep10". Runs of digits compare by value, other
// characters without regard to case. Returns -1, 0 or 1, and 0 only for identical strings.
int natural_compare(const std::string &a, const std::string &b)
{
	auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
	size_t i = 0, j = 0;
	while (i < a.size() && j < b.size()) {
		if (digit(a[i]) && digit(b[j])) {
			// Leading zeros add nothing to the value. The last digit of a run is kept even if it
			// is a zero, so "000" still compares as the number 0.
			while (i + 1 < a.size() && a[i] == '0' && digit(a[i + 1]))
				i++;
			while (j + 1 < b.size() && b[j] == '0' && digit(b[j + 1]))
				j++;
			size_t ni = 0, nj = 0;
			while (i + ni < a.size() && digit(a[i + ni]))
				ni++;
			while (j + nj < b.size() && digit(b[j + nj]))
				nj++;
			// Without leading zeros the longer run is the larger number; only runs of equal length
			// need comparing digit by digit. No conversion takes place, so a run of any length
			// works without overflow.
			if (ni != nj)
				return ni < nj ? -1 : 1;
			int c = a.compare(i, ni, b, j, nj);
			if (c)
				return c < 0 ? -1 : 1;
			i += ni;
			j += nj;
			continue;
		}
		int ca = tolower((unsigned char)a[i]), cb = tolower((unsigned char)b[j]);
		if (ca != cb)
			return ca < cb ? -1 : 1;
		i++;
		j++;
	}
	if (i < a.size() || j < b.size())
		return i < a.size() ? 1 : -1;
	// Names that differ only in case or leading zeros, such as "07" and "7", tie up to here. The
	// plain comparison settles them, so the sorted order does not depend on the order in which the
	// folder was read.
	int c = a.compare(b);
	return c < 0 ? -1 : c > 0;
}

std::vector<std::string> folder_media(const std::string &folder)
{
	std::vector<std::string> names;
	std::error_code ec;
	for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
		if (it->is_directory(ec))
			continue;
		std::string name = it->path().filename().string();
		/* Hidden files (macOS leaves "._clip.mp4" beside each clip) are not the module's. */
		size_t dot = name.rfind('.');
		if (name[0] == '.' || dot == std::string::npos || dot + 1 == name.size())
			continue;
		if (is_media_extension(name.substr(dot + 1)))
			names.push_back(name);
	}
	std::sort(names.begin(), names.end(),
		  [](const std::string &a, const std::string &b) { return natural_compare(a, b) < 0; });
	return names;
}

bool is_playlist_extension(const std::string &path)
{
	std::string name = last_component(path);
	size_t dot = name.rfind('.');
	if (dot == std::string::npos)
		return false;
	for (const char *e : playlist_extensions)
		if (strcasecmp(name.c_str() + dot + 1, e) == 0)
			return true;
	return false;
}

std::vector<std::string> playlist_items(const std::string &name, const std::string &text, const std::string &location)
{
	std::string extension = lower(name.substr(name.rfind('.') + 1));
	std::vector<std::string> items;
	if (extension == "xspf") {
		/* Each track's <location>, in the order of the tracks. */
		for (size_t at = text.find("<location>"); at != std::string::npos;
		     at = text.find("<location>", at + 1)) {
			size_t from = at + strlen("<location>"), to = text.find("</location>", from);
			if (to == std::string::npos)
				break;
			std::string value = xml_unescape(text.substr(from, to - from));
			while (!value.empty() && isspace((unsigned char)value.back()))
				value.pop_back();
			size_t first = value.find_first_not_of(" \t\r\n");
			if (first != std::string::npos)
				items.push_back(resolve_item(value.substr(first), location, true));
		}
		return items;
	}
	if (extension != "m3u" && extension != "m3u8" && extension != "pls")
		return items;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
		start = end == std::string::npos ? text.size() : end + 1;
		while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
			line.pop_back();
		if (line.rfind("\xef\xbb\xbf", 0) == 0)
			line.erase(0, 3);
		if (extension == "pls") {
			/* "FileN=item"; the other keys (TitleN, LengthN, NumberOfEntries) name none. */
			size_t eq = line.find('=');
			if (eq == std::string::npos || lower(line.substr(0, 4)) != "file" || eq == 4 ||
			    line.find_first_not_of("0123456789", 4) != eq || eq + 1 == line.size())
				continue;
			items.push_back(resolve_item(line.substr(eq + 1), location, false));
			continue;
		}
		if (line.empty() || line[0] == '#')
			continue;
		items.push_back(resolve_item(line, location, false));
	}
	return items;
}

std::vector<std::string> local_playlist_items(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return playlist_items(path, text, path);
}

// Encodes spaces, control bytes and every byte from 0x7f up, so a two-byte UTF-8 letter becomes
// two %XX groups. A '%' is left alone, which keeps a path that is already encoded from being
// encoded twice.
std::string percent_encode_path(const std::string &path)
{
	static const char hex[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char c : path) {
		if (c <= 0x20 || c >= 0x7f) {
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		} else {
			out += (char)c;
		}
	}
	return out;
}

std::vector<playlist_entry_guess> check_playlist(const std::vector<std::string> &items, double timeout,
						 std::vector<std::string> &problems)
{
	std::vector<playlist_entry_guess> entries;
	auto file_entry = [](const std::string &item, const std::string &module_item, const std::string &path) {
		playlist_entry_guess e{item, module_item, path, last_component(path), is_playlist_extension(path), {}};
		if (e.playlist_file)
			e.sub_items = local_playlist_items(path);
		return e;
	};
	auto add_folder = [&](const std::string &item, const std::string &folder, const auto &problem) {
		std::vector<std::string> names = folder_media(folder);
		if (names.empty())
			problem("the folder holds no media files");
		for (auto &name : names)
			entries.push_back(file_entry(item, folder, folder + "/" + name));
	};
	for (const std::string &item : items) {
		auto problem = [&](const std::string &what) { problems.push_back("\"" + item + "\": " + what); };
		if (item.empty()) {
			problem("an empty item names nothing to play");
			continue;
		}
		if (item.find("://") != std::string::npos) {
			url_parts url;
			if (!split_url(item, url)) {
				problem("not a URL the player understands");
				continue;
			}
			std::string name = percent_decode(last_component(url.path));
			if (strcasecmp(url.scheme.c_str(), "file") == 0) {
				std::string path = percent_decode(url.path);
				struct stat st;
				if (stat(path.c_str(), &st) != 0) {
					problem("no such file");
					continue;
				}
				/* libVLC would play a folder URL as a tree of its own; the module expands
				 * a folder's path into its media files, which is what the user means. */
				if (S_ISDIR(st.st_mode)) {
					while (path.size() > 1 && path.back() == '/')
						path.pop_back();
					add_folder(item, path, problem);
					continue;
				}
			} else if (strcasecmp(url.scheme.c_str(), "http") == 0) {
				/* A playlist file is read whole, to know the items libVLC will play of it. */
				std::string text;
				bool list = is_playlist_extension(name);
				std::string why = ask_http(url, timeout, list ? &text : nullptr);
				if (!why.empty()) {
					problem("the URL does not answer: " + why);
					continue;
				}
				if (list) {
					entries.push_back(
					    {item, item, item, name, true, playlist_items(name, text, item)});
					continue;
				}
			} else if (url.port > 0 && !url.host.empty()) {
				/* Other streaming schemes: that something listens is all one can ask. */
				std::string why;
				int fd = connect_with_timeout(url, timeout, why);
				if (fd < 0) {
					problem("the URL does not answer: " + why);
					continue;
				}
				close(fd);
			}
			entries.push_back({item, item, item, name, is_playlist_extension(name), {}});
			continue;
		}

		struct stat st;
		if (stat(item.c_str(), &st) != 0) {
			problem(errno == EACCES ? "cannot be read (permission denied)" : "no such file or folder");
			continue;
		}
		if (S_ISDIR(st.st_mode)) {
			add_folder(item, item, problem);
			continue;
		}
		if (access(item.c_str(), R_OK) != 0) {
			problem("cannot be read (permission denied)");
			continue;
		}
		entries.push_back(file_entry(item, item, item));
	}
	return entries;
}
