// SPDX-License-Identifier: GPL-2.0-or-later
#include "url_text.h"

#include <cstring>

namespace {

bool is_hex(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/* What libVLC 3's URL check lets through in any part: RFC 3986's unreserved and reserved
 * characters. Anything else, a lone "%" among them, fails the item with "invalid URL". */
bool kept(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
	       (c && strchr("-._~!$&'()*+,;=:@/?#[]", c));
}

} // namespace

std::string url_text_encoded(const char *url) noexcept
{
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (const char *p = url; *p; p++) {
		const unsigned char c = (unsigned char)*p;
		if (kept(c) || (c == '%' && is_hex(p[1]) && is_hex(p[2]))) {
			out += (char)c;
		} else {
			out += '%';
			out += digits[c >> 4];
			out += digits[c & 15];
		}
	}
	return out;
}
