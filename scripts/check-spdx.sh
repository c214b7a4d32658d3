#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every tracked source, test, script and CMake file opens with the project's licence line:
#   // SPDX-License-Identifier: GPL-2.0-or-later     C and C++ (.c .cc .cpp .h .hpp)
#   # SPDX-License-Identifier: GPL-2.0-or-later      shell, Python, CMake, other #! scripts
# as its first line, or its second after a "#!" line. Data (locale texts, the fuzzing corpus,
# JSON, the licence itself) carries none.
#   scripts/check-spdx.sh          lists each file without the line; exit 1 if there is one
#   scripts/check-spdx.sh --add    adds the line where it is missing (after a "#!" line)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=check
case "${1:-}" in
'') ;;
--add) mode=add ;;
*) echo "usage: scripts/check-spdx.sh [--add]" >&2; exit 2 ;;
esac

identifier="SPDX-License-Identifier: GPL-2.0-or-later"

# The comment the file's language writes the line in; empty for a file that needs none.
comment_of() {
	local path="$1"
	case "$path" in
	tests/fuzz/corpus/*) return ;;
	*.c | *.cc | *.cpp | *.h | *.hpp) echo "//" ;;
	*.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) echo "#" ;;
	*)
		# Scripts without an extension, such as .ci/run.
		if [ -f "$path" ] && [ "$(head -c 2 -- "$path")" = "#!" ]; then echo "#"; fi
		;;
	esac
}

missing=0
while IFS= read -r -d '' path; do
	[ -f "$path" ] || continue
	comment="$(comment_of "$path")"
	[ -n "$comment" ] || continue
	line="$comment $identifier"
	first="$(sed -n 1p -- "$path")"
	if [ "${first:0:2}" = "#!" ]; then
		[ "$(sed -n 2p -- "$path")" = "$line" ] && continue
		where=2
	else
		[ "$first" = "$line" ] && continue
		where=1
	fi
	if [ "$mode" = add ]; then
		if [ ! -s "$path" ]; then
			printf '%s\n' "$line" >"$path"
		elif [ "$where" = 2 ]; then
			sed -i "1a\\$line" -- "$path"
		else
			sed -i "1i\\$line" -- "$path"
		fi
		echo "added: $path"
	else
		echo "no licence line ($line) at line $where: $path"
		missing=1
	fi
done < <(git ls-files -z)

[ "$mode" = add ] && exit 0
if [ "$missing" -ne 0 ]; then
	echo "check-spdx.sh: add the lines with: bash scripts/check-spdx.sh --add" >&2
	exit 1
fi
echo "check-spdx.sh: every source, test, script and CMake file carries the licence line"
