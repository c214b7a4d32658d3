// SPDX-License-Identifier: GPL-2.0-or-later
/* The look at the playlist before the host starts: one message per wrong item, naming it, and
 * the entries in the order the module plays them. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http_server.h"
#include "playlist_check.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first because an ofstream does not create them, so a nested name such
// as "sub/inner.mkv" works in one call. The content is a single byte, no real media: what the
// tests learn from these files comes from their paths and names.
void touch(const fs::path &path)
{
	fs::create_directories(path.parent_path());
	std::ofstream(path) << "x";
}

TEST(PlayerPlaylistCheck, NaturalOrderSortsNumbersByValueAndLettersIgnoringCase)
{
	// Traced by value: clip1, then Clip2 and clip02, both 2, then clip10. Between the two 2s the
	// tie-break compares bytes, and "C" (0x43) comes before "c" (0x63); the same rule puts A.mkv
	// before a.mkv.
	std::vector<std::string> names = {"clip10.mkv", "Clip2.mkv",  "clip1.mkv", "b.mkv",
					  "A.mkv",      "clip02.mkv", "a.mkv"};
	// natural_compare gives a negative, zero or positive result in the manner of strcmp; the "< 0"
	// turns it into the strict ordering std::sort requires.
	std::sort(names.begin(), names.end(),
		  [](const std::string &a, const std::string &b) { return natural_compare(a, b) < 0; });
	/* equal by value and case, the byte order decides: the module's tie-break */
	EXPECT_EQ(names, (std::vector<std::string>{"A.mkv", "a.mkv", "b.mkv", "clip1.mkv", "Clip2.mkv", "clip02.mkv",
						   "clip10.mkv"}));
	EXPECT_EQ(natural_compare("x", "x"), 0);
	// When one name is the beginning of the other, the shorter comes first.
	EXPECT_LT(natural_compare("x", "x1"), 0);
}

TEST(PlayerPlaylistCheck, MediaExtensionsAreTheModulesInAnyCase)
{
	// The extension is passed without its dot. Lists, "conf" and "zip" count as media here, next
	// to the sound and video kinds.
	for (const char *yes : {"mkv", "MKV", "Mp4", "3gp2", "ogg", "flac", "m3u", "conf", "zip"})
		EXPECT_TRUE(is_media_extension(yes)) << yes;
	// The match is on the whole word: "3g" is only the beginning of "3gp2", and a trailing space
	// or a leading dot already makes a different word. The empty extension is refused as well.
	for (const char *no : {"txt", "3g", "", "mkv ", ".mkv", "jpg"})
		EXPECT_FALSE(is_media_extension(no)) << no;
}

TEST(PlayerPlaylistCheck, FolderGivesItsMediaFilesOnlyInNaturalOrder)
{
	// Two of these names survive. The others fall out for a kind that is not media, no extension,
	// an empty one after the dot, a place one folder deeper, or a leading dot, which hides a file
	// even when its extension is a media one.
	fs::path dir = scratch_dir("folder-media");
	for (const char *name :
	     {"ep10.mkv", "ep9.MP4", "readme.txt", "notes", "trailing.", "sub/inner.mkv", "._ep9.MP4", ".hidden.flac"})
		touch(dir / name);
	// A folder with a media extension in its name must not be taken for a file.
	fs::create_directories(dir / "dir.mkv");
	// The result holds bare names without the folder. A plain byte sort would put ep10 before ep9;
	// here 9 comes before 10.
	EXPECT_EQ(folder_media(dir.string()), (std::vector<std::string>{"ep9.MP4", "ep10.mkv"}));
}

TEST(PlayerPlaylistCheck, SplitsUrls)
{
	// For a row with ok false the remaining fields are fillers that are not compared. The good
	// rows fix the defaults: port 80 for http and 443 for https, "/" for a missing path, the query
	// kept in the path, the user and password left out of the host, and an IPv6 host without its
	// brackets.
	struct row {
		const char *url;
		bool ok;
		const char *scheme, *host, *path;
		int port;
	} rows[] = {
	    {"http://127.0.0.1:8080/a/b.mkv?x=1", true, "http", "127.0.0.1", "/a/b.mkv?x=1", 8080},
	    {"http://example.org", true, "http", "example.org", "/", 80},
	    {"https://user:pw@example.org/x", true, "https", "example.org", "/x", 443},
	    {"rtsp://[::1]:8554/cam", true, "rtsp", "::1", "/cam", 8554},
	    {"udp://@:1234", true, "udp", "", "/", 1234},
	    {"http://h:99999/x", false, "", "", "", 0},
	    {"http://h:12ab/x", false, "", "", "", 0},
	    {"://nothing", false, "", "", "", 0},
	};
	for (auto &r : rows) {
		url_parts u;
		// An ASSERT, since the parts mean nothing once the verdict itself differs. The refused
		// rows are a port above 65535, a port with letters after its digits, and an empty scheme.
		ASSERT_EQ(split_url(r.url, u), r.ok) << r.url;
		if (!r.ok)
			continue;
		EXPECT_EQ(u.scheme, r.scheme) << r.url;
		EXPECT_EQ(u.host, r.host) << r.url;
		EXPECT_EQ(u.path, r.path) << r.url;
		EXPECT_EQ(u.port, r.port) << r.url;
	}
}

TEST(PlayerPlaylistCheck, EveryWrongItemGetsOneMessageNamingIt)
{
	fs::path dir = scratch_dir("check-items");
	touch(dir / "good.mkv");
	touch(dir / "media" / "b.mkv");
	touch(dir / "media" / "a.mkv");
	// This folder and the next are not empty, yet they hold no media file directly, so they get
	// the same message as the empty one.
	touch(dir / "text" / "readme.txt");
	touch(dir / "nested" / "deeper" / "c.mkv");
	fs::create_directories(dir / "empty");

	std::vector<std::string> problems;
	// Nine items go in: six are wrong and give one message each, and three are right and give four
	// entries, because the media folder expands to two.
	auto entries =
	    check_playlist({(dir / "good.mkv").string(), (dir / "missing.mkv").string(), (dir / "media").string(),
			    (dir / "empty").string(), (dir / "text").string(), (dir / "nested").string(), "",
			    "file://" + (dir / "gone.mkv").string(), "file://" + (dir / "good.mkv").string()},
			   1.0, problems);
	EXPECT_EQ(problems, (std::vector<std::string>{
				"\"" + (dir / "missing.mkv").string() + "\": no such file or folder",
				"\"" + (dir / "empty").string() + "\": the folder holds no media files",
				"\"" + (dir / "text").string() + "\": the folder holds no media files",
				"\"" + (dir / "nested").string() + "\": the folder holds no media files",
				"\"\": an empty item names nothing to play",
				"\"file://" + (dir / "gone.mkv").string() + "\": no such file",
			    }));
	std::vector<std::string> paths;
	for (auto &e : entries)
		paths.push_back(e.path);
	// b.mkv was created before a.mkv, but the folder's entries are sorted. good.mkv appears twice,
	// once by path and once by URL: repeated items are kept, and the file URL stays as it was
	// given.
	EXPECT_EQ(paths, (std::vector<std::string>{(dir / "good.mkv").string(), (dir / "media").string() + "/a.mkv",
						   (dir / "media").string() + "/b.mkv",
						   "file://" + (dir / "good.mkv").string()}));
	// An entry from a folder keeps the file's own name in name and the folder the user gave in
	// item, which ties it back to the playlist.
	EXPECT_EQ(entries[1].name, "a.mkv");
	EXPECT_EQ(entries[1].item, (dir / "media").string());
}

TEST(PlayerPlaylistCheck, UrlsAreAskedWhetherTheyAnswer)
{
	fs::path root = scratch_dir("check-urls");
	touch(root / "here.mkv");
	touch(root / "with space.mkv");
	// One server for each way of answering, so that each kind of failure has its own row below.
	HttpServer normal({root.string()});
	HttpServer refusing({root.string(), HttpServer::Mode::refuse});
	HttpServer silent({root.string(), HttpServer::Mode::never_answer, 0, 10});
	HttpServer garbage({root.string(), HttpServer::Mode::garbage});
	// The refusing server is left out of this check; its row falls back to port 1 when it has no
	// port number.
	ASSERT_TRUE(normal.running() && silent.running() && garbage.running());

	// The problem is the beginning of the expected message, after the quoted URL. It stops where
	// the port or the system's own wording would follow.
	struct row {
		std::string url;
		std::string problem; /* "" when the URL answers */
	} rows[] = {
	    {normal.url("here.mkv"), ""},
	    {normal.url("with space.mkv"), ""},
	    {normal.url("absent.mkv"), "the URL does not answer: the server answers \"404"},
	    {"http://127.0.0.1:" + std::to_string(refusing.port() ? refusing.port() : 1) + "/x.mkv",
	     "the URL does not answer: connection to 127.0.0.1:"},
	    {silent.url("here.mkv"), "the URL does not answer: no HTTP answer from 127.0.0.1:"},
	    {garbage.url("here.mkv"), "the URL does not answer: "},
	    {"rtsp://127.0.0.1:1/stream", "the URL does not answer: connection to 127.0.0.1:1 failed"},
	};
	for (auto &r : rows) {
		std::vector<std::string> problems;
		auto entries = check_playlist({r.url}, 0.5, problems);
		if (r.problem.empty()) {
			EXPECT_TRUE(problems.empty()) << r.url << ": " << (problems.empty() ? "" : problems[0]);
			ASSERT_EQ(entries.size(), 1u);
			EXPECT_EQ(entries[0].path, r.url) << "a URL goes to the module unchanged";
		} else {
			// A URL that fails gives one message and no entry at all, so it cannot reach the list
			// of things to play.
			ASSERT_EQ(problems.size(), 1u) << r.url;
			// rfind with position 0 looks at the start of the string only, which makes this a
			// prefix test.
			EXPECT_EQ(problems[0].rfind("\"" + r.url + "\": " + r.problem, 0), 0u) << problems[0];
			EXPECT_TRUE(entries.empty());
		}
	}
}

TEST(PlayerPlaylistCheck, TitleOfAUrlIsItsDecodedFileName)
{
	fs::path root = scratch_dir("check-url-name");
	touch(root / "with space.mkv");
	HttpServer server({root.string()});
	std::vector<std::string> problems;
	// The name must hold a real space, whatever form the URL carries it in.
	auto entries = check_playlist({server.url("with space.mkv")}, 1.0, problems);
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].name, "with space.mkv");
}

TEST(PlayerPlaylistCheck, AnM3uIsOneEntryWithTheItemsItNames)
{
	fs::path dir = scratch_dir("check-m3u");
	touch(dir / "sub" / "a.mkv");
	// Binary mode keeps the bytes as written: a UTF-8 byte order mark, CRLF and LF line ends
	// mixed, an empty line and trailing spaces. If the mark were not skipped, the first line would
	// not begin with "#" and would count as an item.
	std::ofstream(dir / "list.m3u", std::ios::binary) << "\xef\xbb\xbf#EXTM3U\r\n#EXTINF:3,A\r\nsub/a.mkv\r\n\r\n/"
							     "abs/b.mkv  \nhttp://127.0.0.1:1/c.mkv\n../up.mkv\n";
	std::vector<std::string> problems;
	// a.mkv is given on its own as well as named by the list, and still gets its own entry. No
	// problem is reported for the list's other items, although nothing was set up for them to be
	// found.
	auto entries = check_playlist({(dir / "list.m3u").string(), (dir / "sub" / "a.mkv").string()}, 1.0, problems);
	EXPECT_TRUE(problems.empty());
	ASSERT_EQ(entries.size(), 2u);
	EXPECT_TRUE(entries[0].playlist_file);
	// Relative names are joined to the list's folder and "..": is resolved, so "../up.mkv" ends in
	// the parent folder. The absolute path and the URL stay as they are.
	EXPECT_EQ(entries[0].sub_items,
		  (std::vector<std::string>{(dir / "sub/a.mkv").string(), "/abs/b.mkv", "http://127.0.0.1:1/c.mkv",
					    (dir.parent_path() / "up.mkv").string()}));
	EXPECT_FALSE(entries[1].playlist_file);
	EXPECT_TRUE(entries[1].sub_items.empty());
	// The last extension decides, in any case; ".m3u" in a folder's name does not make x.mkv a
	// list.
	for (const char *name : {"x.M3U8", "x.pls", "x.xspf", "dir.m3u/x.mkv"})
		EXPECT_EQ(is_playlist_extension(name), std::string(name) != "dir.m3u/x.mkv") << name;
}

/* Each kind of playlist file names its items in its own way; relative ones count from the file's
 * folder, or from its URL when it came over HTTP. */
TEST(PlayerPlaylistCheck, PlsXspfAndRemoteListsNameTheirOwnItems)
{
	struct row {
		const char *what, *name, *text, *location;
		std::vector<std::string> items;
	} rows[] = {
	    {"pls: the FileN values, in file order",
	     "list.pls",
	     "[playlist]\r\nFile1=sub/a.mkv\r\nTitle1=A\r\nFile2=/abs/b.mkv\nLength2=3\nfile3=http://h:8/c.mkv\n"
	     "NumberOfEntries=3\nFileX=no.mkv\nVersion=2\n",
	     "/media/lists/list.pls",
	     {"/media/lists/sub/a.mkv", "/abs/b.mkv", "http://h:8/c.mkv"}},
	    {"xspf: the track locations, URIs decoded",
	     "list.XSPF",
	     "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
	     "<track><title>A</title><location>file:///media/with%20space/a.mkv</location></track>"
	     "<track><location> rel%20b.mkv </location></track>"
	     "<track><location>http://h/c.mkv?x=1&amp;y=2</location></track></trackList></playlist>",
	     "/media/lists/list.xspf",
	     {"/media/with space/a.mkv", "/media/lists/rel b.mkv", "http://h/c.mkv?x=1&y=2"}},
	    {"a remote m3u: relative to its URL",
	     "list.m3u",
	     "#EXTM3U\na.mkv\n/top/b.mkv\nhttp://other/c.mkv\n",
	     "http://127.0.0.1:8080/lists/list.m3u",
	     {"http://127.0.0.1:8080/lists/a.mkv", "http://127.0.0.1:8080/top/b.mkv", "http://other/c.mkv"}},
	    {"a kind the player does not read",
	     "list.asx",
	     "<asx><entry><ref href=\"a.mkv\"/></entry></asx>",
	     "/media/list.asx",
	     {}},
	};
	// The name chooses the reader, in any case of letters, and the location is the base for
	// relative items. In the pls row FileX has no number and is passed over, while "file3" counts.
	// In the xspf row blanks are trimmed, "%20" is decoded in paths, and "&amp;" becomes "&". In
	// the remote list "/top/b.mkv" counts from the server's root, not from /lists.
	for (auto &r : rows)
		EXPECT_EQ(playlist_items(r.name, r.text, r.location), r.items) << r.what;

	/* Over HTTP the player reads the list whole: its items are known before the host starts. */
	fs::path root = scratch_dir("check-remote-list");
	// The list is the one file written here; the items it names are not, and no problem is
	// expected for them.
	std::ofstream(root / "list.m3u") << "#EXTM3U\na.mkv\nsub/b.mkv\n";
	HttpServer server({root.string()});
	std::vector<std::string> problems;
	auto entries = check_playlist({server.url("list.m3u")}, 5.0, problems);
	// The message after "<<" is evaluated only when the check fails, so front() is not called on
	// an empty list.
	EXPECT_TRUE(problems.empty()) << problems.front();
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_TRUE(entries[0].playlist_file);
	EXPECT_EQ(entries[0].sub_items, (std::vector<std::string>{server.url("a.mkv"), server.url("sub/b.mkv")}));
}

TEST(PlayerPlaylistCheck, AFileUrlOfAFolderIsTheFolder)
{
	fs::path dir = scratch_dir("check-file-url");
	touch(dir / "with space" / "2.mkv");
	touch(dir / "with space" / "10.mkv");
	std::vector<std::string> problems;
	// The URL has an encoded space and a closing slash; neither may remain in the folder's path.
	std::string url = "file://" + (dir / "with%20space").string() + "/";
	auto entries = check_playlist({url}, 1.0, problems);
	EXPECT_TRUE(problems.empty());
	ASSERT_EQ(entries.size(), 2u);
	std::string folder = (dir / "with space").string();
	EXPECT_EQ(entries[0].path, folder + "/2.mkv");
	EXPECT_EQ(entries[1].path, folder + "/10.mkv");
	EXPECT_EQ(entries[0].module_item, folder) << "the module is given the folder's path, which it expands";
	// The item stays the URL as the user gave it, so one entry carries both forms.
	EXPECT_EQ(entries[0].item, url);
}

TEST(PlayerPlaylistCheck, UrlPathsAreEncodedAsLibvlcSendsThem)
{
	EXPECT_EQ(percent_encode_path("/plain/a-b_c.mkv?x=1"), "/plain/a-b_c.mkv?x=1");
	// Encoding goes byte by byte: the two UTF-8 bytes of the letter become "%C3%BC" and the space
	// "%20".
	EXPECT_EQ(percent_encode_path("/\xc3\xbc n.mkv"), "/%C3%BC%20n.mkv");
	// An existing "%20" is left alone; encoding its percent sign again would give "%2520", the
	// name of another file.
	EXPECT_EQ(percent_encode_path("/already%20encoded"), "/already%20encoded");
}

} // namespace
