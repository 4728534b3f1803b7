#!/usr/bin/env bash
# Sets up, builds and runs every test: the default build and the sanitizer build, then a
# bounded run of every fuzz target, then the armhf build with its tests under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
bash scripts/fuzz.sh
cmake --preset armhf >/dev/null
cmake --build --preset armhf
ctest --preset armhf
