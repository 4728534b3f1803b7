# Linkage checks shared by the scripts that check the shipped libraries; sourced, with $lib set.
failed=0
problem() {
  echo "check_exports: $lib: $*" >&2
  failed=1
}
words() { sort | tr '\n' ' ' | sed 's/ $//'; }
machine() { readelf -hW "$lib" | sed -n 's/^ *Machine: *//p'; }

# The GNU tools of the library's machine: the host's nm and objdump read an ARM library as
# plain ELF, and take ARM's mapping symbols ($a, $d, $t) for data.
tools_prefix() { [ "$(machine)" != ARM ] || echo arm-linux-gnueabihf-; }
nm() { command "$(tools_prefix)nm" "$@"; }
objdump() { command "$(tools_prefix)objdump" "$@"; }

# needed LIST: the DT_NEEDED entries, sorted, are exactly LIST.
needed() {
  local found
  found=$(readelf -dW "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | words)
  [ "$found" = "$1" ] || problem "needs [$found], not [$1]"
}

# glibc_at_most VERSION [EXCEPT]: no imported symbol needs a glibc version newer than VERSION
# (e.g. 2.4), but for the symbols matching EXCEPT.
glibc_at_most() {
  local newer
  newer=$(nm -D --undefined-only "$lib" | awk '{print $2}' | grep '@GLIBC_' |
    grep -Ev "^(${2:-\$})@" | awk -F'@GLIBC_' -v max="$1" '
      { split($2, v, "."); split(max, m, ".")
        for (i = 1; i <= 3; ++i) { if (v[i] + 0 > m[i] + 0) { print $0; next }
                                   if (v[i] + 0 < m[i] + 0) next } }' | words || true)
  [ -z "$newer" ] || problem "needs a glibc newer than $1 for [$newer]"
}

# exports LIST: the defined dynamic symbols, sorted, are exactly LIST.
exports() {
  local found
  found=$(nm -D --defined-only "$lib" | awk '{print $3}' | words)
  [ "$found" = "$1" ] || problem "exports [$found], not [$1]"
}

# imports REGEX: every undefined dynamic symbol matches REGEX or is the toolchain's.
imports() {
  local allowed='^('"$1"'|__stack_chk_fail(_local)?|__cxa_finalize|_ITM_deregisterTMCloneTable|'
  allowed+='_ITM_registerTMCloneTable|__gmon_start__'
  # ARMv7-A has no divide instruction: libgcc's division routines trap a zero divisor with
  # raise(SIGFPE).
  [ "$(machine)" != ARM ] || allowed+='|raise'
  allowed+=')$'
  local stray
  stray=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' | grep -Ev "$allowed" |
    words || true)
  [ -z "$stray" ] || problem "imports outside the runtime subset: [$stray]"
}

no_writable_data() {
  # Writable sections may hold only what the toolchain puts there; constant tables with
  # addresses live in .data.rel.ro, which must lie inside the segment made read-only after
  # relocation.
  local toolchain own dynamicInit relro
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
}
