#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Exit 0 when every test that failed in ctest's last run (its LastTest.log, the first argument)
# passed and then died in LeakSanitizer's own tracer at exit ("Tracer caught signal", "LeakSanitizer
# has encountered a fatal error"): the sanitizer runtime failing to stop the process's threads for
# its leak check, not a leak, memory error or failed check of the test. Anything else that failed,
# or no failure at all, exits 1.
set -euo pipefail
log="$1"
[ -f "$log" ] || exit 1
awk '
	/^[0-9]+\/[0-9]+ Testing: / { block = ""; inside = 1 }
	inside { block = block $0 "\n" }
	/^Test Failed\./ && inside {
		failed++
		tracer = index(block, "Tracer caught signal") && index(block, "LeakSanitizer has encountered a fatal error")
		passed = index(block, "[  PASSED  ]") && !index(block, "[  FAILED  ]")
		report = index(block, "ERROR: AddressSanitizer") || index(block, "ERROR: LeakSanitizer: detected") ||
			 index(block, "runtime error:")
		if (!(tracer && passed && !report)) other++
		inside = 0
	}
	/^Test Passed\./ { inside = 0 }
	END { exit (failed > 0 && other == 0) ? 0 : 1 }
' "$log"
