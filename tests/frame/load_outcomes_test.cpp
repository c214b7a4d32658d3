// SPDX-License-Identifier: GPL-2.0-or-later
/* The outcomes of loading the module into the real host, each with its single log line. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_host.h"

namespace {

/* The module's own lines; libobs adds lines of its own (os_dlopen failures, module paths). */
std::vector<std::string> module_lines(const TestHost &host)
{
	// Fragments rather than whole lines: the third matches whichever function name follows it. A
	// line containing two of them would be listed twice.
	static const char *const messages[] = {
	    "VLC found, VLC video source enabled",
	    "Couldn't find VLC installation, VLC video source disabled",
	    "Could not func VLC function",
	    "Couldn't create libvlc instance",
	};
	std::vector<std::string> lines;
	for (auto &line : host.log())
		for (const char *message : messages)
			if (line.text.find(message) != std::string::npos)
				lines.push_back(std::to_string(line.level) + " " + line.text);
	return lines;
}

struct Outcome {
	const char *name;
	// The level is part of each expected line, so a right message at the wrong level fails too.
	std::string libvlc; /* library the override names */
	std::vector<std::string> lines;
	bool registered;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the struct's bytes.
void PrintTo(const Outcome &o, std::ostream *os)
{
	*os << o.name;
}

class LoadOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(LoadOutcome, LogsOneLineAndRegistersOnlyWhenBound)
{
	const Outcome &o = GetParam();
	HostOptions options;
	// The option keeps only a pointer here; the string belongs to the test parameter, which
	// outlives the host.
	options.libvlc = o.libvlc.c_str();
	{
		TestHost host(options);
		ASSERT_TRUE(host.module_loaded()) << "the module's load must never fail towards the host";
		// Comparing whole vectors checks text, order and count, so an extra module line fails as
		// well.
		EXPECT_EQ(module_lines(host), o.lines);
		EXPECT_EQ(host.type_registered(), o.registered);
		if (!o.registered) {
			EXPECT_EQ(obs_source_get_display_name("vlc_source_corvale"), nullptr);
		}
	}
}

const std::string fake_dir = FAKEVLC_DIR;
// The leading number is the libobs log level that module_lines puts in front: 300 is info, 200 a
// warning.
const std::string not_found = "300 Couldn't find VLC installation, VLC video source disabled";
// For example, libvlc_new gives "200 Could not func VLC function libvlc_new, VLC loading failed".
std::string missing(const char *name)
{
	return std::string("200 Could not func VLC function ") + name + ", VLC loading failed";
}

// The first two cases fail to open a library at all, one path being absent and the other a folder.
// The next four open one that lacks a single function, and the expected line must name that
// function. Case names become test name suffixes, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadOutcome,
    ::testing::Values(Outcome{"no_library", "/nonexistent/libvlc.so.5", {not_found}, false},
		      Outcome{"folder_without_library", fake_dir, {not_found}, false},
		      Outcome{"lacks_libvlc_new", fake_dir + "/libfakevlc_no_new.so", {missing("libvlc_new")}, false},
		      Outcome{"lacks_new_from_media",
			      fake_dir + "/libfakevlc_no_new_from_media.so",
			      {missing("libvlc_media_player_new_from_media")},
			      false},
		      Outcome{"lacks_list_player_previous",
			      fake_dir + "/libfakevlc_no_previous.so",
			      {missing("libvlc_media_list_player_previous")},
			      false},
		      Outcome{
			  "lacks_libvlc_free", fake_dir + "/libfakevlc_no_free.so", {missing("libvlc_free")}, false},
		      Outcome{"everything_present", FAKEVLC_PATH, {"300 VLC found, VLC video source enabled"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
