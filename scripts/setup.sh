#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need.
# Quick and quiet when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib clang clang-format libclang-rt-14-dev
  libgtest-dev:i386 libgmock-dev:i386
  libsndfile1-dev:i386 libavformat-dev:i386 libavcodec-dev:i386 python3
  # FFmpeg for amd64, which library_bench's 64-bit driver measures the library against.
  libavcodec-dev libavutil-dev libswresample-dev
  ffmpeg valgrind libc6-dbg:i386 binutils file
  # The armhf cross build: clang with lld, the armhf libraries, qemu to run what it builds and
  # the ARM binutils for the linkage check.
  lld qemu-user binutils-arm-linux-gnueabihf libc6-dev:armhf libstdc++-12-dev:armhf
  libgcc-12-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libsndfile1-dev:armhf
  libavformat-dev:armhf
  libgstreamer1.0-dev:i386 libgstreamer-plugins-base1.0-dev:i386
  gstreamer1.0-tools:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  # tsdemux, which the element's tests of LATM in MPEG-TS put in front of it.
  gstreamer1.0-plugins-bad:i386
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
for arch in i386 armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
  fi
done
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
