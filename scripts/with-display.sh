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

display=""
for n in $(seq 90 140); do
	[ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "with-display: no free display number" >&2; exit 1; }
setsid Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
	[ -e "/tmp/.X11-unix/X${display#:}" ] && break
	sleep 0.05
done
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
