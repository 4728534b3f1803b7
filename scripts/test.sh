#!/usr/bin/env bash
# Sets up, then runs every stage of the tests: the default build and the sanitizer build, a
# bounded run of every fuzz target, the armhf build with its tests under qemu-user. A stage that
# fails does not stop the stages after it; the end lists each stage's result, and the exit
# status is 1 when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
bash scripts/setup.sh || exit 1

# A build preset's stage: configure, build, run its tests.
preset_stage() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && ctest --preset "$1"
}

results=()
passed=0 failed=0
for stage in default asan fuzz armhf; do
  echo "test: stage $stage"
  start=$SECONDS
  if [ "$stage" = fuzz ]; then
    bash scripts/fuzz.sh
  else
    preset_stage "$stage"
  fi
  status=$?
  took=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    results+=("$stage: passed (${took} s)")
  else
    failed=$((failed + 1))
    results+=("$stage: FAILED, exit status $status (${took} s)")
  fi
done

echo "test: every stage"
printf '  %s\n' "${results[@]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
