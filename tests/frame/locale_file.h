// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The module's locale files as the tests read them: every line one key="value", in UTF-8. */

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct locale_file {
	std::map<std::string, std::string> texts;
	/* What does not fit: lines that are no key="value", keys given twice, bytes that are no UTF-8. */
	std::vector<std::string> faults;
};

/* Whether `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
 * surrogates, nothing past U+10FFFF. */
inline bool is_utf8(const std::string &text)
{
	const auto *s = reinterpret_cast<const unsigned char *>(text.data());
	size_t n = text.size();
	for (size_t i = 0; i < n;) {
		unsigned char c = s[i];
		size_t length;
		uint32_t code;
		if (c < 0x80) {
			i++;
			continue;
		} else if ((c & 0xE0) == 0xC0) {
			length = 2;
			code = c & 0x1F;
		} else if ((c & 0xF0) == 0xE0) {
			length = 3;
			code = c & 0x0F;
		} else if ((c & 0xF8) == 0xF0) {
			length = 4;
			code = c & 0x07;
		} else {
			return false;
		}
		if (i + length > n)
			return false;
		for (size_t k = 1; k < length; k++) {
			if ((s[i + k] & 0xC0) != 0x80)
				return false;
			code = (code << 6) | (s[i + k] & 0x3F);
		}
		static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
		if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
			return false;
		i += length;
	}
	return true;
}

inline locale_file read_locale_file(const std::filesystem::path &path)
{
	locale_file result;
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		result.faults.push_back("cannot be read");
		return result;
	}
	std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (!is_utf8(content))
		result.faults.push_back("not valid UTF-8");

	static const std::regex entry(R"re(([A-Za-z0-9_.]+)="([^"]*)")re");
	std::istringstream lines(content);
	size_t number = 0;
	for (std::string line; std::getline(lines, line);) {
		number++;
		std::smatch match;
		if (!std::regex_match(line, match, entry)) {
			result.faults.push_back("line " + std::to_string(number) + " is not key=\"value\": " + line);
			continue;
		}
		if (!result.texts.emplace(match[1], match[2]).second)
			result.faults.push_back("key " + match[1].str() + " given twice");
	}
	return result;
}
