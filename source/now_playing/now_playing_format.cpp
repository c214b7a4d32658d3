// SPDX-License-Identifier: GPL-2.0-or-later
#include "now_playing_format.h"

#include <cctype>
#include <cstring>
#include <vector>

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

/* The format split into fields, each with the literal text that follows it; `lead` is the text
 * before the first field. */
struct parsed_format {
	std::string lead;
	struct part {
		field_id field;
		std::string after;
	};
	std::vector<part> parts;
};

parsed_format parse(const char *format)
{
	parsed_format parsed;
	std::string *literal = &parsed.lead;
	for (const char *c = format; *c;) {
		if ((c[0] == '{' && c[1] == '{') || (c[0] == '}' && c[1] == '}')) {
			*literal += c[0];
			c += 2;
			continue;
		}
		if (c[0] == '{') {
			const char *close = strchr(c + 1, '}');
			bool known = false;
			if (close) {
				for (auto &f : field_names)
					if (strlen(f.name) == (size_t)(close - c - 1) &&
					    !strncmp(c + 1, f.name, strlen(f.name))) {
						parsed.parts.push_back({f.id, {}});
						literal = &parsed.parts.back().after;
						known = true;
						break;
					}
			}
			if (known) {
				c = close + 1;
				continue;
			}
		}
		*literal += *c++;
	}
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

/* A file:// URL's path, its %XX escapes decoded ("file:///a%20b" -> "/a b"). */
std::string file_url_path(const char *url)
{
	const char *path = url + strlen("file://");
	/* "file://host/path": the host is not part of the name. */
	if (*path != '/') {
		const char *slash = strchr(path, '/');
		path = slash ? slash : path + strlen(path);
	}
	std::string out;
	for (const char *c = path; *c; c++) {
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

std::string now_playing_text(const now_playing_fields &fields, const char *format)
{
	if (!format || !*format)
		format = now_playing_default_format;

	std::string file = now_playing_file_name(fields.path);
	std::string title = clean(fields.title);
	if (fields.path && *fields.path && title == clean(libvlc_item_name(fields.path).c_str()))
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
	std::string text = parsed.lead;
	const std::string *separator = nullptr; /* the text after the last field written */
	bool last_written = false;
	for (auto &part : parsed.parts) {
		std::string v = value(part.field);
		last_written = !v.empty();
		if (v.empty())
			continue;
		if (separator)
			text += *separator;
		text += v;
		separator = &part.after;
	}
	if (last_written)
		text += parsed.parts.back().after;
	return text;
}
