#!/usr/bin/env bash
# cmake --install into a staging root (DESTDIR), kept apart from the machine's own folders:
# the files land where they should, the installed aacdec finds its library from its own place,
# a tiny host builds against the tree with pkg-config and with the CMake package and decodes as
# aacdec does, and the installed plugin loads the installed library.
set -euo pipefail

build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR CC PREFIX LIBDIR INCLUDEDIR PLUGIN_DIR}
source=$2 cc=$3 prefix=$4 libdir=$5 includedir=$6 plugindir=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/aacd-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}
quietly() {
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }
}

stage=$work/stage
quietly env DESTDIR="$stage" cmake --install "$build"
root=$stage$prefix
for file in bin/aacdec "$libdir/libaacd_wrap.so" "$libdir/libaacd_core.so" \
  "$includedir/aacd_api.h" "$includedir/aacd_codes.h" "$includedir/aacd_types.h" \
  "$includedir/aacd_core.h" "$libdir/pkgconfig/aacd.pc" "$libdir/cmake/aacd/aacdConfig.cmake"; do
  [ -f "$root/$file" ] || fail "$prefix/$file was not installed"
done
plugin=$stage$plugindir/libgstaacd.so
[ -f "$plugin" ] || fail "the plugin was not installed into $plugindir"

tone="aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):c=stereo:s=44100:d=1"
quietly ffmpeg -v error -f lavfi -i "$tone" -c:a aac -b:a 128k -f adts "$work/tone.aac"

# Nothing of the tree is where it was meant to go: the programs must find their way from
# where they are.
"$root/bin/aacdec" --quiet "$work/tone.aac" - >"$work/aacdec.pcm" ||
  fail "the installed aacdec did not decode"
[ -s "$work/aacdec.pcm" ] || fail "the installed aacdec gave no PCM"

export PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig PKG_CONFIG_PATH=
flags=$(pkg-config --cflags --libs aacd) || fail "pkg-config does not know aacd"
rpath=$(pkg-config --variable=libdir aacd)
# shellcheck disable=SC2086 # the flags are words
quietly "$cc" -m32 -std=c11 -Wall -Wextra -Werror "$source/tests/install/tiny_host.c" $flags \
  -Wl,-rpath,"$rpath" -o "$work/tiny_host"
quietly "$work/tiny_host" "$work/tone.aac" "$work/host.pcm"
cmp -s "$work/host.pcm" "$work/aacdec.pcm" || fail "the pkg-config host decodes otherwise"

quietly cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja \
  --toolchain "$source/cmake/i386-linux.cmake" -DCMAKE_PREFIX_PATH="$root"
quietly cmake --build "$work/consumer"
quietly "$work/consumer/tiny_host" "$work/tone.aac" "$work/cmake.pcm"
cmp -s "$work/cmake.pcm" "$work/aacdec.pcm" || fail "the CMake host decodes otherwise"

export GST_PLUGIN_PATH=$stage$plugindir GST_REGISTRY=$work/registry.bin
inspected=$(gst-inspect-1.0 aacddec) || fail "GStreamer does not find aacddec"
grep -q "Filename *$plugin\$" <<<"$inspected" || fail "GStreamer does not load $plugin"
quietly gst-launch-1.0 -q filesrc location="$work/tone.aac" ! aacparse ! aacddec ! \
  filesink location="$work/gst.pcm"
cmp -s "$work/gst.pcm" "$work/aacdec.pcm" || fail "the installed plugin decodes otherwise"
echo "install_test: staged install in $prefix and $plugindir ok"
