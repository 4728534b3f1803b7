#!/usr/bin/env bash
# Seed corpora for the fuzz targets, cut from streams FFmpeg encodes here and from the shared
# test streams: the first few frames of each stream behind the configuration bytes each target
# reads first.
#   fuzz/make_corpus.sh STREAMS_DIR OUT_DIR
#     ->  OUT_DIR/fuzz_decode/, OUT_DIR/fuzz_core/, OUT_DIR/fuzz_parsers/, OUT_DIR/fuzz_ps/,
#         OUT_DIR/fuzz_latm/
set -euo pipefail

streams=${1:?streams directory}
out=${2:?output directory}
mkdir -p "$out/fuzz_decode" "$out/fuzz_core" "$out/fuzz_parsers" "$out/fuzz_ps" "$out/fuzz_latm"

# Bytes of a stream piece: the first $2 bytes of $1.
piece() { head -c "$2" "$1"; }

# One seed: $1 target, $2 seed name, $3 configuration bytes (printf escapes), stdin the stream.
seed() {
  { printf "$3"; cat; } >"$out/$1/$2"
}

# fuzz_decode configuration bytes: format, flags (bit 0 framed, bits 1-2 codec data 1 pointer /
# 2 in-band, bits 3-4 depth 16/24/32, bit 5 layout table, bit 6 host output buffer, bit 7 a
# failing allocation), codec data size | maxChannels << 4, layout mask, layout seed / failing
# allocation, host chunk sizes 1 + 32 * b and 1 + b % 64 (its top two bits: a reset after every
# 8, 16 or 32 calls).
decode_configs=(
  'auto_4k:\x00\x00\x00\x00\x00\x80\x10'     # detect, unframed, 4097/17-byte buffers
  'auto_small:\x00\x00\x00\x00\x00\x00\x07'  # detect, unframed, 1/8-byte buffers
  'framed_adts:\x01\x01\x00\x00\x00\x10\x3f' # declared ADTS, framed, 513/64-byte buffers
  'depth24_hostbuf:\x00\x48\x00\x00\x00\x20\x20'
  'depth32_layout:\x00\x30\x80\xff\x05\x40\x01'
  'layout2_only:\x00\x20\x20\x02\x00\x40\x01'
  'alloc_fail3:\x00\x80\x00\x00\x02\x40\x01'
  'not_a_format:\x04\x00\x00\x00\x00\x80\x10'
  'reset_every_8:\x00\x01\x00\x00\x00\x08\x7f'
)

# Seeds of every configuration from one stream file.
seed_stream() {
  local file=$1 name
  name=$(basename "$file")
  name=${name%.*}
  for config in "${decode_configs[@]}"; do
    piece "$file" 2400 | seed fuzz_decode "${name}_${config%%:*}" "${config#*:}"
  done
  # fuzz_core: mode (bit 6 ADTS, bits 4-5 width 16/24/32), layout (raw set-ups only).
  piece "$file" 2400 | seed fuzz_core "${name}_adts16" '\x40\x02'
  piece "$file" 2400 | seed fuzz_core "${name}_adts24" '\x50\x02'
  piece "$file" 700 | seed fuzz_parsers "${name}_auto" '\x00\x00'
  piece "$file" 700 | seed fuzz_parsers "${name}_declared" '\x01\x04'
}

# Two seconds of tones from FFmpeg's encoder: mono, low-rate stereo and 5.1 ADTS, and ADTS
# behind an ID3v2 tag.
encoded=$out/encoded
mkdir -p "$encoded"
encode() { # $1 name, $2 layout, $3 rate, $4 expressions, then muxer options
  local name=$1 layout=$2 rate=$3 signal=$4
  shift 4
  ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=$signal:c=$layout:s=$rate:d=2" \
    -c:a aac -b:a 128k "$@" "$encoded/$name"
}
encode tone_mono_44k.adts mono 44100 '0.3*sin(2*PI*440*t)' -f adts
encode tone_stereo_8k.adts stereo 8000 '0.3*sin(2*PI*300*t)|0.3*sin(2*PI*700*t)' -f adts
encode tone_5.1_48k.adts 5.1 48000 \
  '0.2*sin(2*PI*440*t)|0.2*sin(2*PI*550*t)|0.2*sin(2*PI*660*t)|0.2*sin(2*PI*80*t)|0.2*sin(2*PI*880*t)|0.2*sin(2*PI*990*t)' \
  -f adts
encode tone_id3_stereo_44k.adts stereo 44100 '0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)' \
  -f adts -write_id3v2 1 -metadata title=seed
for file in "$encoded"/*.adts; do seed_stream "$file"; done

# fuzz_latm: LOAS streams from FFmpeg's muxer, in pieces of 8 and of 1786 bytes.
encode tone_stereo_48k.loas stereo 48000 '0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)' -f latm
encode tone_mono_16k.loas mono 16000 '0.3*sin(2*PI*300*t)' -f latm
for file in "$encoded"/*.loas; do
  name=$(basename "$file" .loas)
  piece "$file" 3000 | seed fuzz_latm "${name}_small" '\x01'
  piece "$file" 3000 | seed fuzz_latm "${name}_large" '\xff'
done

# fuzz_ps: the QMF band count, then frames of ps_data() behind their length bytes: a header
# with 20 IID and ICC bands, then frames that keep it, with variable borders, deltas in time,
# the IPD/OPD extension and the 34-band layout.
python3 - "$out/fuzz_ps" <<'PY'
import sys
def ps_bits(fields):
    bits = "".join(format(v, "0%db" % n) for v, n in fields)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
def frame(fields):
    data = ps_bits(fields)
    return bytes([len(data)]) + data
zeros20 = [(0, 1)] * 20  # a band's delta 0 in the coarse IID and the ICC books
header = [(1, 1), (1, 1), (1, 3), (1, 1), (1, 3), (0, 1)]
fixed = frame(header + [(0, 1), (1, 2), (0, 1)] + zeros20 + [(0, 1)] + zeros20)
variable = frame([(0, 1), (1, 1), (1, 2), (7, 5), (20, 5), (1, 1)] + zeros20 * 2 +
                 [(1, 1)] + zeros20 * 2)
ext = frame([(1, 1), (1, 1), (1, 3), (1, 1), (1, 3), (1, 1), (0, 1), (1, 2), (0, 1)] + zeros20 +
            [(0, 1)] + zeros20 + [(1, 4), (0, 2), (1, 1), (0, 1)] + [(1, 1)] * 11 + [(0, 1)] +
            [(1, 1)] * 11 + [(0, 1)])
wide = frame([(1, 1), (1, 1), (2, 3), (1, 1), (5, 3), (0, 1), (0, 1), (3, 2)] +
             ([(0, 1)] + [(0, 1)] * 34) * 4 + ([(1, 1)] + [(0, 1)] * 34) * 4)
for name, data in (("fixed", bytes([40]) + fixed * 3), ("variable", bytes([64]) + fixed + variable),
                   ("phases", bytes([32]) + ext * 2), ("layout34", bytes([48]) + wide + fixed)):
    with open("%s/%s" % (sys.argv[1], name), "wb") as f:
        f.write(data)
PY

[ -d "$streams" ] || { echo "make_corpus: no $streams, only encoded seeds" >&2; exit 0; }

for file in "$streams"/*.aac "$streams"/*.adts "$streams"/*.bin "$streams"/*.mp3; do
  [ -f "$file" ] && seed_stream "$file"
done

# HE-AAC streams (SBR, and SBR with parametric stereo): every configuration of the library, and
# the core with the rate index of their first ADTS header, so that it asks for its SBR state
# (and once with SBR announced).
for file in "$streams"/heaac/*.aac; do
  [ -f "$file" ] || continue
  seed_stream "$file"
  name=$(basename "$file" .aac)
  rate=$(($(od -An -tu1 -j2 -N1 "$file") >> 2 & 15))
  piece "$file" 2400 | seed fuzz_core "${name}_sbr_adts16" "\\x$(printf %02x $((0x40 | rate)))\\x02"
  piece "$file" 2400 | seed fuzz_core "${name}_sbr_announced" "\\x$(printf %02x $((0xC0 | rate)))\\x02"
done

# The damaged frames of the two HE-AAC v2 streams (offsets 4725 and 22537), with the frames
# around them.
for poc in core:4000 ps:21800; do
  file="$streams/bad_heaacv2_adts_24k_corrupt_${poc%%:*}_faad_poc.aac"
  [ -f "$file" ] || continue
  head -c $((${poc##*:} + 2400)) "$file" | tail -c 2400 | seed fuzz_decode "heaacv2_damaged_${poc%%:*}" \
    '\x00\x00\x00\x00\x00\x80\x10'
done

# HE-AAC v2: ADTS with implicit signalling, and raw frames behind their AudioSpecificConfig
# (explicit backward-compatible and hierarchical signalling).
for file in "$streams"/heaac/he2_*.aac; do
  [ -f "$file" ] && seed_stream "$file"
done
for raw in "$streams"/heaac/he2_*.raw[12]; do
  [ -f "$raw/asc.hex" ] || continue
  asc=$(tr -d ' \n' <"$raw/asc.hex")
  escaped=$(printf '%s' "$asc" | sed 's/../\\x&/g')
  size=$(printf '\\x%02x' $((${#asc} / 2)))
  cat "$raw"/0.aac "$raw"/1.aac "$raw"/2.aac |
    seed fuzz_decode "$(basename "$raw")_asc_pointer" "\\x03\\x03$size\\x00\\x00\\x05\\x3f$escaped"
done

# ADIF declared, framed input ignored for ADIF.
adif="$streams/adif_pce_ltp_48k_stereo_cbr128k_mutagen.aac"
if [ -f "$adif" ]; then
  piece "$adif" 2400 | seed fuzz_decode adif_declared '\x02\x01\x00\x00\x00\x80\x10'
  piece "$adif" 300 | seed fuzz_parsers adif_declared '\x02\x00'
fi

# Raw frames with their AudioSpecificConfig 12 08: by pointer and in band, framed.
raw="$streams/raw_lc_44k1_mono_asc1208_frames"
if [ -d "$raw" ]; then
  frames() { cat "$raw"/0.aac "$raw"/1.aac "$raw"/2.aac; }
  frames | seed fuzz_decode raw_asc_pointer '\x03\x03\x02\x00\x00\x05\x3f\x12\x08'
  frames | seed fuzz_decode raw_asc_in_band '\x03\x05\x02\x00\x00\x05\x3f\x12\x08'
  frames | seed fuzz_decode raw_no_asc '\x03\x01\x00\x00\x00\x05\x3f'
  frames | seed fuzz_parsers raw_declared '\x03\x00'
  frames | seed fuzz_core raw_44k_mono '\x04\x01'
  frames | seed fuzz_core raw_44k_mono_pce '\x24\x80'
fi
