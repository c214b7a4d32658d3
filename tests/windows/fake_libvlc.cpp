// SPDX-License-Identifier: GPL-2.0-or-later
/* A fake libvlc.dll for the load test: one function for every name in the module's own list.
 * Which of them leave the DLL is the .def made from that list (without one name, for the variant
 * lacking a function). Loading only looks the names up; calling any of them is a fault. */
#include <cstdio>
#include <cstdlib>

#include "libvlc/libvlc_functions.h"

#define FAKE_LIBVLC_FUNCTION(name)                                                                                     \
	extern "C" void name(void)                                                                                     \
	{                                                                                                              \
		fprintf(stderr, "fake libvlc.dll: %s was called while loading\n", #name);                              \
		fflush(stderr);                                                                                        \
		abort();                                                                                               \
	}
CORVALE_LIBVLC_FUNCTIONS(FAKE_LIBVLC_FUNCTION)
#undef FAKE_LIBVLC_FUNCTION
