#!/usr/bin/env bash
# Runs a command with a display: libobs needs one even headless. Uses $DISPLAY when it answers,
# otherwise starts a private Xvfb and stops it (by its PID) when the command ends.
set -uo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
	exec "$@"
fi

for n in $(seq 90 140); do
	[ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
	[ -e "/tmp/.X11-unix/X${display#:}" ] && break
	sleep 0.05
done
export DISPLAY="$display"
"$@"
