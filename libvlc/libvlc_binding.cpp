// SPDX-License-Identifier: GPL-2.0-or-later
#include "libvlc_binding.h"

#include "log_capture.h"

#include <mutex>

#include <util/base.h>
#include <util/platform.h>

libvlc_function_table vlc;
void *libvlc_module;
libvlc_instance_t *libvlc_instance;
int64_t clock_base_ns;

template <typename Fn> static bool bind_function(const char *name, Fn &slot)
{
	slot = reinterpret_cast<Fn>(os_dlsym(libvlc_module, name));
	if (!slot) {
		blog(LOG_WARNING, "Could not func VLC function %s, VLC loading failed", name);
		return false;
	}
	return true;
}

bool load_libvlc_functions(void)
{
#define CORVALE_BIND(name)                                                                                             \
	if (!bind_function(#name, vlc.name))                                                                           \
		return false;
	CORVALE_LIBVLC_FUNCTIONS(CORVALE_BIND)
#undef CORVALE_BIND
	return true;
}

/* Scripts can create sources from two host threads at once; libvlc_new must still run once. */
static std::mutex instance_mutex;

bool ensure_libvlc_instance(void)
{
	std::lock_guard<std::mutex> guard(instance_mutex);
	if (libvlc_instance)
		return true;

	libvlc_instance = vlc.libvlc_new(0, nullptr);
	if (!libvlc_instance) {
		blog(LOG_INFO, "Couldn't create libvlc instance");
		return false;
	}
	clock_base_ns = vlc.libvlc_clock() * 1000;
	/* Before any player: every item's messages reach the callback. */
	log_capture_start(libvlc_instance);
	return true;
}
