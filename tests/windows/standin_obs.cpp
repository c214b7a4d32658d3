// SPDX-License-Identifier: GPL-2.0-or-later
/* A stand-in obs.dll: the part of libobs that the module's load path calls, written from
 * libobs' public headers. Every other libobs function the module imports is a stub that stops
 * the process (standin_unexpected.cpp, generated). */
#define STANDIN_OBS_BUILD
#include "standin_obs.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include <obs-module.h>
#include <obs.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/text-lookup.h>

namespace {

// Stands between the module and the test program: the libobs functions record what the module
// does, and the standin_ readers hand those records out. The vectors, the default locale and the
// dlopen and dlclose counters are guarded by lock, while the two live counts use interlocked
// operations. The test resets the records, runs the module, then reads them. Pointers from the
// readers lead into this storage, so they hold only until the next recorded call of that kind or
// the next reset.
std::mutex lock;
std::vector<standin_log_line> lines;
std::vector<standin_registration> registrations;
std::vector<std::string> dlopen_paths;
size_t dlopen_successes;
size_t dlclose_count;
std::string default_locale;
long live_lookups;
long live_allocations;

/* A lookup that knows no key: the load path only needs one to exist and to be destroyed. */
struct standin_lookup {
	// Never read; it only gives the block a size.
	int unused;
};

} // namespace

extern "C" void standin_unexpected(const char *name)
{
	fprintf(stderr, "obs.dll stand-in: %s was called, but only the module's load path is provided\n", name);
	// abort need not flush open streams, so the message is pushed out first.
	fflush(stderr);
	abort();
}

/* Logging */

void blogva(int log_level, const char *format, va_list args)
{
	standin_log_line line = {};
	line.level = log_level;
	// A longer message is cut to 1023 characters and a terminating zero. Formatting is done before
	// the lock is taken.
	vsnprintf(line.text, sizeof(line.text), format, args);
	std::lock_guard<std::mutex> guard(lock);
	lines.push_back(line);
}

void blog(int log_level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	blogva(log_level, format, args);
	va_end(args);
}

/* Allocation */

void *bmalloc(size_t size)
{
	// A request for zero bytes still gets a real block, since malloc(0) may return null and would
	// look like a failure here.
	void *block = malloc(size ? size : 1);
	if (!block)
		standin_unexpected("bmalloc (out of memory)");
	InterlockedIncrement(&live_allocations);
	return block;
}

void *brealloc(void *ptr, size_t size)
{
	// A null pointer makes this a new block, counted by bmalloc. Otherwise one live block replaces
	// another and the count stays as it is.
	if (!ptr)
		return bmalloc(size);
	void *block = realloc(ptr, size ? size : 1);
	if (!block)
		standin_unexpected("brealloc (out of memory)");
	return block;
}

void bfree(void *ptr)
{
	// Freeing null must not lower the count, or it would hide a leaked block.
	if (!ptr)
		return;
	InterlockedDecrement(&live_allocations);
	free(ptr);
}

void *bmemdup(const void *ptr, size_t size)
{
	void *copy = bmalloc(size);
	// With size 0 the source is not read, so it may be null; the caller still gets a block to
	// free.
	if (size)
		memcpy(copy, ptr, size);
	return copy;
}

/* Locale */

lookup_t *obs_module_load_locale(obs_module_t *module, const char *default_locale_name, const char *locale)
{
	{
		std::lock_guard<std::mutex> guard(lock);
		default_locale = default_locale_name ? default_locale_name : "";
	}
	// A lookup counts twice, here and as a block in bmalloc; text_lookup_destroy takes both back.
	InterlockedIncrement(&live_lookups);
	return reinterpret_cast<lookup_t *>(bmalloc(sizeof(standin_lookup)));
}

bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out)
{
	// The key is reported as not found and out is left unwritten.
	return false;
}

void text_lookup_destroy(lookup_t *lookup)
{
	if (!lookup)
		return;
	InterlockedDecrement(&live_lookups);
	bfree(lookup);
}

/* Text conversion and libraries: UTF-8 paths are opened as wide paths. */

size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr)
{
	if (!str || !pstr)
		return 0;
	// A len of 0 means the string is zero-terminated and gets measured.
	int units = len ? (int)len : (int)wcslen(str);
	int bytes = WideCharToMultiByte(CP_UTF8, 0, str, units, nullptr, 0, nullptr, nullptr);
	// An empty string passes and yields an allocated "" with result 0. A failed conversion also
	// returns 0, but leaves pstr untouched.
	if (units && bytes <= 0)
		return 0;
	// The extra byte holds the terminating zero, which the result leaves out: one accented letter
	// of two bytes allocates 3 and returns 2. The caller owns the block and frees it with bfree.
	char *text = static_cast<char *>(bmalloc((size_t)bytes + 1));
	WideCharToMultiByte(CP_UTF8, 0, str, units, text, bytes, nullptr, nullptr);
	text[bytes] = 0;
	*pstr = text;
	return (size_t)bytes;
}

void *os_dlopen(const char *path)
{
	if (!path)
		return nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		// Recorded before anything can fail, so a path that does not open still counts as asked
		// for.
		dlopen_paths.emplace_back(path);
	}
	// The length -1 includes the terminating zero in units, and the flag makes malformed UTF-8
	// fail instead of being replaced.
	int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
	if (units <= 0)
		return nullptr;
	std::wstring wide((size_t)units, L'\0');
	MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
	// The lock is not held here: the mutex is not recursive, and a library's start-up code may run
	// inside this call.
	HMODULE module = LoadLibraryW(wide.c_str());
	if (module) {
		std::lock_guard<std::mutex> guard(lock);
		dlopen_successes++;
	}
	return module;
}

void *os_dlsym(void *module, const char *func)
{
	// Null for a name the DLL does not export, which is how the lacking variant shows itself.
	return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), func));
}

void os_dlclose(void *module)
{
	if (!module)
		return;
	FreeLibrary(static_cast<HMODULE>(module));
	std::lock_guard<std::mutex> guard(lock);
	dlclose_count++;
}

/* Registration */

void obs_register_source_s(const struct obs_source_info *info, size_t size)
{
	standin_registration r = {};
	// The id is copied, cut to 63 characters, so the record does not depend on the module's memory
	// after it is unloaded.
	snprintf(r.id, sizeof(r.id), "%s", info && info->id ? info->id : "");
	r.type = info ? (uint32_t)info->type : 0;
	r.output_flags = info ? info->output_flags : 0;
	r.size = size;
	std::lock_guard<std::mutex> guard(lock);
	registrations.push_back(r);
}

/* What the test program reads */

STANDIN_API void standin_reset(void)
{
	// The live counts are left alone, because blocks and lookups may outlast a reset and their
	// later release must still balance.
	std::lock_guard<std::mutex> guard(lock);
	lines.clear();
	registrations.clear();
	dlopen_paths.clear();
	dlopen_successes = 0;
	dlclose_count = 0;
	default_locale.clear();
}

STANDIN_API size_t standin_log_count(void)
{
	std::lock_guard<std::mutex> guard(lock);
	return lines.size();
}

STANDIN_API const standin_log_line *standin_log(size_t index)
{
	std::lock_guard<std::mutex> guard(lock);
	// An index past the end gives null. The address goes stale when blogva appends a line, as the
	// vector may move.
	return index < lines.size() ? &lines[index] : nullptr;
}

STANDIN_API size_t standin_registration_count(void)
{
	std::lock_guard<std::mutex> guard(lock);
	return registrations.size();
}

STANDIN_API const standin_registration *standin_registered(size_t index)
{
	std::lock_guard<std::mutex> guard(lock);
	return index < registrations.size() ? &registrations[index] : nullptr;
}

STANDIN_API size_t standin_dlopen_count(void)
{
	std::lock_guard<std::mutex> guard(lock);
	return dlopen_paths.size();
}

STANDIN_API const char *standin_dlopen_path(size_t index)
{
	std::lock_guard<std::mutex> guard(lock);
	return index < dlopen_paths.size() ? dlopen_paths[index].c_str() : nullptr;
}

STANDIN_API size_t standin_dlopen_successes(void)
{
	std::lock_guard<std::mutex> guard(lock);
	return dlopen_successes;
}

STANDIN_API size_t standin_dlclose_count(void)
{
	std::lock_guard<std::mutex> guard(lock);
	return dlclose_count;
}

STANDIN_API const char *standin_default_locale(void)
{
	std::lock_guard<std::mutex> guard(lock);
	return default_locale.c_str();
}

STANDIN_API long standin_live_lookups(void)
{
	// Swapping 0 for 0 never changes the value, so this is an atomic read.
	return InterlockedCompareExchange(&live_lookups, 0, 0);
}

STANDIN_API long standin_live_allocations(void)
{
	return InterlockedCompareExchange(&live_allocations, 0, 0);
}
