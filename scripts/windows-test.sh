#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows test: cross-builds the module, its load test and the zip (preset windows-wine) and
# runs them under wine64 in a fresh prefix of this run's own, whose wineserver is stopped and
# which is removed afterwards. Needs mingw-w64 and wine (scripts/install-deps.sh windows).
# Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows-wine >/dev/null
cmake --build --preset windows-wine

wine_dir=/usr/lib/wine
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
	"$wine_dir/wineserver" -k 2>/dev/null || true
	"$wine_dir/wineserver" -w 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT
# Lay the prefix out once, before the tests share it.
timeout --kill-after=10 120 "$wine_dir/wine64" wineboot --init >"$work/wineboot.log" 2>&1 || {
	cat "$work/wineboot.log"
	exit 1
}
ctest --preset windows-wine "$@"
