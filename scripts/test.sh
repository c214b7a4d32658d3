#!/usr/bin/env bash
# The test command: installs what is missing, builds and runs the suite.
#   scripts/test.sh            default build (build/)
#   scripts/test.sh asan       AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh tsan       ThreadSanitizer, concurrency tests only (build-tsan/)
# Further arguments go to ctest (for example -R playlist).
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-default}"
[ $# -gt 0 ] && shift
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
exec bash scripts/with-display.sh ctest --preset "$preset" "${extra[@]}" "$@"
