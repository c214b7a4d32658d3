#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the Windows zip with cpack and checks what a user unpacks into the host's folder: the
# module, every file of data/ (the locales) and the licence in the host's layout and nothing
# else, a DLL exporting exactly the module functions, and needing no DLL but obs.dll and
# Windows' own (no MinGW runtime beside it).
#   check-package.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
objdump=x86_64-w64-mingw32-objdump

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
zip=$(ls "$work"/out/*.zip)
status=0

files=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected=$({
	echo obs-plugins/64bit/vlc-video-corvale.dll
	(cd "$source/data" && find . -type f | sed 's|^\./|data/obs-plugins/vlc-video-corvale/|')
	echo data/obs-plugins/vlc-video-corvale/LICENSE
} | sort)
if [ "$files" != "$expected" ]; then
	printf 'zip holds:\n%s\nexpected:\n%s\n' "$files" "$expected"
	status=1
fi

(cd "$work" && cmake -E tar xf "$zip")
dll="$work/obs-plugins/64bit/vlc-video-corvale.dll"
diff -r -x LICENSE "$work/data/obs-plugins/vlc-video-corvale" "$source/data" || {
	echo "the zip's data differs from data/"
	status=1
}
cmp -s "$work/data/obs-plugins/vlc-video-corvale/LICENSE" "$source/LICENSE" || {
	echo "the zip's LICENSE differs from the project's"
	status=1
}

exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && $NF !~ /Table/ {print $NF}' | sort)
wanted=$(awk '/^[[:space:]]+obs_module_/ {print $1}' "$source/module/exports.def" | sort)
if [ "$exports" != "$wanted" ]; then
	printf 'the DLL exports:\n%s\nexpected:\n%s\n' "$exports" "$wanted"
	status=1
fi

imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}' | sort)
for name in $imports; do
	case "${name,,}" in
	obs.dll | kernel32.dll | advapi32.dll | msvcrt.dll | user32.dll | api-ms-win-*) ;;
	*)
		echo "the DLL needs $name, which the host's folder does not hold"
		status=1
		;;
	esac
done
echo "$imports" | grep -qx obs.dll || {
	echo "the DLL does not import obs.dll"
	status=1
}

[ "$status" = 0 ] && echo "$(basename "$zip"): $(echo "$files" | wc -l) files, exports: $(echo $exports), needs: $(echo $imports)"
exit "$status"
