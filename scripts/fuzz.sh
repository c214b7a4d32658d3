#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Fuzzes the settings path (tests/fuzz) with libFuzzer for a bounded time.
#   scripts/fuzz.sh [seconds]      default 60
# Builds with clang in its own tree (build-fuzz/, AddressSanitizer + UndefinedBehaviorSanitizer),
# starts from the seed corpus in tests/fuzz/corpus and works in build-fuzz/fuzz-corpus. An input
# that crashes is copied into tests/fuzz/corpus as crash-<hash>, where the replay test (run by
# every build) keeps it as a regression case; the script then exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
case "$seconds" in '' | *[!0-9]*) echo "fuzz.sh: seconds must be a whole number" >&2; exit 2 ;; esac

bash scripts/install-deps.sh
# The fuzzer runtime of Debian's clang.
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed'; then
	SUDO=""
	[ "$(id -u)" -ne 0 ] && SUDO=sudo
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends libclang-rt-14-dev
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1"
# One sanitizer runtime for the executable and the shared libraries it loads (the fake libVLC,
# the module), which link with --no-undefined: clang's shared one.
runtime_dir="$(dirname "$(clang -print-file-name=libclang_rt.asan-x86_64.so)")"
link="-fsanitize=address,undefined -shared-libasan -Wl,-rpath,$runtime_dir"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCORVALE_FUZZ=ON -DCORVALE_BUILD_BENCH=OFF -DCORVALE_BUILD_PLAYER=OFF \
	"-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
	"-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" "-DCMAKE_MODULE_LINKER_FLAGS=$link" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target settings_fuzzer

work=build-fuzz/fuzz-corpus
artifacts=build-fuzz/fuzz-artifacts
mkdir -p "$work" "$artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export LIBGL_ALWAYS_SOFTWARE=1

# libFuzzer's leak check after each input would stop the world for every input, as the host's
# threads allocate all the time; LeakSanitizer still looks once, at the end of the run.
# Folders in the inputs ("." and the like) are read relative to a scratch folder of its own.
scratch=build-fuzz/fuzz-cwd
mkdir -p "$scratch"
status=0
(cd "$scratch" && bash ../../scripts/with-display.sh \
	env LD_PRELOAD="$runtime_dir/libclang_rt.asan-x86_64.so" ../tests/fuzz/settings_fuzzer \
	-max_total_time="$seconds" -timeout=20 -detect_leaks=0 -rss_limit_mb=4096 -max_len=8192 \
	-dict=../../tests/fuzz/settings.dict -artifact_prefix=../fuzz-artifacts/ \
	-print_final_stats=1 ../fuzz-corpus ../../tests/fuzz/corpus) || status=$?

found=0
for crash in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
	[ -e "$crash" ] || continue
	cp "$crash" tests/fuzz/corpus/
	echo "fuzz.sh: kept $(basename "$crash") in tests/fuzz/corpus as a regression input" >&2
	found=1
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
	echo "fuzz.sh: the fuzzer failed (exit $status)" >&2
	exit 1
fi
echo "fuzz.sh: no crash in ${seconds}s"
