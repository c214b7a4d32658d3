// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* What the stand-in obs.dll saw of the module: the test program reads it through these calls,
 * exported next to the libobs functions the stand-in implements. */
#include <cstddef>
#include <cstdint>

#ifdef STANDIN_OBS_BUILD
#define STANDIN_API extern "C" __declspec(dllexport)
#else
#define STANDIN_API extern "C" __declspec(dllimport)
#endif

struct standin_log_line {
	int level;
	char text[1024];
};

struct standin_registration {
	char id[64];
	uint32_t type;
	uint32_t output_flags;
	size_t size;
};

/* Forgets what was recorded; the count of live allocations is kept. */
STANDIN_API void standin_reset(void);

STANDIN_API size_t standin_log_count(void);
STANDIN_API const standin_log_line *standin_log(size_t index);

STANDIN_API size_t standin_registration_count(void);
STANDIN_API const standin_registration *standin_registered(size_t index);

/* Every path os_dlopen was asked for, in UTF-8 as the module gave it, and how many of its
 * handles os_dlclose closed. */
STANDIN_API size_t standin_dlopen_count(void);
STANDIN_API const char *standin_dlopen_path(size_t index);
STANDIN_API size_t standin_dlopen_successes(void);
STANDIN_API size_t standin_dlclose_count(void);

/* The default locale the module asked obs_module_load_locale for, and the lookups alive. */
STANDIN_API const char *standin_default_locale(void);
STANDIN_API long standin_live_lookups(void);

/* Blocks from bmalloc and its kin not yet given back to bfree. */
STANDIN_API long standin_live_allocations(void);
