#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays a sample playlist through the real host with corvale-play and tells where the contact
# sheet of what the host received is. Builds what it needs; the samples are made with ffmpeg once
# and kept in the build folder. One item lies in a folder, one is served over HTTP from 127.0.0.1
# by a server this script starts and stops.
#
#   bash scripts/demo.sh [--build-dir DIR] [--output DIR] [-- player options...]
#
# --build-dir uses an existing, configured build tree (no package install, no configure).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

build_dir=""
output=""
player_args=()
while [ $# -gt 0 ]; do
	case "$1" in
	--build-dir) build_dir=$2; shift 2 ;;
	--output) output=$2; shift 2 ;;
	--) shift; player_args=("$@"); break ;;
	*) echo "demo: unknown argument $1 (see the head of scripts/demo.sh)" >&2; exit 2 ;;
	esac
done

if [ -z "$build_dir" ]; then
	bash scripts/install-deps.sh
	cmake --preset default >/dev/null
	build_dir=$repo/build
fi
cmake --build "$build_dir" --target corvale-play vlc-video-corvale -j"$(nproc)" >/dev/null
player=$build_dir/player/corvale-play
media=$build_dir/demo-media
output=${output:-$build_dir/demo-output}

# name, then ffmpeg arguments: three seconds each, different sizes, pixel and sample formats.
make_media() {
	local out=$1; shift
	[ -s "$out" ] && return 0
	mkdir -p "$(dirname "$out")"
	local tmp
	tmp="$(dirname "$out")/.tmp-$$-$(basename "$out")"
	ffmpeg -nostdin -y -loglevel error "$@" -t 3 "$tmp"
	mv "$tmp" "$out"
}
make_media "$media/01-bars-320x240-yuv420p.mkv" \
	-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
	-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -ac 2
make_media "$media/02-smpte-640x360-yuv422p.mkv" \
	-f lavfi -i smptebars=size=640x360:rate=30 -f lavfi -i sine=frequency=660:sample_rate=44100 \
	-c:v libx264 -preset ultrafast -pix_fmt yuv422p -c:a pcm_f32le -ac 1
make_media "$media/folder/03-mandelbrot-480x270-yuv444p.mkv" \
	-f lavfi -i mandelbrot=size=480x270:rate=24 -f lavfi -i sine=frequency=550:sample_rate=32000 \
	-c:v libx264 -preset ultrafast -pix_fmt yuv444p -c:a pcm_s32le -ac 2
make_media "$media/http/04-rgb-256x144-over-http.mkv" \
	-f lavfi -i rgbtestsrc=size=256x144:rate=30 -f lavfi -i sine=frequency=330:sample_rate=48000 \
	-c:v ffv1 -pix_fmt bgr0 -c:a flac -ac 2

# A small HTTP server of our own on a free port of 127.0.0.1 (MKV needs no range requests).
server_log=$(mktemp)
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$media/http" >"$server_log" 2>&1 &
server_pid=$!
stop_server() {
	kill "$server_pid" 2>/dev/null || true
	wait "$server_pid" 2>/dev/null || true
	rm -f "$server_log"
}
trap stop_server EXIT
port=""
for _ in $(seq 100); do
	port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$server_log" | head -n1)
	[ -n "$port" ] && break
	kill -0 "$server_pid" 2>/dev/null || break
	sleep 0.05
done
if [ -z "$port" ]; then
	echo "demo: the HTTP server did not start:" >&2
	cat "$server_log" >&2
	exit 1
fi

echo "Playing 4 items (3 s each) through the host; one from $media/folder, one from http://127.0.0.1:$port/"
status=0
LIBGL_ALWAYS_SOFTWARE=1 bash scripts/with-display.sh "$player" --output "$output" --seconds 60 \
	"${player_args[@]}" -- \
	"$media/01-bars-320x240-yuv420p.mkv" \
	"$media/02-smpte-640x360-yuv422p.mkv" \
	"$media/folder" \
	"http://127.0.0.1:$port/04-rgb-256x144-over-http.mkv" || status=$?

if [ -s "$output/contact-sheet.png" ]; then
	echo
	echo "Contact sheet of what the host received: $output/contact-sheet.png"
	echo "Audio as the host mixed it: $output/audio.wav; summary: $output/summary.json"
fi
stop_server
trap - EXIT
exit "$status"
