// SPDX-License-Identifier: GPL-2.0-or-later
/* The module's load path on Windows: for each case the registry is written here, the module DLL
 * is loaded as the host loads it, its load and unload are called against the stand-in obs.dll,
 * and the one log line, its level and the registration are checked. */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "standin_obs.h"

namespace {

const wchar_t vlc_key[] = L"SOFTWARE\\VideoLAN\\VLC";
// The leading number is the log level, since the test joins level and text with a space before
// comparing.
const std::string not_found = "300 Couldn't find VLC installation, VLC video source disabled";
const std::string found = "300 VLC found, VLC video source enabled";

std::string utf8(const std::wstring &wide)
{
	// The first call only measures. The length is passed explicitly, so no terminating zero is
	// counted, and an empty string comes back empty.
	int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
	std::string text((size_t)bytes, '\0');
	WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), text.data(), bytes, nullptr, nullptr);
	return text;
}

std::wstring own_folder()
{
	wchar_t path[MAX_PATH];
	DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
	std::wstring folder(path, n);
	// The last backslash is kept, so callers append a file name directly: C:\t\a.exe gives C:\t\.
	return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

/* Folders laid out once for all cases, under the temporary folder. */
struct Folders {
	std::wstring root, complete, lacking, empty, non_ascii;
};

Folders folders;

void put_libvlc(const std::wstring &folder, const wchar_t *fake)
{
	ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << utf8(folder);
	if (fake) {
		// Both fakes are copied under the one name the module looks for; TRUE makes the copy fail
		// if a file is already there.
		ASSERT_TRUE(CopyFileW((own_folder() + fake).c_str(), (folder + L"\\libvlc.dll").c_str(), TRUE))
		    << utf8(folder);
	}
}

void remove_tree(const std::wstring &folder)
{
	WIN32_FIND_DATAW entry;
	HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
	if (find != INVALID_HANDLE_VALUE) {
		do {
			std::wstring name = entry.cFileName;
			// Without this skip the recursion would enter the same folder again without end.
			if (name == L"." || name == L"..")
				continue;
			std::wstring path = folder + L"\\" + name;
			if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
				remove_tree(path);
			else
				DeleteFileW(path.c_str());
		} while (FindNextFileW(find, &entry));
		FindClose(find);
	}
	// RemoveDirectoryW takes only an empty folder, so the contents go first and the search handle
	// is closed before this.
	RemoveDirectoryW(folder.c_str());
}

void remove_vlc_key()
{
	// Deletes the parent of vlc_key with all below it. A key that is already gone counts as
	// success, as it is for a case that follows no write.
	LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VideoLAN");
	ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

/* The key with the given values (name, REG_SZ text). */
void write_vlc_key(const std::vector<std::pair<std::wstring, std::wstring>> &values)
{
	HKEY key;
	ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, vlc_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
		  ERROR_SUCCESS);
	// REG_SZ data is sized in bytes with its terminating zero: "3.0.21" is 6 code units, so 14
	// bytes are written.
	for (auto &[name, text] : values)
		EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
					 (DWORD)((text.size() + 1) * sizeof(wchar_t))),
			  ERROR_SUCCESS);
	RegCloseKey(key);
}

/* An InstallDir of exactly units code units below the root; the folder need not exist. Padded
 * with a letter that takes two bytes in UTF-8, so the converted path outgrows 1024 bytes. */
std::wstring dir_of_length(size_t units)
{
	std::wstring dir = folders.root + L"\\";
	// The padding letter is one UTF-16 code unit, so resize lands on the exact length: a root of
	// 40 units plus the backslash gets 470 letters for 511.
	dir.resize(units, L'\u00e9');
	return dir;
}

enum class Key { absent, without_install_dir, with_install_dir };

struct Case {
	const char *name;
	Key key;
	// A function and not a string, because the table is built before SetUpTestSuite fills folders;
	// the test calls it when the paths exist.
	std::wstring (*install_dir)(void);
	std::string line;
	bool registered;
	bool asked;  /* os_dlopen was asked for InstallDir + "\libvlc.dll" */
	bool opened; /* and libvlc.dll stays open until unload */
};

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

template <typename Fn> Fn module_function(HMODULE module, const char *name)
{
	// A missing export stays null through both casts, which lets the test check all five pointers
	// at once.
	return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

std::wstring no_dir()
{
	return L"";
}

class ModuleLoad : public ::testing::TestWithParam<Case> {
      protected:
	static void SetUpTestSuite()
	{
		wchar_t temp[MAX_PATH];
		GetTempPathW(MAX_PATH, temp);
		// GetTempPathW ends its path with a backslash, so none is added. The process id keeps
		// simultaneous runs apart.
		folders.root = std::wstring(temp) + L"corvale-load-" + std::to_wstring(GetCurrentProcessId());
		folders.complete = folders.root + L"\\VLC complete";
		folders.lacking = folders.root + L"\\VLC lacking";
		folders.empty = folders.root + L"\\VLC empty";
		// Accented Latin and Japanese letters together show whether the path survives the trip
		// from registry text to UTF-8 and back to a wide path.
		folders.non_ascii = folders.root + L"\\Vid\u00e9o \u65e5\u672c \u00fcn\u00ef";
		ASSERT_TRUE(CreateDirectoryW(folders.root.c_str(), nullptr));
		put_libvlc(folders.complete, L"fake-libvlc.dll");
		put_libvlc(folders.lacking, L"fake-libvlc-lacking.dll");
		put_libvlc(folders.empty, nullptr);
		put_libvlc(folders.non_ascii, L"fake-libvlc.dll");
	}

	static void TearDownTestSuite()
	{
		remove_vlc_key();
		remove_tree(folders.root);
	}
};

TEST_P(ModuleLoad, LogsOneLineAndRegistersOnlyWhenBound)
{
	const Case &c = GetParam();
	// The previous case leaves its key behind, so this is also all the set-up that Key::absent
	// needs.
	remove_vlc_key();
	std::wstring dir = c.install_dir();
	if (c.key == Key::without_install_dir)
		write_vlc_key({{L"Version", L"3.0.21"}});
	else if (c.key == Key::with_install_dir)
		write_vlc_key({{L"Version", L"3.0.21"}, {L"InstallDir", dir}});

	standin_reset();
	// standin_reset keeps the live count, so the end of the test compares against this starting
	// value and not against zero.
	long allocations = standin_live_allocations();
	std::wstring module_path = own_folder() + L"vlc-video-corvale.dll";
	HMODULE module = LoadLibraryW(module_path.c_str());
	ASSERT_NE(module, nullptr) << "the module DLL or one of its imports is missing: " << GetLastError();

	auto set_pointer = module_function<void (*)(void *)>(module, "obs_module_set_pointer");
	auto set_locale = module_function<void (*)(const char *)>(module, "obs_module_set_locale");
	auto load = module_function<bool (*)(void)>(module, "obs_module_load");
	auto unload = module_function<void (*)(void)>(module, "obs_module_unload");
	auto free_locale = module_function<void (*)(void)>(module, "obs_module_free_locale");
	ASSERT_TRUE(set_pointer && set_locale && load && unload && free_locale);

	static int host_module_handle;
	set_pointer(&host_module_handle);
	set_locale("en-US");
	EXPECT_STREQ(standin_default_locale(), "en-US");
	EXPECT_TRUE(load()) << "the module's load must never fail towards the host";

	std::vector<std::string> lines;
	for (size_t i = 0; i < standin_log_count(); i++)
		lines.push_back(std::to_string(standin_log(i)->level) + " " + standin_log(i)->text);
	// Comparing whole vectors fails on an extra line and on a missing one, as well as on a wrong
	// level or text.
	EXPECT_EQ(lines, std::vector<std::string>{c.line});

	/* No ASSERT from here to the unload: the next case needs this one's module gone. */
	EXPECT_EQ(standin_registration_count(), c.registered ? 1u : 0u);
	// The count is tested again because EXPECT_EQ does not stop the test, and
	// standin_registered(0) is null when nothing was registered.
	if (c.registered && standin_registration_count() == 1) {
		const standin_registration *r = standin_registered(0);
		EXPECT_STREQ(r->id, "vlc_source_corvale");
		EXPECT_EQ(r->type, 0u) << "an input source";
		EXPECT_EQ(r->output_flags, 0x2087u);
		EXPECT_EQ(r->size, 384u);
	}

	EXPECT_EQ(standin_dlopen_count(), c.asked ? 1u : 0u);
	if (c.asked && standin_dlopen_count() == 1) {
		// The expected path is plain concatenation, so the trailing_backslash case expects two
		// backslashes before libvlc.dll.
		EXPECT_EQ(std::string(standin_dlopen_path(0)), utf8(dir + L"\\libvlc.dll"));
	}
	// Separate from registration: with the lacking library, nothing is registered yet libvlc.dll
	// is still mapped here.
	EXPECT_EQ(GetModuleHandleW(L"libvlc.dll") != nullptr, c.opened);

	unload();
	free_locale();
	// Failed opens are not in the successes: a complete library gives 1 and 1, a folder without
	// libvlc.dll gives 0 and 0.
	EXPECT_EQ(standin_dlclose_count(), standin_dlopen_successes()) << "unload closes the library load opened";
	EXPECT_EQ(GetModuleHandleW(L"libvlc.dll"), nullptr) << "libvlc.dll is still mapped after unload";
	EXPECT_EQ(standin_live_lookups(), 0);
	EXPECT_EQ(standin_live_allocations(), allocations) << "the module keeps host memory after unload";
	ASSERT_TRUE(FreeLibrary(module));
	// FreeLibrary only drops one reference; the null handle shows that it was the last, so the
	// module's globals start anew in the next case.
	EXPECT_EQ(GetModuleHandleW(module_path.c_str()), nullptr) << "the next case must load the module afresh";
}

std::string missing(const char *name)
{
	return std::string("200 Could not func VLC function ") + name + ", VLC loading failed";
}

/* RegQueryValueExW gets 1024 bytes: 511 code units and the terminating zero fit, 512 do not. */
INSTANTIATE_TEST_SUITE_P(
    Registry, ModuleLoad,
    ::testing::Values(
	Case{"no_key", Key::absent, no_dir, not_found, false, false, false},
	Case{"key_without_install_dir", Key::without_install_dir, no_dir, not_found, false, false, false},
	Case{"folder_without_libvlc", Key::with_install_dir, [] { return folders.empty; }, not_found, false, true,
	     false},
	Case{"complete_libvlc", Key::with_install_dir, [] { return folders.complete; }, found, true, true, true},
	Case{"non_ascii_folder", Key::with_install_dir, [] { return folders.non_ascii; }, found, true, true, true},
	Case{"trailing_backslash", Key::with_install_dir, [] { return folders.complete + L"\\"; }, found, true, true,
	     true},
	Case{"longest_install_dir", Key::with_install_dir, [] { return dir_of_length(511); }, not_found, false, true,
	     false},
	Case{"install_dir_too_long", Key::with_install_dir, [] { return dir_of_length(512); }, not_found, false, false,
	     false},
	Case{"libvlc_lacking_a_function", Key::with_install_dir, [] { return folders.lacking; },
	     missing("libvlc_media_list_player_previous"), false, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
