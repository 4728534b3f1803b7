#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need.
# Quick and quiet when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib clang clang-format libclang-rt-14-dev
  libgtest-dev:i386 libgmock-dev:i386
  libsndfile1-dev:i386 python3
  libavcodec-dev:i386
  ffmpeg valgrind libc6-dbg:i386 binutils file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
