#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a command with a display: libobs needs one even headless. Uses $DISPLAY when it answers,
# otherwise starts a private Xvfb and stops it (by its PID) when the command ends. SIGINT and
# SIGTERM go on to the command, which may still write what it has before Xvfb goes: Xvfb runs in
# a session of its own, so a Ctrl-C at the terminal does not end it under the command. The
# command keeps the caller's standard input (a terminal stays a terminal for its keys).
set -uo pipefail

if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1; then
	exec "$@"
fi

# Xvfb picks a free display number itself and writes it once it takes connections: two runs
# started at once never share one.
number_file=$(mktemp)
setsid Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -maxclients 1024 3>"$number_file" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 200); do
	[ -s "$number_file" ] && break
	kill -0 "$xvfb_pid" 2>/dev/null || break
	sleep 0.05
done
number=$(tr -dc '0-9' <"$number_file")
rm -f "$number_file"
[ -n "$number" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
display=":$number"
export DISPLAY="$display"

# A background command would get /dev/null as its input without the explicit redirection.
"$@" <&0 &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM
trap 'kill -INT "$child" 2>/dev/null' INT
# wait returns early when a trapped signal arrives; wait again for the command's own status.
while :; do
	wait "$child"
	status=$?
	[ "$status" -gt 128 ] || break
	if ! kill -0 "$child" 2>/dev/null; then
		wait "$child" 2>/dev/null
		again=$?
		[ "$again" -ne 127 ] && status=$again
		break
	fi
done
exit "$status"
