// aacdec on LATM/LOAS: .loas files and LATM streams in MPEG-TS from FFmpeg against FFmpeg's
// decode; LOAS streams written here in the layouts FFmpeg's muxer does not write (audioMuxVersion
// 1, several units per element, fixed-length units, other data, a CRC), against FFmpeg's decode of
// the same access units as ADTS; a change of configuration; damaged and cut streams; and the
// configurations aacdec refuses by name.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace e2e;

namespace {

const EncodedStream kStereo = tone_stream(48000, 2, "128k", 2.01);
const EncodedStream kMono = tone_stream(22050, 1, "48k", 1.5);
const EncodedStream kSurround = tone_stream(48000, 6, "320k", 1.01);
const uint32_t kFrameSamples = 1024;

RunResult decode(const std::vector<std::string> &args) {
  RunResult r = run_aacdec(args);
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_FALSE(r.timedOut);
  return r;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

void expect_matches(const Bytes &ours, const std::vector<int16_t> &ref, uint32_t channels,
                    const std::string &what) {
  ASSERT_FALSE(ref.empty()) << what;
  const ExactComparison c = compare_exact(as_s16(ours), ref, channels);
  std::printf("[figures] %s: %zu/%zu sample frames, max diff %d LSB\n", what.c_str(), c.oursFrames,
              c.refFrames, c.maxDiff);
  EXPECT_EQ(c.oursFrames, c.refFrames) << what;
  EXPECT_LE(c.maxDiff, 1) << what << ", first at sample frame " << c.worstFrame;
}

// --- FFmpeg's LOAS and LATM in MPEG-TS -----------------------------------------------------------

std::string loas_of(const EncodedStream &stream) {
  return encoded_in(stream, "latm", "loas");
}

struct FileCase {
  const char *name;
  const EncodedStream *stream;
  std::string (*make)(const EncodedStream &, const TempDir &);
  bool fromStdin;
  const char *label; // how aacdec names the input
};

void PrintTo(const FileCase &c, std::ostream *os) {
  *os << c.name;
}

std::string as_loas(const EncodedStream &s, const TempDir &) {
  return loas_of(s);
}

// FFmpeg's muxer packs its AAC encoder's output as LATM when asked.
std::string ts_muxed_latm(const EncodedStream &s, const TempDir &) {
  return encoded_in(s, "mpegts", "ts", {"-mpegts_flags", "latm"});
}

// A LOAS stream copied into MPEG-TS, as stream type 0x11.
std::string ts_copied_loas(const EncodedStream &s, const TempDir &tmp) {
  const std::string loas = loas_of(s), ts = tmp.path("copied.ts");
  RunResult r = run({FFMPEG_EXE, "-v", "error", "-i", loas, "-c", "copy", "-f", "mpegts", ts});
  return r.exitCode == 0 ? ts : "";
}

class LatmFiles : public ::testing::TestWithParam<FileCase> {};

// FFmpeg gives every frame of LATM: so must aacdec, and the same samples within 1 LSB.
TEST_P(LatmFiles, MatchFfmpegInLengthAndWithinOneLsb) {
  const FileCase &c = GetParam();
  TempDir tmp;
  const std::string path = c.make(*c.stream, tmp);
  ASSERT_FALSE(path.empty()) << "FFmpeg could not write " << c.name;
  const RunResult r =
      c.fromStdin ? run_with_input({AACDEC_EXE, "-", "-"}, path) : decode({path, "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, c.label)) << r.err;
  EXPECT_FALSE(contains(r.err, "warning")) << r.err;
  expect_matches(r.out, ffmpeg_decode(path), c.stream->channels, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, LatmFiles,
    ::testing::Values(FileCase{"loas_stereo", &kStereo, as_loas, false, ": LOAS (detected)"},
                      FileCase{"loas_mono", &kMono, as_loas, false, ": LOAS (detected)"},
                      FileCase{"loas_surround", &kSurround, as_loas, false, ": LOAS (detected)"},
                      FileCase{"loas_stdin", &kStereo, as_loas, true, ": LOAS (detected)"},
                      FileCase{"ts_latm_stereo", &kStereo, ts_muxed_latm, false, "LOAS frames"},
                      FileCase{"ts_latm_surround", &kSurround, ts_muxed_latm, false, "LOAS frames"},
                      FileCase{"ts_copied_loas", &kMono, ts_copied_loas, false, "LOAS frames"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- LOAS written here ---------------------------------------------------------------------------

class LoasLayouts : public ::testing::TestWithParam<LoasLayout> {};

// Each layout gives the stream's every frame, as FFmpeg decodes its ADTS form; the units are
// cut to a multiple of the units per element, so that none is repeated.
TEST_P(LoasLayouts, DecodeAsFfmpegDecodesTheAdtsStream) {
  const LoasLayout &l = GetParam();
  const std::string adts = encoded(kStereo48);
  ASSERT_FALSE(adts.empty());
  AccessUnits u = access_units_of(adts);
  u.units.resize(u.units.size() / l.subFrames * l.subFrames);
  TempDir tmp;
  const std::string loas = tmp.path("in.loas");
  write_file(loas, loas_stream(u.units, u.asc, 16, l));
  RunResult r = decode({loas, "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "warning")) << r.err;
  std::vector<int16_t> ref = ffmpeg_decode(adts);
  ref.resize(std::min(ref.size(), u.units.size() * kFrameSamples * kStereo48.channels));
  expect_matches(r.out, ref, kStereo48.channels, l.name);
  // FFmpeg's reader, which takes one unit per element and no other data, reads the stream as
  // written here the same way: the layouts are its too.
  if (l.subFrames == 1 && l.otherDataBits == 0) {
    EXPECT_EQ(ffmpeg_decode(loas), ffmpeg_decode(adts))
        << "FFmpeg reads " << l.name << " otherwise";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Written, LoasLayouts,
    ::testing::Values(LoasLayout{"config_every_frame"},
                      LoasLayout{"config_every_8th", 0, 1, false, 0, false, 8},
                      LoasLayout{"version1", 1},
                      LoasLayout{"version1_fill_bits", 1, 1, false, 0, false, 1, 1, 1, 5},
                      LoasLayout{"three_units_per_element", 0, 3},
                      LoasLayout{"fixed_length_units", 0, 1, true},
                      LoasLayout{"other_data_and_crc", 0, 1, false, 300, true, 4},
                      LoasLayout{"version1_other_data_two_units", 1, 2, false, 77, true, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// HE-AAC signalled in the configuration: hierarchically (object type 5, a longer
// AudioSpecificConfig in line), and backward-compatibly (a sync extension, which only an
// audioMuxVersion 1 config can carry since its length is given). The library gets the same
// config as the raw frames' own, so the output is aacdec's of the frame folder, decoded in full.
TEST(LoasHeAac, TheConfigurationReachesTheLibraryWhole) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const struct {
    const char *folder;
    uint32_t version;
  } cases[] = {{"heaac/he1_48k_stereo_48k.raw2", 0}, {"heaac/he2_44k1_32k.raw1", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string dir = stream_path(c.folder);
    const Bytes hexText = read_file(dir + "/asc.hex");
    std::string hex(hexText.begin(), hexText.end());
    hex.erase(hex.find_last_not_of(" \n") + 1);
    Bytes asc;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      asc.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    std::vector<Bytes> units;
    for (int i = 0;; ++i) {
      const std::string frame = dir + "/" + std::to_string(i) + ".aac";
      if (!file_exists(frame)) break;
      units.push_back(read_file(frame));
    }
    ASSERT_GT(units.size(), 10u);
    RunResult frames = decode({"--codec-data", hex, dir, "-"});
    ASSERT_EQ(frames.exitCode, 0) << frames.err;
    TempDir tmp;
    const std::string loas = tmp.path("in.loas");
    LoasLayout l{"he"};
    l.version = c.version;
    // In line, the config ends where it reads to: object type 5, then 2 for the core.
    const uint32_t bits = c.version == 1 ? uint32_t(asc.size() * 8) : 5 + 4 + 4 + 4 + 5 + 3;
    write_file(loas, loas_stream(units, asc, bits, l));
    RunResult r = decode({loas, "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "HE-AAC")) << r.err;
    EXPECT_EQ(r.out.size(), frames.out.size());
    EXPECT_TRUE(r.out == frames.out);
  }
}

// --- A change of configuration -------------------------------------------------------------------

// Another AudioSpecificConfig in the stream restarts the decoder: a new WAV file in the new
// format, and each part as FFmpeg decodes it alone.
TEST(LoasConfigChange, EachConfigurationGoesToItsOwnFile) {
  const std::string a = loas_of(kStereo), b = loas_of(kMono);
  ASSERT_FALSE(a.empty() || b.empty());
  TempDir tmp;
  const std::string joined = tmp.path("joined.loas");
  write_file(joined, concat({read_file(a), read_file(b)}));
  RunResult r = decode({joined, tmp.path("out.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const struct {
    std::string wav, source;
    const EncodedStream &stream;
  } parts[] = {{"out.wav", a, kStereo}, {"out-2.wav", b, kMono}};
  for (const auto &part : parts) {
    WavInfo wav;
    ASSERT_TRUE(parse_wav(read_file(tmp.path(part.wav)), wav)) << part.wav;
    EXPECT_EQ(wav.rate, part.stream.rate);
    EXPECT_EQ(wav.channels, part.stream.channels);
    expect_matches(wav.data, ffmpeg_decode(part.source), part.stream.channels, part.wav);
  }
  EXPECT_FALSE(file_exists(tmp.path("out-3.wav")));
}

// --- Damage --------------------------------------------------------------------------------------

// Offsets of the LOAS frames of a stream.
std::vector<size_t> loas_frame_offsets(const Bytes &loas) {
  std::vector<size_t> offsets;
  for (size_t pos = 0; pos + 3 <= loas.size();) {
    offsets.push_back(pos);
    pos += 3 + (size_t(loas[pos + 1] & 0x1F) << 8 | loas[pos + 2]);
  }
  return offsets;
}

struct DamageCase {
  const char *name;
  Bytes (*damage)(const Bytes &loas, const std::vector<size_t> &frames);
  // The output against the clean decode: frames lost at the start and at the end, or any
  // output (-1) for damage whose effect is not known beforehand.
  int lostAtStart, lostAtEnd;
  const char *warning; // nullptr: any or none
};

void PrintTo(const DamageCase &c, std::ostream *os) {
  *os << c.name;
}

Bytes cut_in_last_header(const Bytes &loas, const std::vector<size_t> &frames) {
  return Bytes(loas.begin(), loas.begin() + long(frames.back() + 2));
}

Bytes cut_in_last_payload(const Bytes &loas, const std::vector<size_t> &frames) {
  return Bytes(loas.begin(), loas.begin() + long(std::min(frames.back() + 40, loas.size() - 1)));
}

// Begins inside the fifth frame, as a capture of a broadcast does: the frames up to the next
// configuration (FFmpeg writes one every 20 frames) cannot be decoded.
Bytes cut_at_start(const Bytes &loas, const std::vector<size_t> &frames) {
  return Bytes(loas.begin() + long(frames[4] + 11), loas.end());
}

Bytes garbage_between_frames(const Bytes &loas, const std::vector<size_t> &frames) {
  std::mt19937 random(7);
  Bytes garbage(333);
  for (uint8_t &b : garbage) b = uint8_t(random());
  garbage[100] = 0x56; // a sync word that no frame follows
  garbage[101] = 0xE0;
  Bytes out(loas.begin(), loas.begin() + long(frames[30]));
  out.insert(out.end(), garbage.begin(), garbage.end());
  out.insert(out.end(), loas.begin() + long(frames[30]), loas.end());
  return out;
}

Bytes flipped_bits(const Bytes &loas, const std::vector<size_t> &) {
  std::mt19937 random(11);
  Bytes out = loas;
  for (int i = 0; i < 60; ++i) out[random() % out.size()] ^= uint8_t(1u << (random() % 8));
  return out;
}

Bytes wrong_lengths(const Bytes &loas, const std::vector<size_t> &frames) {
  Bytes out = loas;
  for (size_t i = 3; i < frames.size(); i += 9) out[frames[i] + 2] ^= uint8_t(1u << (i % 8));
  return out;
}

class LoasDamage : public ::testing::TestWithParam<DamageCase> {};

// Damage never crashes aacdec nor makes it read outside its bytes (the sanitizer build); what
// can be decoded is decoded, with a warning.
TEST_P(LoasDamage, DecodesWhatIsLeftAndWarns) {
  const DamageCase &c = GetParam();
  const std::string loas = loas_of(kStereo);
  ASSERT_FALSE(loas.empty());
  const Bytes clean = read_file(loas);
  const std::vector<size_t> frames = loas_frame_offsets(clean);
  ASSERT_GT(frames.size(), 40u);
  TempDir tmp;
  const std::string damaged = tmp.path("damaged.loas");
  write_file(damaged, c.damage(clean, frames));
  RunResult r = decode({damaged, "-"});
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.exitCode << r.err;
  if (c.warning != nullptr) {
    EXPECT_TRUE(contains(r.err, c.warning)) << r.err;
  }
  if (c.lostAtStart < 0) return;
  const Bytes whole = decode({"--quiet", loas, "-"}).out;
  const size_t frameBytes = kFrameSamples * kStereo.channels * 2;
  const size_t start = size_t(c.lostAtStart) * frameBytes, end = size_t(c.lostAtEnd) * frameBytes;
  ASSERT_EQ(r.out.size() + start + end, whole.size());
  // The first frame decoded after a cut lacks the overlap of the frame before it.
  const size_t overlap = c.lostAtStart > 0 ? frameBytes : 0;
  EXPECT_TRUE(std::equal(r.out.begin() + long(overlap), r.out.end(),
                         whole.begin() + long(start + overlap)));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LoasDamage,
    ::testing::Values(
        DamageCase{"cut_in_last_header", cut_in_last_header, 0, 1, "ends inside a LOAS frame"},
        DamageCase{"cut_in_last_payload", cut_in_last_payload, 0, 1, "ends inside a LOAS frame"},
        DamageCase{"cut_at_start", cut_at_start, 20, 0, "frames before the first configuration"},
        DamageCase{"garbage_between_frames", garbage_between_frames, 0, 0, "333 bytes passed over"},
        DamageCase{"flipped_bits", flipped_bits, -1, -1, nullptr},
        DamageCase{"wrong_lengths", wrong_lengths, -1, -1, "bytes passed over"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Refused configurations
// -----------------------------------------------------------------------

// Configurations beside one program with one layer are refused by name: at the start no output
// is written; later in the stream their frames are passed over with a warning that names them.
TEST(LoasRefused, OtherThanOneProgramWithOneLayerIsNamed) {
  const std::string adts = encoded(kStereo48);
  ASSERT_FALSE(adts.empty());
  const AccessUnits u = access_units_of(adts);
  const std::vector<Bytes> some(u.units.begin(), u.units.begin() + 30);
  const struct {
    LoasLayout layout;
    const char *message;
  } cases[] = {{LoasLayout{"programs", 0, 1, false, 0, false, 1, 2, 1}, "LATM with 2 programs"},
               {LoasLayout{"layers", 0, 1, false, 0, false, 1, 1, 3}, "LATM with 3 layers"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout.name);
    TempDir tmp;
    const Bytes refused = loas_stream(some, u.asc, 16, c.layout);
    write_file(tmp.path("refused.loas"), refused);
    RunResult r = decode({tmp.path("refused.loas"), tmp.path("out.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, std::string(c.message) + " is not supported")) << r.err;
    EXPECT_FALSE(file_exists(tmp.path("out.wav")));

    const Bytes good = loas_stream(some, u.asc, 16, LoasLayout{"good"});
    write_file(tmp.path("mixed.loas"), concat({good, refused, good}));
    RunResult mixed = decode({tmp.path("mixed.loas"), "-"});
    EXPECT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_TRUE(contains(mixed.err, "30 frames refused (" + std::string(c.message))) << mixed.err;
    EXPECT_EQ(mixed.out.size(), 2 * some.size() * kFrameSamples * kStereo48.channels * 2);
  }
}

} // namespace
