#!/usr/bin/env bash
# Linkage of the shipped libraries: SONAMEs of one major number. libaacd_wrap.so: what it needs,
# exports and imports, its ELF entry address, the build-stamped version text, and that it has no
# writable data of its own. libaacd_core.so: libc and libm only, the four core functions, no
# writable data.
set -euo pipefail

wrap=${1:?usage: check_exports.sh path/to/libaacd_wrap.so path/to/libaacd_core.so}
core=${2:?usage: check_exports.sh path/to/libaacd_wrap.so path/to/libaacd_core.so}
source "$(dirname "$0")/linkage.sh"

# Each library is named by its SONAME libaacd_*.so.MAJOR, of one major number; the wrapper
# records the core by it.
soname() { readelf -dW "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
lib=$wrap
major=none
if [[ $(soname) =~ ^libaacd_wrap\.so\.([0-9]+)$ ]]; then
  major=${BASH_REMATCH[1]}
else
  problem "SONAME [$(soname)] is not libaacd_wrap.so.MAJOR"
fi
needed "libaacd_core.so.$major libc.so.6"
exports "$(printf '%s\n' UniACodecQueryInterface _start AACDecVersionInfo AACDecCreate \
  AACDecDelete AACDecReset AACDecSetPara AACDecGetPara AACDecFrameDecode AACDecLastErr | words)"
imports 'memcpy|memmove|memset|memcmp|v?[sfd]?n?printf|puts|putchar|aacd_query_dec_mem|'\
'aacd_decoder_init|aacd_decode_frame|aacd_decode_versionInfo'
no_writable_data

entry=$(readelf -hW "$lib" | awk '/Entry point address/ {print $4}')
# The symbol's value as stored (readelf, not nm, which clears the Thumb bit of ARM's).
start=$(readelf --dyn-syms -W "$lib" | awk '$8 == "_start" && $7 != "UND" {print $2}')
if [ -z "$start" ] || [ $((entry)) -ne $((16#$start)) ]; then
  problem "entry address $entry is not _start (0x${start:-none})"
fi

pattern='^AAC decoder Wrapper  build on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$'
# grep -q stops reading at the first match; the text is taken whole first, so that no SIGPIPE
# of strings fails the pipeline.
texts=$(strings -a "$lib")
grep -Eq "$pattern" <<<"$texts" || problem "no version text of the form \"$pattern\""

lib=$core
[ "$(soname)" = "libaacd_core.so.$major" ] || problem "SONAME [$(soname)] is not libaacd_core.so.$major"
needed "libc.so.6 libm.so.6"
exports "$(printf '%s\n' aacd_decode_versionInfo aacd_query_dec_mem aacd_decoder_init \
  aacd_decode_frame | words)"
coreImports='memcpy|memmove|memset|memcmp|ldexpf|sin|sinf|sqrtf|lrintf|exp2f|floor|log|pow'
# On ARM the core asks the kernel's capability bits (getauxval) whether the processor has NEON.
[ "$(machine)" != ARM ] || coreImports+='|getauxval'
imports "$coreImports"
# The core loads on the oldest glibc of its target (getauxval came with 2.16).
if [ "$(machine)" = ARM ]; then glibc_at_most 2.4 getauxval; else glibc_at_most 2.1.3; fi
no_writable_data

[ "$failed" -eq 0 ] && echo "check_exports: $wrap and $core ok"
exit "$failed"
