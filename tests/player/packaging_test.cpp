// SPDX-License-Identifier: GPL-2.0-or-later
/* The Debian package: the module and its data in the host's system-wide plug-in layout, with its
 * dependencies, its copyright file and changelog, accepted by Debian's package checker; and the host, through
 * corvale-play, lists the source from the unpacked files and from a per-user install. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_helper.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

std::string output_of(const std::string &command)
{
	std::string out;
	if (FILE *p = popen(command.c_str(), "r")) {
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
			out.append(buffer, n);
		pclose(p);
	}
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

const char *const listed = "vlc_source_corvale\tVLC Playlist (corvale)";

/* What dpkg-deb prints of the package's files, sorted: its paths without the folders. */
std::string package_files(const std::string &deb)
{
	return output_of("dpkg-deb -c '" + deb + "' | awk '{print $6}' | grep -v '/$' | LC_ALL=C sort");
}

TEST(PlayerPackaging, DebianPackageHoldsTheModuleInTheSystemLayoutAndTheHostListsIt)
{
	std::string dir = scratch_dir("package");
	ASSERT_EQ(std::system(("cd '" + dir + "' && cpack --config '" CORVALE_BUILD_DIR "/CPackConfig.cmake' -B '" +
			       dir + "' >cpack.log 2>&1")
				  .c_str()),
		  0)
	    << output_of("cat '" + dir + "/cpack.log'");
	std::string deb = output_of("ls '" + dir + "'/vlc-video-corvale_*.deb");
	ASSERT_TRUE(fs::exists(deb)) << deb;

	/* The module, every file of data/ (each translation), the licence and the changelog; nothing
	 * of a per-user layout. */
	std::string arch = output_of("dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch");
	std::vector<std::string> expected = {"./usr/lib/" + arch + "/obs-plugins/vlc-video-corvale.so",
					     "./usr/share/doc/vlc-video-corvale/changelog.gz",
					     "./usr/share/doc/vlc-video-corvale/copyright"};
	fs::path data = fs::path(CORVALE_SOURCE_DIR) / "data";
	for (auto &entry : fs::recursive_directory_iterator(data))
		if (entry.is_regular_file())
			expected.push_back("./usr/share/obs/obs-plugins/vlc-video-corvale/" +
					   fs::relative(entry.path(), data).string());
	std::sort(expected.begin(), expected.end());
	std::string listing;
	for (auto &path : expected)
		listing += (listing.empty() ? "" : "\n") + path;
	EXPECT_EQ(package_files(deb), listing);

	std::string depends = output_of("dpkg-deb -f '" + deb + "' Depends");
	EXPECT_NE(depends.find("libobs0 ("), std::string::npos) << depends;
	EXPECT_EQ(depends.find("libobs0"), depends.rfind("libobs0")) << "libobs0 once: " << depends;
	EXPECT_EQ(depends.find("libvlc"), std::string::npos) << "libVLC is opened at run time, only recommended";
	EXPECT_EQ(output_of("dpkg-deb -f '" + deb + "' Recommends"), "libvlc5, vlc-plugin-base");
	EXPECT_EQ(output_of("dpkg-deb -f '" + deb + "' Package"), "vlc-video-corvale");

	/* Debian's own checker: no error and no warning (its informational notes are fine). */
	ASSERT_EQ(std::system("command -v lintian >/dev/null"), 0)
	    << "lintian is missing: bash scripts/install-deps.sh";
	std::string lintian = output_of("lintian --fail-on error,warning '" + deb + "' 2>/dev/null; echo \"exit $?\"");
	EXPECT_EQ(lintian.substr(lintian.rfind("exit ")), "exit 0") << lintian;
	EXPECT_EQ(("\n" + lintian).find("\nE: "), std::string::npos) << lintian;
	EXPECT_EQ(("\n" + lintian).find("\nW: "), std::string::npos) << lintian;

	std::string root = dir + "/root";
	ASSERT_EQ(std::system(("dpkg-deb -x '" + deb + "' '" + root + "'").c_str()), 0);

	/* The changelog is of the package's version, the copyright file machine-readable. */
	std::string doc = root + "/usr/share/doc/vlc-video-corvale";
	EXPECT_EQ(output_of("dpkg-parsechangelog -l '" + doc + "/changelog.gz' -S Version"),
		  output_of("dpkg-deb -f '" + deb + "' Version"));
	EXPECT_EQ(output_of("head -n 1 '" + doc + "/copyright'"),
		  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
	EXPECT_NE(output_of("grep -c '^License: GPL-2+$' '" + doc + "/copyright'"), "0");

	player_run run = run_player_process({"--list-types", "--module",
					     root + "/usr/lib/" + arch + "/obs-plugins/vlc-video-corvale.so",
					     "--module-data", root + "/usr/share/obs/obs-plugins/vlc-video-corvale"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, std::string(listed) + "\n")
	    << "the module's one type, named from the package's data, and none of the host's own";
}

TEST(PlayerPackaging, InstalledModeFindsThePerUserInstall)
{
#ifndef CORVALE_PLUGIN_DIR
	GTEST_SKIP() << "configured for the system-wide layout";
#else
	std::string plugins = CORVALE_PLUGIN_DIR;
	const std::string suffix = "/.config/obs-studio/plugins";
	std::string root = scratch_dir("per-user"), home = root + "/home";
	if (plugins.empty()) {
		/* The folder of whoever installs: a user whose home is `home`. */
		ASSERT_EQ(
		    std::system(("HOME='" + home + "' cmake --install '" CORVALE_BUILD_DIR "' >/dev/null").c_str()), 0);
	} else {
		if (plugins.size() < suffix.size() || plugins.substr(plugins.size() - suffix.size()) != suffix)
			GTEST_SKIP() << "a plug-in folder of its own: " << plugins;
		ASSERT_EQ(
		    std::system(("DESTDIR='" + root + "' cmake --install '" CORVALE_BUILD_DIR "' >/dev/null").c_str()),
		    0);
		home = root + plugins.substr(0, plugins.size() - suffix.size());
	}

	player_run run = run_player_process({"--installed", "--list-types"}, {"HOME=" + home});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, std::string(listed) + "\n") << "the module's type only, not the host's audio_line";

	run = run_player_process({"--installed", "--list-types"}, {"HOME=" + root + "/nobody"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("the module is not installed"), std::string::npos) << run.err;
#endif
}

} // namespace
