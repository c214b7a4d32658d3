#pragma once

/* Host options for tests that run the module in process against the fake libVLC (FAKE tests). */

#include "test_host.h"

inline HostOptions fake_in_process()
{
	HostOptions options;
	options.libvlc = FAKEVLC_PATH;
	options.module = HostOptions::Module::in_process;
	return options;
}
