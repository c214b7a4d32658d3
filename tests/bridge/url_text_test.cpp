// SPDX-License-Identifier: GPL-2.0-or-later
/* URLs as users paste them, in the form libVLC 3 takes. */
#include <gtest/gtest.h>

#include "source/playlist/url_text.h"

namespace {

struct UrlCase {
	const char *pasted, *sent;
};

const UrlCase url_cases[] = {
    {"http://127.0.0.1:8080/clip.mp4", "http://127.0.0.1:8080/clip.mp4"},
    {"http://127.0.0.1:8080/my clip.mp4", "http://127.0.0.1:8080/my%20clip.mp4"},
    {"http://h/caf\xc3\xa9.mp4", "http://h/caf%C3%A9.mp4"},
    {"http://h/\xe6\x98\xa0\xe5\x83\x8f.mkv", "http://h/%E6%98%A0%E5%83%8F.mkv"},
    /* Escapes already there stay, in either case; a "%" that starts none is escaped itself. */
    {"http://h/my%20clip%c3%a9.mp4", "http://h/my%20clip%c3%a9.mp4"},
    {"http://h/100%.mp4", "http://h/100%25.mp4"},
    {"http://h/a%2.mp4", "http://h/a%252.mp4"},
    {"http://h/a%zz", "http://h/a%25zz"},
    /* The query and fragment keep their structure; their spaces and letters are escaped. */
    {"http://h/v?name=a b&x=\xc3\xa9#t=1", "http://h/v?name=a%20b&x=%C3%A9#t=1"},
    /* Every reserved and unreserved character passes; user, port and IPv6 host too. */
    {"rtsp://u:p@[::1]:554/a-b_c.d~e!$&'()*+,;=", "rtsp://u:p@[::1]:554/a-b_c.d~e!$&'()*+,;="},
    /* What RFC 3986 allows nowhere, and control bytes. */
    {"http://h/a\"<>\\^`{|}", "http://h/a%22%3C%3E%5C%5E%60%7B%7C%7D"},
    {"http://h/a\tb\x7f", "http://h/a%09b%7F"},
    {"", ""},
};

TEST(UrlText, EncodesWhatLibvlcRefusesAndKeepsTheRest)
{
	for (const UrlCase &c : url_cases)
		EXPECT_EQ(url_text_encoded(c.pasted), c.sent) << c.pasted;
}

} // namespace
