// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cwchar>

/* The few registry calls that locating VLC on Windows needs, behind a table of our own so that
 * the lookup is one piece of code, tested here through a fake table. */
struct registry_api {
	/* Opens a key under HKEY_LOCAL_MACHINE; false when it does not exist. */
	bool (*open_key)(const wchar_t *subkey, void **key);
	/* Reads a value into data; size is the room in bytes on entry. false on any failure. */
	bool (*query_value)(void *key, const wchar_t *name, void *data, unsigned long *size);
	void (*close_key)(void *key);
};

/* The real registry; only on Windows. */
const registry_api *system_registry(void);

/* The UTF-8 path of libvlc.dll in VLC's install folder (free with bfree), or NULL. */
char *registry_libvlc_path(const registry_api *reg);
