// SPDX-License-Identifier: GPL-2.0-or-later
/* Locating VLC through the registry, against a fake registry table. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <util/bmem.h>

#include "libvlc/registry.h"

namespace {

struct FakeRegistry {
	bool key_exists = true;
	bool value_exists = true;
	std::wstring install_dir;
	/* Windows keeps a string value as it was written, which need not end in a NUL. */
	bool terminated = true;
	int opened = 0;
	int closed = 0;
	unsigned long size_offered = 0;
};

FakeRegistry fake;

bool fake_open(const wchar_t *subkey, void **key)
{
	EXPECT_STREQ(subkey, L"SOFTWARE\\VideoLAN\\VLC");
	if (!fake.key_exists)
		return false;
	fake.opened++;
	*key = &fake;
	return true;
}

/* Behaves like RegQueryValueExW: fails when the value does not fit, writes nothing then, and
 * writes no terminator the value does not hold. */
bool fake_query(void *key, const wchar_t *name, void *data, unsigned long *size)
{
	EXPECT_EQ(key, &fake);
	EXPECT_STREQ(name, L"InstallDir");
	fake.size_offered = *size;
	if (!fake.value_exists)
		return false;
	size_t bytes = (fake.install_dir.size() + (fake.terminated ? 1 : 0)) * sizeof(wchar_t);
	if (bytes > *size)
		return false;
	memcpy(data, fake.install_dir.c_str(), bytes);
	*size = (unsigned long)bytes;
	return true;
}

void fake_close(void *key)
{
	EXPECT_EQ(key, &fake);
	fake.closed++;
}

const registry_api fake_api = {fake_open, fake_query, fake_close};

struct Case {
	const char *name;
	bool key_exists;
	bool value_exists;
	size_t dir_units; /* length of the InstallDir text in code units */
	bool found;
	bool terminated = true;
};

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

class RegistryLookup : public ::testing::TestWithParam<Case> {};

TEST_P(RegistryLookup, FindsLibvlcDllOnlyForAReadableInstallDir)
{
	const Case &c = GetParam();
	fake = {};
	fake.key_exists = c.key_exists;
	fake.value_exists = c.value_exists;
	fake.terminated = c.terminated;
	fake.install_dir = L"C:\\VLC";
	fake.install_dir.resize(c.dir_units, L'x');

	char *path = registry_libvlc_path(&fake_api);
	if (c.found) {
		ASSERT_NE(path, nullptr);
		std::string expected = "C:\\VLC" + std::string(c.dir_units - 6, 'x') + "\\libvlc.dll";
		EXPECT_EQ(std::string(path), expected);
	} else {
		EXPECT_EQ(path, nullptr);
	}
	bfree(path);
	/* The key, when opened, is closed whatever the query gave; half the buffer is offered. */
	EXPECT_EQ(fake.closed, fake.opened);
	if (c.key_exists) {
		EXPECT_EQ(fake.size_offered, 512 * sizeof(wchar_t));
	}
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryLookup,
    ::testing::Values(Case{"key_missing", false, true, 6, false}, Case{"value_missing", true, false, 6, false},
		      Case{"short_path", true, true, 6, true},
		      /* 511 units plus the terminator fill the query exactly; the suffix still fits. */
		      Case{"path_of_511_units", true, true, 511, true}, Case{"value_too_long", true, true, 512, false},
		      /* Without a NUL the text ends where the value does: the rest of the buffer must be
		       * zeros, also right after a value that fills the query. */
		      Case{"unterminated_short_path", true, true, 6, true, false},
		      Case{"unterminated_path_of_512_units", true, true, 512, true, false},
		      Case{"unterminated_value_too_long", true, true, 513, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
