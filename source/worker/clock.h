// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "../../libvlc/libvlc_binding.h"

/* The worker's clock: libVLC's, in microseconds, so that tests can move it. */
inline int64_t worker_now_us(void)
{
	return vlc.libvlc_clock();
}
