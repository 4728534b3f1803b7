#!/usr/bin/env bash
# cmake --install of this build into a prefix and into a staging root (DESTDIR), and, when run
# as root, the same by an unprivileged user of a build of the product alone that this user made.
# Every install writes under its prefix or staging root and nowhere else; the installed tree
# names one version; its programs find their libraries from their own place, wherever the tree
# lies: the installed aacdec, the example host built with pkg-config and with the CMake
# package, and the installed GStreamer plugin, which loads the installed library and decodes as
# aacdec does.
set -euo pipefail

usage="install_test.sh BUILD_DIR SOURCE_DIR CC PREFIX LIBDIR INCLUDEDIR PLUGIN_DIR VERSION HEADERS"
product=
if [ "${1:-}" = --product ]; then
  # The unprivileged user's part, in the folder WORK that the first part made.
  product=$2
  shift 2
fi
build=${1:?usage: $usage}
source=$2 cc=$3 prefix=$4 libdir=$5 includedir=$6 plugindir=$7 version=$8
read -ra headers <<<"${9:?usage: $usage}" # the public headers' names, space-separated
major=${version%%.*}

fail() {
  echo "install_test: $*" >&2
  exit 1
}
# quietly LOG COMMAND...: runs COMMAND, showing its output only when it fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

# installed_exactly BUILD DIR [STAGE]: the files the last install of BUILD wrote, as its
# manifest names them (under STAGE, with DESTDIR), are the files under DIR, no more, no fewer.
installed_exactly() {
  local manifest=$1/install_manifest.txt
  [ -s "$manifest" ] || fail "$manifest lists nothing"
  diff <(sed "s|^|${3:-}|" "$manifest" | sort) <(find "$2" ! -type d | sort) >"$2.diff" ||
    fail "the install wrote other files than those under $2: $(cat "$2.diff")"
}

# loaded LOG NAME: the real path of the library NAME the loader initialised (LD_DEBUG=libs).
loaded() {
  local path
  path=$(sed -n "s/.*calling init: \(.*\/$2\)\$/\1/p" "$1" | head -n 1)
  [ -n "$path" ] && realpath "$path"
}

# check_tree ROOT PLUGIN SCRATCH SOURCE: the tree of a prefix installed at ROOT, with the plugin
# at PLUGIN; SCRATCH is a writable folder of its own, SOURCE the source tree of the example.
check_tree() {
  local root=$1 plugin=$2 scratch=$3 src=$4 file lib
  mkdir -p "$scratch"
  for file in bin/aacdec share/man/man1/aacdec.1 "${headers[@]/#/$includedir/}" \
    "$libdir/pkgconfig/aacd.pc" "$libdir/cmake/aacd/aacdConfig.cmake"; do
    [ -f "$root/$file" ] || fail "$root/$file was not installed"
  done
  for lib in aacd_wrap aacd_core; do
    file=$root/$libdir/lib$lib.so
    if [ ! -f "$file.$version" ] || [ "$(readlink "$file.$major")" != "lib$lib.so.$version" ] ||
      [ "$(readlink "$file")" != "lib$lib.so.$major" ]; then
      fail "$file is not lib$lib.so.$version with the links .so.$major and .so"
    fi
    readelf -dW "$file" | grep -Eq "\(SONAME\) +Library soname: \[lib$lib\.so\.$major\]" ||
      fail "$file has not the SONAME lib$lib.so.$major"
  done
  [ -f "$plugin" ] || fail "the plugin was not installed as $plugin"

  # One version: aacdec and the core it loads, aacd.pc, the CMake package, the plugin.
  local versions
  versions=$("$root/bin/aacdec" --version) || fail "the installed aacdec --version failed"
  grep -qx "aacdec $version" <<<"$versions" || fail "aacdec --version: $versions"
  grep -qx "core: AAC-LC core decoder $version" <<<"$versions" || fail "the core: $versions"
  grep -Fqx "set(PACKAGE_VERSION \"$version\")" "$root/$libdir/cmake/aacd/aacdConfigVersion.cmake" ||
    fail "the CMake package is not of version $version"

  "$root/bin/aacdec" --quiet "$work/tone.aac" - >"$scratch/aacdec.pcm" ||
    fail "the installed aacdec did not decode"
  [ -s "$scratch/aacdec.pcm" ] || fail "the installed aacdec gave no PCM"

  local pc=(env PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" PKG_CONFIG_PATH='' pkg-config) flags
  flags=$("${pc[@]}" --cflags --libs aacd) || fail "pkg-config does not know aacd"
  [ "$("${pc[@]}" --modversion aacd)" = "$version" ] || fail "aacd.pc is not of version $version"
  # shellcheck disable=SC2086 # the flags are words
  quietly "$scratch/log" "$cc" -m32 -std=c11 -Wall -Wextra -Werror "$src/examples/tiny_host.c" \
    $flags -Wl,-rpath,"$("${pc[@]}" --variable=libdir aacd)" -o "$scratch/tiny_host"
  "$scratch/tiny_host" "$work/tone.aac" >"$scratch/host.pcm" 2>"$scratch/log" ||
    fail "the pkg-config example host failed: $(cat "$scratch/log")"
  cmp -s "$scratch/host.pcm" "$scratch/aacdec.pcm" || fail "the pkg-config example decodes otherwise"

  quietly "$scratch/log" cmake -S "$src/examples" -B "$scratch/examples" -G Ninja \
    --toolchain "$src/cmake/i386-linux.cmake" -DCMAKE_PREFIX_PATH="$root"
  quietly "$scratch/log" cmake --build "$scratch/examples"
  "$scratch/examples/tiny_host" "$work/tone.aac" >"$scratch/cmake.pcm" 2>"$scratch/log" ||
    fail "the CMake example host failed: $(cat "$scratch/log")"
  cmp -s "$scratch/cmake.pcm" "$scratch/aacdec.pcm" || fail "the CMake example decodes otherwise"

  local inspected
  inspected=$(GST_PLUGIN_PATH=${plugin%/*} GST_REGISTRY=$scratch/registry.bin \
    gst-inspect-1.0 aacddec) || fail "GStreamer does not find aacddec in ${plugin%/*}"
  grep -q "Filename *$plugin\$" <<<"$inspected" || fail "GStreamer does not load $plugin"
  grep -q "Version *$version\$" <<<"$inspected" || fail "the plugin is not of version $version"
  GST_PLUGIN_PATH=${plugin%/*} GST_REGISTRY=$scratch/registry.bin LD_DEBUG=libs \
    gst-launch-1.0 -q filesrc location="$work/tone.aac" ! aacparse ! aacddec ! \
    filesink location="$scratch/gst.pcm" 2>"$scratch/loader.log" ||
    fail "the installed plugin did not decode: $(grep -v '^ *[0-9]*:' "$scratch/loader.log")"
  cmp -s "$scratch/gst.pcm" "$scratch/aacdec.pcm" || fail "the installed plugin decodes otherwise"
  for lib in aacd_wrap aacd_core; do
    [ "$(loaded "$scratch/loader.log" "lib$lib.so[.0-9]*")" = "$(realpath "$root/$libdir/lib$lib.so")" ] ||
      fail "the plugin did not load the installed lib$lib.so"
  done
}

# install_both BUILD WORK PREFIX_CONFIGURED PLUGIN_DIR SOURCE: cmake --install of BUILD into
# WORK/prefix and into WORK/stage, each checked.
install_both() {
  local from=$1 into=$2 configured=$3 plugins=$4 src=$5
  if [[ $plugins == /* ]]; then
    # The plugin goes outside the prefix, to find the library under the prefix configured:
    # another prefix is refused before anything is written.
    if cmake --install "$from" --prefix "$into/prefix" >"$into/log" 2>&1; then
      fail "cmake --install --prefix was not refused with the plugin in $plugins"
    fi
    [ ! -e "$into/prefix" ] || fail "a refused install wrote into $into/prefix"
  else
    quietly "$into/log" cmake --install "$from" --prefix "$into/prefix"
    installed_exactly "$from" "$into/prefix"
    check_tree "$into/prefix" "$into/prefix/$plugins/libgstaacd.so" "$into/prefix-checks" "$src"
  fi
  local plugin=$into/stage$configured/$plugins/libgstaacd.so
  [[ $plugins != /* ]] || plugin=$into/stage$plugins/libgstaacd.so
  quietly "$into/log" env DESTDIR="$into/stage" cmake --install "$from"
  installed_exactly "$from" "$into/stage" "$into/stage"
  check_tree "$into/stage$configured" "$plugin" "$into/stage-checks" "$src"
}

if [ -n "$product" ]; then
  # As the unprivileged user: the product alone built (as the README's quick start does) and
  # installed; an install that reached outside what this user may write would fail.
  work=$product
  own=$work/user
  quietly "$own/log" cmake -S "$own/source" -B "$own/build" -G Ninja \
    --toolchain "$own/source/cmake/i386-linux.cmake" -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_LIBDIR="$libdir" -DCMAKE_INSTALL_INCLUDEDIR="${includedir%/aacd}"
  quietly "$own/log" cmake --build "$own/build"
  cache() { sed -n "s/^$1:PATH=//p" "$own/build/CMakeCache.txt"; }
  install_both "$own/build" "$own" "$(cache CMAKE_INSTALL_PREFIX)" \
    "$(cache AACD_GST_PLUGIN_DIR)" "$own/source"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/aacd-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
tone="aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):c=stereo:s=44100:d=1"
quietly "$work/log" ffmpeg -v error -f lavfi -i "$tone" -c:a aac -b:a 128k -f adts "$work/tone.aac"

install_both "$build" "$work" "$prefix" "$plugindir" "$source"

if [ "$(id -u)" -ne 0 ]; then
  echo "install_test: installed as $(id -un), who is not root, into a prefix and a staging root"
elif command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"; }
  # The user's own copy of the source: the tree's folders need not be open to it.
  mkdir -p "$work/user/home" "$work/user/source"
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/user/source" -xf -
  chmod 755 "$work"
  chmod 644 "$work/tone.aac"
  chown -R nobody "$work/user"
  if ! as_nobody test -r "$work/tone.aac"; then
    echo "install_test: installed as root into a prefix and a staging root; $work cannot be" \
      "reached by the user nobody (TMPDIR), who did not install"
    exit 0
  fi
  as_nobody env HOME="$work/user/home" \
    "$work/user/source/tests/install/install_test.sh" --product "$work" "$@" ||
    fail "the installs by the user nobody failed"
  echo "install_test: installed as root and as nobody, into a prefix and a staging root each"
else
  echo "install_test: installed as root into a prefix and a staging root; no setpriv or no" \
    "user nobody to install as an unprivileged user"
fi
