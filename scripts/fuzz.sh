#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time on a seed corpus cut from
# the shared test streams. The targets that reach the core's signal loops run once with each
# version the processor has (C, SSE2, AVX2: AACD_FUZZ_DSP, fuzz/dsp_choice.cpp), sharing the
# target's time and corpus. Fails on any finding; a crashing input is left as
# build/fuzz/findings/<target>[-<version>]/crash-*.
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

# The versions of the signal loops this processor runs, as its kernel reports them.
versions=(C)
flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
[[ " $flags " == *" sse2 "* ]] && versions+=(SSE2)
[[ " $flags " == *" avx2 "* && " $flags " == *" fma "* ]] && versions+=(AVX2)

status=0
for target in fuzz_decode fuzz_core fuzz_parsers fuzz_ps fuzz_latm; do
  work=$corpus/$target
  mkdir -p "$work"
  # Regression inputs of fixed faults run first, as part of the corpus.
  seeds=("$corpus/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  case $target in
    fuzz_decode | fuzz_core | fuzz_ps) runs=("${versions[@]}") ;;
    *) runs=("") ;; # the core's signal loops are not reached
  esac
  share=$((seconds / ${#runs[@]}))
  [ "$share" -ge 1 ] || share=1
  for version in "${runs[@]}"; do
    name=$target${version:+-$version}
    findings=$build/findings/$name
    rm -rf "$findings"
    mkdir -p "$findings"
    echo "fuzz: $name for ${share}s"
    log=$findings/log.txt
    # Run from the findings directory, where parallel workers write their fuzz-N.log files.
    if ! (cd "$findings" && env ${version:+AACD_FUZZ_DSP=$version} "$root/$build/bin/$target" \
        -max_total_time="$share" -timeout=10 -rss_limit_mb=3072 -max_len=8192 \
        -dict="$root/fuzz/aac.dict" -close_fd_mask=1 -print_final_stats=1 "${parallel[@]}" \
        -artifact_prefix=./ "$root/$work" "${seeds[@]/#/$root/}") >"$log" 2>&1; then
      status=1
    fi
    if ls "$findings" | grep -qE '^(crash|leak|timeout|oom)-'; then status=1; fi
    # The log carries every worker's output as well.
    grep -E 'DONE|ERROR|SUMMARY' "$log" | sed "s|^|fuzz: $name: |" | tail -n 8 || true
    grep -h 'stat::number_of_executed_units' "$log" |
      awk -v t="$name" '{s += $NF; n++} END {printf "fuzz: %s: %d executions by %d worker(s)\n", t, s, n}'
  done
done
[ $status -eq 0 ] && echo "fuzz: no findings" || echo "fuzz: findings, see $build/findings" >&2
exit $status
