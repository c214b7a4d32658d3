#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian 12 packages the build, the tests and the player need. Safe to run again.
#   install-deps.sh windows   also the cross compiler and wine for the Windows test (about 1 GB)
set -euo pipefail

packages=(
	build-essential cmake pkg-config git
	libobs-dev libobs0 libx11-dev
	libvlc-dev libvlc5 vlc-plugin-base
	ffmpeg xvfb xauth libgl1-mesa-dri libegl-mesa0
	libgtest-dev libpng-dev clang libclang-rt-14-dev clang-format python3
	lintian # Debian's package checker, run on the .deb by the packaging test
)
if [ "${1:-}" = windows ]; then
	packages+=(g++-mingw-w64-x86-64-posix wine64 wine)
fi

missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
