// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vlc/vlc.h>

#include "libvlc_functions.h"

/* libVLC is opened at run time, never linked: every call goes through this table, whose
 * members carry the names of the libVLC functions they hold. */
struct libvlc_function_table {
#define CORVALE_TABLE_ENTRY(name) decltype(&::name) name;
	CORVALE_LIBVLC_FUNCTIONS(CORVALE_TABLE_ENTRY)
#undef CORVALE_TABLE_ENTRY
};

extern libvlc_function_table vlc;

/* The opened libVLC library (os_dlopen handle), the shared instance and the zero of every
 * timestamp handed to the host (libvlc_clock x 1000 when the instance was made). */
extern void *libvlc_module;
extern libvlc_instance_t *libvlc_instance;
extern int64_t clock_base_ns;

bool load_libvlc_functions(void);
bool ensure_libvlc_instance(void);

/* Nanoseconds on the module clock for a libVLC time in microseconds. */
static inline uint64_t module_clock_ns(int64_t libvlc_us)
{
	return (uint64_t)(libvlc_us * 1000 - clock_base_ns);
}
