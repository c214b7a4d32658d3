#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs one Windows program under wine64, quietly and bounded in time. Uses $WINEPREFIX when the
# caller made one (scripts/test.sh makes one per run); otherwise makes a fresh one of its own,
# and stops its wineserver and removes it afterwards.
set -uo pipefail
wine_dir=/usr/lib/wine
if [ ! -x "$wine_dir/wine64" ]; then
	echo "wine-run: $wine_dir/wine64 is missing (Debian packages wine64 and wine)" >&2
	exit 1
fi
export WINEDEBUG=-all
# A new prefix would offer to install Mono and Gecko; the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

own=""
if [ -z "${WINEPREFIX:-}" ]; then
	own=$(mktemp -d)
	export WINEPREFIX="$own/prefix"
fi

timeout --kill-after=10 "${CORVALE_WINE_TIMEOUT:-100}" "$wine_dir/wine64" "$@"
status=$?

if [ -n "$own" ]; then
	"$wine_dir/wineserver" -k 2>/dev/null
	"$wine_dir/wineserver" -w 2>/dev/null
	rm -rf "$own"
fi
exit "$status"
