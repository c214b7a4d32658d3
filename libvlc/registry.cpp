// SPDX-License-Identifier: GPL-2.0-or-later
#include "registry.h"

#include <cstring>

#include <util/platform.h>

// Reads the install folder through the table, appends the DLL name in the same wide buffer and
// converts the result to UTF-8; a missing key or value gives NULL.
char *registry_libvlc_path(const registry_api *reg)
{
	/* 1024 code units; the query below gets half of it, so the suffix always fits. */
	wchar_t path[1024];
	// Registry strings may be stored without a terminator; the zeros after the data then end the
	// string.
	memset(path, 0, sizeof(path));
	char *utf8 = nullptr;

	void *key = nullptr;
	if (!reg->open_key(L"SOFTWARE\\VideoLAN\\VLC", &key))
		return nullptr;

	unsigned long size = sizeof(path) / 2; /* 1024 bytes with Windows' 16-bit wchar_t */
	if (reg->query_value(key, L"InstallDir", path, &size)) {
		// A value filling all 512 Windows units gives end = 512; the suffix's 12 units, terminator
		// included, then reach 524 of 1024.
		size_t end = wcsnlen(path, sizeof(path) / sizeof(path[0]) / 2 + 1);
		static const wchar_t suffix[] = L"\\libvlc.dll";
		memcpy(path + end, suffix, sizeof(suffix));
		os_wcs_to_utf8_ptr(path, 0, &utf8);
	}
	// Runs after a failed query too, with utf8 still null.
	reg->close_key(key);
	return utf8;
}

#ifdef _WIN32
#include <windows.h>

static bool win_open_key(const wchar_t *subkey, void **key)
{
	HKEY hkey;
	if (RegOpenKeyW(HKEY_LOCAL_MACHINE, subkey, &hkey) != ERROR_SUCCESS)
		return false;
	*key = hkey;
	return true;
}

static bool win_query_value(void *key, const wchar_t *name, void *data, unsigned long *size)
{
	DWORD dsize = *size;
	LSTATUS status = RegQueryValueExW((HKEY)key, name, nullptr, nullptr, (LPBYTE)data, &dsize);
	*size = dsize;
	return status == ERROR_SUCCESS;
}

static void win_close_key(void *key)
{
	RegCloseKey((HKEY)key);
}

static const registry_api win_registry = {win_open_key, win_query_value, win_close_key};

const registry_api *system_registry(void)
{
	return &win_registry;
}
#else
// registry_libvlc_path dereferences its table, so this null must not be passed to it.
const registry_api *system_registry(void)
{
	return nullptr;
}
#endif
