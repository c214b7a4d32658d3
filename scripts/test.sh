#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The test command: installs what is missing, builds and runs the suite.
#   scripts/test.sh            default build (build/)
#   scripts/test.sh asan       AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh tsan       ThreadSanitizer, concurrency tests only (build-tsan/)
#   scripts/test.sh windows    the Windows cross build and its load test under wine
#                              (installs mingw-w64 and wine, about 1 GB; build-windows-wine/)
# Further arguments go to ctest (for example -R playlist).
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-default}"
[ $# -gt 0 ] && shift
if [ "$preset" = windows ]; then
	bash scripts/install-deps.sh windows
	exec bash scripts/windows-test.sh "$@"
fi
bash scripts/install-deps.sh

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:halt_on_error=1}"
# Software GL for the host's video thread.
export LIBGL_ALWAYS_SOFTWARE=1

extra=()
[ "$preset" = tsan ] && extra=(-L concurrency)
# The seamless changes' real tests measure the host's render and mix to the picture and the
# millisecond, which ASan's slowdown blurs; their code paths run there in the fake ordering tests.
# One case more: the process of a stream given up ends while the test's stalled HTTP server still
# winds its threads down, and LeakSanitizer's tracer crashes there every time (no report: the
# tracer itself, GCC 12's runtime); it runs in the default and ThreadSanitizer runs.
[ "$preset" = asan ] && extra=(-LE seam -E "ItemLog.OneWarningNamesSourceEntryAndReason/network_given_up")
if ! bash scripts/with-display.sh ctest --preset "$preset" "${extra[@]}" "$@"; then
	# LeakSanitizer's own tracer now and then crashes while it stops a finished process for the
	# leak check (seen twice in some 1,500 test processes, with three suites running at once). Only
	# a test whose failure is that crash, with no sanitizer report, runs again, once; any other
	# failure stands.
	if [ "$preset" = asan ] && bash scripts/lsan-tracer-only.sh build-asan/Testing/Temporary/LastTest.log; then
		echo "Running again what lost LeakSanitizer's tracer at exit, with the leak check off"
		# The tracer crashed where the leak check would have run: the run again keeps
		# AddressSanitizer's own checks and leaves the leak check out for those processes.
		ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" \
			bash scripts/with-display.sh ctest --preset asan --rerun-failed
	else
		exit 1
	fi
fi

# The default run takes the Windows test along when its tools are here (and no tests were picked
# out with -R, -E, -L or -I), and does not fetch them.
picked=0
for arg in "$@"; do
	case "$arg" in -R* | -E* | -L* | -I* | --tests-regex* | --exclude-regex* | --label-*) picked=1 ;; esac
done
if [ "$preset" = default ] && [ "$picked" = 0 ]; then
	if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
		echo "== Windows: cross build, load test under wine, zip"
		bash scripts/windows-test.sh
	else
		echo "Skipped the Windows test: mingw-w64 and wine are not installed (bash scripts/test.sh windows installs them and runs it)"
	fi
fi
