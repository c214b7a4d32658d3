// SPDX-License-Identifier: GPL-2.0-or-later
/* libFuzzer target: arbitrary settings JSON through the update and the properties dialog. Built
 * only by scripts/fuzz.sh (clang, -DCORVALE_FUZZ=ON); needs a display, as libobs does. */
#include <cstdio>
#include <cstdlib>

#include "fake_host.h"
#include "settings_target.h"

static SettingsTarget *target;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* Lives as long as the process: libFuzzer ends it with exit(). */
	static TestHost *host = new TestHost(fake_in_process());
	target = new SettingsTarget;
	if (!host->started() || !target->ready()) {
		fprintf(stderr, "settings_fuzzer: no host or no source (is there a display?)\n");
		abort();
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string fault = target->run(data, size);
	if (!fault.empty()) {
		fprintf(stderr, "settings_fuzzer: %s\n", fault.c_str());
		abort();
	}
	return 0;
}
