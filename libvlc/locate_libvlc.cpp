// SPDX-License-Identifier: GPL-2.0-or-later
#include "locate_libvlc.h"
#include "registry.h"

#include <cstdlib>

#include <util/bmem.h>
#include <util/platform.h>

void *open_installed_libvlc(void)
{
#ifdef _WIN32
	char *path = registry_libvlc_path(system_registry());
	void *module = path ? os_dlopen(path) : nullptr;
	bfree(path);
	return module;
#else
	/* The override wins; it is how a user points the module at a VLC of their own build. */
	const char *override_path = getenv(CORVALE_LIBVLC_ENV);
	if (override_path && *override_path)
		return os_dlopen(override_path);
	return os_dlopen("libvlc.so.5");
#endif
}
