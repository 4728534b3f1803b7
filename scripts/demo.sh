#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, makes a five-second sample
# stream with FFmpeg's AAC encoder and decodes it with aacdec to a WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

log=build/demo-build.log
mkdir -p build
if ! { cmake --preset default && cmake --build --preset default; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "demo: the build failed; the full log is in $log" >&2
  exit 1
fi

demo=build/demo
sample=$demo/chord.aac
wav=$demo/chord.wav
mkdir -p "$demo"
if [ ! -s "$sample" ]; then
  # A C major chord: C and E on the left, G and C' on the right.
  chord="aevalsrc=0.25*sin(2*PI*261.63*t)+0.25*sin(2*PI*329.63*t)|0.25*sin(2*PI*392*t)+0.25*sin(2*PI*523.25*t):c=stereo:s=44100:d=5"
  ffmpeg -v error -y -f lavfi -i "$chord" -c:a aac -b:a 128k -f adts "$sample.part"
  mv "$sample.part" "$sample"
fi
echo "demo: sample $sample ($(stat -c %s "$sample") bytes, ADTS, made by FFmpeg's AAC encoder)"
echo "demo: build/default/bin/aacdec $sample $wav"
build/default/bin/aacdec "$sample" "$wav"
echo "demo: decoded to $wav ($(stat -c %s "$wav") bytes)"
