#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time on a seed corpus cut from
# the shared test streams. Fails on any finding; a crashing input is left as
# build/fuzz/findings/<target>/crash-*.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60; FUZZ_JOBS parallel workers, default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
build=build/fuzz
streams=../shared/streams

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

corpus=$build/corpus
rm -rf "$corpus"
bash fuzz/make_corpus.sh "$streams" "$corpus/seeds"

parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")

status=0
for target in fuzz_decode fuzz_core fuzz_parsers fuzz_ps fuzz_latm; do
  findings=$build/findings/$target
  work=$corpus/$target
  rm -rf "$findings"
  mkdir -p "$findings" "$work"
  # Regression inputs of fixed faults run first, as part of the corpus.
  seeds=("$corpus/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  echo "fuzz: $target for ${seconds}s"
  log=$findings/log.txt
  # Run from the findings directory, where parallel workers write their fuzz-N.log files.
  if ! (cd "$findings" && "$root/$build/bin/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=3072 -max_len=8192 -dict="$root/fuzz/aac.dict" -close_fd_mask=1 \
      -print_final_stats=1 "${parallel[@]}" -artifact_prefix=./ \
      "$root/$work" "${seeds[@]/#/$root/}") >"$log" 2>&1; then
    status=1
  fi
  if ls "$findings" | grep -qE '^(crash|leak|timeout|oom)-'; then status=1; fi
  # The log carries every worker's output as well.
  grep -E 'DONE|ERROR|SUMMARY' "$log" | sed "s|^|fuzz: $target: |" | tail -n 8 || true
  grep -h 'stat::number_of_executed_units' "$log" |
    awk -v t="$target" '{s += $NF; n++} END {printf "fuzz: %s: %d executions by %d worker(s)\n", t, s, n}'
done
[ $status -eq 0 ] && echo "fuzz: no findings" || echo "fuzz: findings, see $build/findings" >&2
exit $status
