// SPDX-License-Identifier: GPL-2.0-or-later
#include "now_playing_format.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <util/base.h>

const char *const now_playing_default_format = "{artist} - {title}";

namespace {

enum field_id { FIELD_TITLE, FIELD_ARTIST, FIELD_ALBUM, FIELD_NOW_PLAYING, FIELD_FILE, FIELD_INDEX, FIELD_COUNT };

struct field_name {
	const char *name;
	field_id id;
};
const field_name field_names[] = {
    {"title", FIELD_TITLE}, {"artist", FIELD_ARTIST}, {"album", FIELD_ALBUM}, {"now_playing", FIELD_NOW_PLAYING},
    {"file", FIELD_FILE},   {"index", FIELD_INDEX},   {"count", FIELD_COUNT},
};

/* The format as written: literal text, fields, and groups holding both. */
struct node {
	enum kind_t { TEXT, FIELD, GROUP } kind;
	std::string text;
	field_id field = FIELD_TITLE;
	std::vector<node> children;
};

struct parsed_format {
	std::vector<node> nodes;
	bool grouped = false;
	std::vector<std::string> problems;
};

void add_text(std::vector<node> &nodes, const std::string &text)
{
	if (!nodes.empty() && nodes.back().kind == node::TEXT)
		nodes.back().text += text;
	else
		nodes.push_back({node::TEXT, text, FIELD_TITLE, {}});
}

void add_problem(parsed_format &parsed, const std::string &problem)
{
	for (auto &p : parsed.problems)
		if (p == problem)
			return;
	parsed.problems.push_back(problem);
}

parsed_format parse(const char *format)
{
	parsed_format parsed;
	/* The groups open at this point, innermost last; the bottom one is the format itself. */
	std::vector<std::vector<node>> open(1);
	for (const char *c = format; *c;) {
		if ((c[0] == '{' || c[0] == '}' || c[0] == '[' || c[0] == ']') && c[1] == c[0]) {
			add_text(open.back(), std::string(1, c[0]));
			c += 2;
			continue;
		}
		if (c[0] == '[') {
			open.emplace_back();
			c++;
			continue;
		}
		if (c[0] == ']') {
			if (open.size() > 1) {
				node group{node::GROUP, {}, FIELD_TITLE, std::move(open.back())};
				open.pop_back();
				open.back().push_back(std::move(group));
				parsed.grouped = true;
			} else {
				add_problem(parsed, "a ']' without its '['");
				add_text(open.back(), "]");
			}
			c++;
			continue;
		}
		if (c[0] == '{') {
			const char *close = strchr(c + 1, '}');
			bool known = false;
			if (close) {
				std::string name(c + 1, (size_t)(close - c - 1));
				for (auto &f : field_names)
					if (name == f.name) {
						open.back().push_back({node::FIELD, {}, f.id, {}});
						known = true;
						break;
					}
				/* "{ {title}" is a stray brace before a field, not a field of its own. */
				if (!known && !name.empty() && name.find('{') == std::string::npos)
					add_problem(parsed, "unknown field {" + name + "}");
			}
			if (known) {
				c = close + 1;
				continue;
			}
		}
		add_text(open.back(), std::string(1, *c++));
	}
	/* A group never closed is text as it stands: its '[' and what followed it. */
	while (open.size() > 1) {
		add_problem(parsed, "a '[' without its ']'");
		std::vector<node> children = std::move(open.back());
		open.pop_back();
		add_text(open.back(), "[");
		for (auto &child : children) {
			if (child.kind == node::TEXT)
				add_text(open.back(), child.text);
			else
				open.back().push_back(std::move(child));
		}
	}
	parsed.nodes = std::move(open.back());
	return parsed;
}

/* One line, no blanks at the ends: control characters (bytes below 0x20 and DEL) become spaces. */
std::string clean(const char *text)
{
	if (!text)
		return {};
	std::string out(text);
	for (char &c : out)
		if ((unsigned char)c < 0x20 || c == 0x7f)
			c = ' ';
	size_t first = out.find_first_not_of(' ');
	if (first == std::string::npos)
		return {};
	return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

bool starts_with_nocase(const char *text, const char *prefix)
{
	for (; *prefix; text++, prefix++)
		if (tolower((unsigned char)*text) != *prefix)
			return false;
	return true;
}

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* The text with its %XX escapes decoded ("a%20b" -> "a b"). */
std::string percent_decoded(const char *text)
{
	std::string out;
	for (const char *c = text; *c; c++) {
		int high, low;
		if (c[0] == '%' && (high = hex_value(c[1])) >= 0 && (low = hex_value(c[2])) >= 0) {
			out += (char)(high * 16 + low);
			c += 2;
		} else {
			out += *c;
		}
	}
	return out;
}

/* A file:// URL's path, decoded ("file:///a%20b" -> "/a b"). */
std::string file_url_path(const char *url)
{
	const char *path = url + strlen("file://");
	/* "file://host/path": the host is not part of the name. */
	if (*path != '/') {
		const char *slash = strchr(path, '/');
		path = slash ? slash : path + strlen(path);
	}
	return percent_decoded(path);
}

bool is_separator(char c)
{
#ifdef _WIN32
	return c == '/' || c == '\\';
#else
	return c == '/';
#endif
}

/* The last part of a local path, with its extension. */
std::string base_name(const std::string &path)
{
	size_t end = path.size();
	size_t start = end;
	while (start > 0 && !is_separator(path[start - 1]))
		start--;
	return path.substr(start, end - start);
}

/* The name libVLC gives an item without a title: the decoded file name of a local path or
 * file:// URL, the URL itself otherwise. */
std::string libvlc_item_name(const char *path)
{
	if (starts_with_nocase(path, "file://"))
		return base_name(file_url_path(path));
	if (strstr(path, "://"))
		return path;
	return base_name(path);
}

/* Whether libVLC answered a title query with `title` for want of a title: the item's name, or for
 * a network URL the last part of its path, decoded, which libVLC 3 gives until the stream names
 * itself ("radio.mp3" of "http://host/radio.mp3"). */
bool stands_in_for_title(const std::string &title, const char *path)
{
	if (title == clean(libvlc_item_name(path).c_str()))
		return true;
	const char *scheme_end = strstr(path, "://");
	if (!scheme_end || starts_with_nocase(path, "file://"))
		return false;
	const char *slash = strrchr(scheme_end + 3, '/');
	return slash && slash[1] && title == clean(percent_decoded(slash + 1).c_str());
}

} // namespace

std::string now_playing_file_name(const char *path)
{
	if (!path || !*path)
		return {};
	if (strstr(path, "://") && !starts_with_nocase(path, "file://"))
		return clean(path);
	std::string name = libvlc_item_name(path);
	/* A leading dot is part of the name (".hidden"), not an extension. */
	size_t dot = name.rfind('.');
	if (dot != std::string::npos && dot > 0)
		name.resize(dot);
	if (name.empty()) /* a folder ("/media/") */
		return clean(path);
	return clean(name.c_str());
}

namespace {

/* A format without groups: fields drop out with their separators (now_playing_format.h). */
std::string plain_text(const std::vector<node> &nodes, const std::function<std::string(field_id)> &value)
{
	/* The text before the first field, then each field with the text that follows it. */
	std::string lead;
	std::vector<std::pair<field_id, std::string>> parts;
	for (const node &n : nodes) {
		if (n.kind == node::FIELD)
			parts.push_back({n.field, {}});
		else
			(parts.empty() ? lead : parts.back().second) += n.text;
	}
	std::string text = lead;
	const std::string *separator = nullptr; /* the text after the last field written */
	bool last_written = false;
	for (auto &part : parts) {
		std::string v = value(part.first);
		last_written = !v.empty();
		if (v.empty())
			continue;
		if (separator)
			text += *separator;
		text += v;
		separator = &part.second;
	}
	if (last_written)
		text += parts.back().second;
	return text;
}

/* A format with groups: each group is written whole or not at all. */
std::string grouped_text(const std::vector<node> &nodes, const std::function<std::string(field_id)> &value)
{
	std::string text;
	for (const node &n : nodes) {
		switch (n.kind) {
		case node::TEXT:
			text += n.text;
			break;
		case node::FIELD:
			text += value(n.field);
			break;
		case node::GROUP: {
			bool complete = true;
			for (const node &child : n.children)
				if (child.kind == node::FIELD && value(child.field).empty())
					complete = false;
			if (complete)
				text += grouped_text(n.children, value);
			break;
		}
		}
	}
	return text;
}

} // namespace

std::string now_playing_text(const now_playing_fields &fields, const char *format)
{
	const bool by_default = !format || !*format || !strcmp(format, now_playing_default_format);
	/* A stream's song first: a radio's title is its station's name, which stays while the
	 * songs change. */
	if (by_default) {
		std::string song = clean(fields.now_playing);
		if (!song.empty())
			return song;
		format = "[{artist} - ]{title}";
	}

	std::string file = now_playing_file_name(fields.path);
	std::string title = clean(fields.title);
	if (fields.path && *fields.path && stands_in_for_title(title, fields.path))
		title.clear();
	if (title.empty())
		title = file;

	auto value = [&](field_id id) -> std::string {
		switch (id) {
		case FIELD_TITLE:
			return title;
		case FIELD_ARTIST:
			return clean(fields.artist);
		case FIELD_ALBUM:
			return clean(fields.album);
		case FIELD_NOW_PLAYING:
			return clean(fields.now_playing);
		case FIELD_FILE:
			return file;
		case FIELD_INDEX:
			return fields.index ? std::to_string(fields.index) : std::string();
		case FIELD_COUNT:
			return fields.count ? std::to_string(fields.count) : std::string();
		}
		return {};
	};

	parsed_format parsed = parse(format);
	return parsed.grouped ? grouped_text(parsed.nodes, value) : plain_text(parsed.nodes, value);
}

std::string now_playing_format_problems(const char *format)
{
	if (!format)
		return {};
	std::string out;
	for (auto &problem : parse(format).problems)
		out += (out.empty() ? "" : "; ") + problem;
	return out;
}

void now_playing_format_check::check(const std::string &format)
{
	if (format == checked_)
		return;
	checked_ = format;
	std::string problems = now_playing_format_problems(format.c_str());
	if (!problems.empty())
		blog(LOG_WARNING, "[vlc-video-corvale] now-playing text '%s': %s; written as it stands", format.c_str(),
		     problems.c_str());
}
