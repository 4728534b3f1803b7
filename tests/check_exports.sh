#!/usr/bin/env bash
# Linkage of the shipped libaacd_wrap.so: what it needs, exports and imports, its ELF entry
# address, the build-stamped version text, and that it has no writable data of its own.
set -euo pipefail

lib=${1:?usage: check_exports.sh path/to/libaacd_wrap.so}
failed=0
problem() {
  echo "check_exports: $*" >&2
  failed=1
}
words() { sort | tr '\n' ' ' | sed 's/ $//'; }

needed=$(readelf -dW "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | words)
[ "$needed" = "libaacd_core.so libc.so.6" ] || problem "needs [$needed], not only libc and the core"

exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | words)
expected=$(printf '%s\n' UniACodecQueryInterface _start AACDecVersionInfo AACDecCreate \
  AACDecDelete AACDecReset AACDecSetPara AACDecGetPara AACDecFrameDecode AACDecLastErr | words)
[ "$exports" = "$expected" ] || problem "exports [$exports]"

allowed='^(memcpy|memmove|memset|memcmp|v?[sfd]?n?printf|puts|putchar|aacd_query_dec_mem|'
allowed+='aacd_decoder_init|aacd_decode_frame|aacd_decode_versionInfo|__stack_chk_fail(_local)?|'
allowed+='__cxa_finalize|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__)$'
imports=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//')
stray=$(grep -Ev "$allowed" <<<"$imports" | words || true)
[ -z "$stray" ] || problem "imports outside the runtime subset: [$stray]"

entry=$(readelf -hW "$lib" | awk '/Entry point address/ {print $4}')
start=$(nm -D --defined-only "$lib" | awk '$3 == "_start" {print $1}')
if [ -z "$start" ] || [ $((entry)) -ne $((16#$start)) ]; then
  problem "entry address $entry is not _start (0x${start:-none})"
fi

# Writable sections may hold only what the toolchain puts there; constant tables with
# addresses live in .data.rel.ro, which must lie inside the segment made read-only after
# relocation.
toolchain='^(__dso_handle|__TMC_END__|completed\.[0-9]+)$'
own=$(objdump -t "$lib" | awk '$0 ~ /[ \t]\.(data|bss|tdata|tbss)[ \t]/ {print $NF}' |
  grep -Ev "$toolchain" | words || true)
[ -z "$own" ] || problem "writable data of its own: [$own]"
dynamicInit=$(nm "$lib" | awk '$3 ~ /^_GLOBAL__sub_I/ {print $3}' | words || true)
[ -z "$dynamicInit" ] || problem "globals initialised at load time: [$dynamicInit]"

relro=$(readelf -lW "$lib" | awk '$1 == "GNU_RELRO" {print $3, $6}')
readelf -SW "$lib" | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 ~ /^\.data\.rel\.ro/ {print $1, $3, $5}' |
  while read -r name addr size; do
    read -r relroAddr relroSize <<<"${relro:-0 0}"
    if [ $((16#$addr)) -lt $((relroAddr)) ] ||
      [ $((16#$addr + 16#$size)) -gt $((relroAddr + relroSize)) ]; then
      echo "check_exports: $name is not read-only after relocation" >&2
      exit 1
    fi
  done || failed=1

pattern='^AAC decoder Wrapper  build on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$'
# grep -q stops reading at the first match; the text is taken whole first, so that no SIGPIPE
# of strings fails the pipeline.
texts=$(strings -a "$lib")
grep -Eq "$pattern" <<<"$texts" || problem "no version text of the form \"$pattern\""

[ "$failed" -eq 0 ] && echo "check_exports: $lib ok"
exit "$failed"
