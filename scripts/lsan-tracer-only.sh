#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Exit 0 when every test that failed in ctest's last run (its LastTest.log, the first argument)
# shows LeakSanitizer's own tracer dying at a process's exit ("Tracer caught signal", "LeakSanitizer
# has encountered a fatal error"; in the test's process, or in a program the test runs, whose exit
# status then fails the test) and no report of a sanitizer: the runtime failing to stop the
# process's threads for its leak check, not a leak or memory error. Anything else that failed, or
# no failure at all, exits 1.
set -euo pipefail
log="$1"
[ -f "$log" ] || exit 1
awk '
	/^[0-9]+\/[0-9]+ Testing: / { block = ""; inside = 1 }
	inside { block = block $0 "\n" }
	/^Test Failed\./ && inside {
		failed++
		tracer = index(block, "Tracer caught signal") && index(block, "LeakSanitizer has encountered a fatal error")
		report = index(block, "ERROR: AddressSanitizer") || index(block, "ERROR: LeakSanitizer: detected") ||
			 index(block, "runtime error:")
		if (!(tracer && !report)) other++
		inside = 0
	}
	/^Test Passed\./ { inside = 0 }
	END { exit (failed > 0 && other == 0) ? 0 : 1 }
' "$log"
