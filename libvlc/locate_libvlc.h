// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Environment variable naming the libvlc shared library to open instead of the system's. */
#define CORVALE_LIBVLC_ENV "VLC_CORVALE_LIBVLC"

/* Opens the installed libVLC library; NULL when none can be found. */
void *open_installed_libvlc(void);
