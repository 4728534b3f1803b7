// HE-AAC (SBR, and SBR with parametric stereo) as a user meets it: aacdec on the shared streams
// and on streams heaac-enc makes here, against FFmpeg's decoder; damaged HE-AAC input; and the
// memory an instance asks its host for, through the library's query interface.
#include "e2e_support.h"
#include "library_run.h"

#include "aacd_api.h"
#include "host_memory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

// SBR output is not bit-exact between decoders: FFmpeg and FAAD2 agree to 46.5 dB (transients)
// and 72 dB on the shared streams.
const double kMinSnrDb = 60;
const double kMinSnrDbTransients = 43.5;
// A decoder that drops or adds samples at the start shows as a lag within this bound.
const int kMaxLag = 2048;

struct Pcm {
  uint32_t rate = 0, channels = 0;
  std::vector<int16_t> samples;
  size_t frames() const {
    return channels ? samples.size() / channels : 0;
  }
};

bool read_wav(const std::string &path, Pcm &pcm) {
  WavInfo wav;
  if (!parse_wav(read_file(path), wav) || wav.bits != 16 || wav.channels == 0) return false;
  pcm = {wav.rate, wav.channels, as_s16(wav.data)};
  return true;
}

std::vector<int16_t> channel_of(const Pcm &pcm, uint32_t channel) {
  std::vector<int16_t> out;
  for (size_t i = channel; i < pcm.samples.size(); i += pcm.channels) out.push_back(pcm.samples[i]);
  return out;
}

// FFmpeg's decode, through a WAV file for its rate and channel count.
Pcm ffmpeg_pcm(const std::string &input) {
  TempDir tmp;
  Pcm pcm;
  const RunResult r = run({FFMPEG_EXE, "-v", "error", "-i", input, tmp.path("ref.wav")});
  EXPECT_TRUE(read_wav(tmp.path("ref.wav"), pcm)) << "FFmpeg could not decode " << input << r.err;
  return pcm;
}

// aacdec's decode into WAV files: out.wav, and out-2.wav, ... after each change of format.
struct Decoded {
  RunResult run;
  std::vector<Pcm> files;
};

Decoded aacdec_wav(std::vector<std::string> args, int timeoutSeconds = kRunTimeoutSeconds) {
  TempDir tmp;
  args.push_back(tmp.path("out.wav"));
  Decoded d{run_aacdec(args, timeoutSeconds), {}};
  for (int n = 1;; ++n) {
    Pcm pcm;
    if (!read_wav(tmp.path(n == 1 ? "out.wav" : "out-" + std::to_string(n) + ".wav"), pcm)) break;
    d.files.push_back(pcm);
  }
  return d;
}

// A warning line of aacdec's about HE-AAC it leaves undecoded.
std::string he_aac_warning(const std::string &err) {
  size_t start = 0;
  while (start < err.size()) {
    const size_t end = std::min(err.find('\n', start), err.size());
    const std::string line = err.substr(start, end - start);
    if (line.find("warning") != std::string::npos &&
        (line.find("HE-AAC") != std::string::npos || line.find("SBR") != std::string::npos))
      return line;
    start = end + 1;
  }
  return "";
}

// The lag (ours[i + lag] matching ref[i]) within +-kMaxLag at which the loudest 4096 samples
// of the reference correlate best with ours; INT_MIN when ours is too short to tell.
int best_lag(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref) {
  const long n = 4096;
  long start = -1;
  double loudest = -1;
  for (long s = kMaxLag; s + n + kMaxLag <= long(ref.size()); s += n) {
    double energy = 0;
    for (long i = s; i < s + n; ++i) energy += double(ref[size_t(i)]) * ref[size_t(i)];
    if (energy > loudest) loudest = energy, start = s;
  }
  int best = INT_MIN;
  double bestScore = 0;
  for (int lag = -kMaxLag; start >= 0 && lag <= kMaxLag; ++lag) {
    if (start + lag + n > long(ours.size())) break;
    double dot = 0, energy = 0;
    for (long i = start; i < start + n; ++i) {
      const double o = ours[size_t(i + lag)];
      dot += o * ref[size_t(i)];
      energy += o * o;
    }
    const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    if (best == INT_MIN || score > bestScore) best = lag, bestScore = score;
  }
  return best;
}

struct Expectation {
  double minSnrDb = kMinSnrDb;
  // Mono without parametric stereo: one channel where FFmpeg gives two equal ones.
  bool mayStayMono = false;
};

// One output file (no format change on the way) with FFmpeg's rate, channels and length,
// aligned with FFmpeg's from sample 0 and within the SNR bound; no HE-AAC warning.
void expect_matches_ffmpeg(const Decoded &d, Pcm ref, const Expectation &e,
                           const std::string &what) {
  ASSERT_FALSE(ref.samples.empty()) << what << ": no reference";
  EXPECT_FALSE(has_sanitizer_report(d.run.err)) << d.run.err;
  ASSERT_EQ(d.run.exitCode, 0) << what << ": " << d.run.err;
  ASSERT_EQ(d.files.size(), 1u) << what << ": the output format changed: " << d.run.err;
  const Pcm &ours = d.files[0];
  if (e.mayStayMono && ours.channels == 1 && ref.channels == 2) {
    EXPECT_EQ(channel_of(ref, 0), channel_of(ref, 1)) << "FFmpeg's two channels differ";
    ref = {ref.rate, 1, channel_of(ref, 0)};
  }
  ASSERT_EQ(ours.rate, ref.rate) << what;
  ASSERT_EQ(ours.channels, ref.channels) << what;
  EXPECT_EQ(ours.frames(), ref.frames()) << what << ": samples per channel";
  const ExactComparison c = compare_exact(ours.samples, ref.samples, ref.channels);
  const int lag = best_lag(channel_of(ours, 0), channel_of(ref, 0));
  std::printf("[figures] %s: %u Hz, %u ch, %zu/%zu samples per channel, SNR %.1f dB, lag %d\n",
              what.c_str(), ours.rate, ours.channels, ours.frames(), ref.frames(), c.snrDb, lag);
  EXPECT_GE(c.snrDb, e.minSnrDb) << what << ", max diff " << c.maxDiff << " at sample frame "
                                 << c.worstFrame;
  EXPECT_EQ(lag, 0) << what << ": ours is shifted against FFmpeg's";
  EXPECT_EQ(he_aac_warning(d.run.err), "") << what;
}

// --- Raw access units ----------------------------------------------------------------------

uint32_t sampling_rate(uint32_t index) {
  static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
  return index < 13 ? kRates[index] : 0;
}

Bytes from_hex(const std::string &hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string hex_text(const std::string &path) {
  const Bytes text = read_file(path);
  std::string hex;
  for (uint8_t c : text)
    if (std::isxdigit(c)) hex += char(c);
  return hex;
}

// The access units 0.aac, 1.aac, ... of a directory.
std::vector<Bytes> access_units(const std::string &dir) {
  std::vector<Bytes> units;
  for (size_t i = 0; file_exists(dir + "/" + std::to_string(i) + ".aac"); ++i)
    units.push_back(read_file(dir + "/" + std::to_string(i) + ".aac"));
  return units;
}

// A Matroska element: its ID, the size as an eight-byte number, the body.
Bytes mkv(std::initializer_list<uint8_t> id, const Bytes &body) {
  Bytes out(id);
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8)
    out.push_back(uint8_t(uint64_t(body.size()) >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes big_endian(uint64_t value, int bytes) {
  Bytes out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
  return out;
}

// The access units as one Matroska audio track with the AudioSpecificConfig as its codec data,
// which is how FFmpeg's decoder is given them.
Bytes matroska(const std::vector<Bytes> &units, const Bytes &asc) {
  const uint32_t rate = sampling_rate(uint32_t(asc.at(0) & 7) << 1 | asc.at(1) >> 7);
  const uint32_t channels = asc.at(1) >> 3 & 0xF;
  uint64_t rateBits;
  const double rateValue = rate;
  std::memcpy(&rateBits, &rateValue, 8);
  const Bytes header = mkv({0x1A, 0x45, 0xDF, 0xA3},
                           concat({mkv({0x42, 0x82}, {'m', 'a', 't', 'r', 'o', 's', 'k', 'a'}),
                                   mkv({0x42, 0x87}, {2}), mkv({0x42, 0x85}, {2})}));
  const Bytes info = mkv({0x15, 0x49, 0xA9, 0x66}, mkv({0x2A, 0xD7, 0xB1}, big_endian(1000000, 3)));
  const Bytes audio =
      mkv({0xE1}, concat({mkv({0xB5}, big_endian(rateBits, 8)), mkv({0x9F}, {uint8_t(channels)})}));
  const Bytes track =
      mkv({0xAE}, concat({mkv({0xD7}, {1}), mkv({0x73, 0xC5}, {1}), mkv({0x83}, {2}),
                          mkv({0x86}, {'A', '_', 'A', 'A', 'C'}), mkv({0x63, 0xA2}, asc), audio}));
  std::vector<Bytes> parts = {info, mkv({0x16, 0x54, 0xAE, 0x6B}, track)};
  // Block times in milliseconds, relative to their cluster's: 32 frames to a cluster.
  auto ms = [&](size_t unit) { return uint64_t(unit) * 1024 * 1000 / rate; };
  for (size_t first = 0; first < units.size(); first += 32) {
    std::vector<Bytes> cluster = {mkv({0xE7}, big_endian(ms(first), 4))};
    for (size_t i = first; i < std::min(units.size(), first + 32); ++i)
      cluster.push_back(
          mkv({0xA3}, concat({{0x81}, big_endian(ms(i) - ms(first), 2), {0x80}, units[i]})));
    parts.push_back(mkv({0x1F, 0x43, 0xB6, 0x75}, concat(cluster)));
  }
  return concat({header, mkv({0x18, 0x53, 0x80, 0x67}, concat(parts))});
}

// aacdec on the access units as a frame directory with the codec data, against FFmpeg's decode
// of the same units with the same codec data.
void expect_raw_matches_ffmpeg(const std::vector<Bytes> &units, const std::string &ascHex,
                               const Expectation &e, const std::string &what) {
  ASSERT_FALSE(units.empty()) << what;
  TempDir tmp;
  const std::string dir = tmp.path("frames");
  fs::create_directory(dir);
  for (size_t i = 0; i < units.size(); ++i)
    write_file(dir + "/" + std::to_string(i) + ".aac", units[i]);
  write_file(tmp.path("ref.mkv"), matroska(units, from_hex(ascHex)));
  expect_matches_ffmpeg(aacdec_wav({"--codec-data", ascHex, dir}), ffmpeg_pcm(tmp.path("ref.mkv")),
                        e, what + " (codec data " + ascHex + ")");
}

// --- The shared streams ----------------------------------------------------------------------

struct SharedCase {
  const char *path; // under the shared streams folder
  Expectation expect = {};
};

void PrintTo(const SharedCase &c, std::ostream *os) {
  *os << c.path;
}

class SharedHeAac : public ::testing::TestWithParam<SharedCase> {};

// ADTS streams signal SBR only in their frames; the frame directories (.raw1: the sync
// extension after an AAC-LC config, .raw2: object type 5 or 29 first) in their codec data.
// Parametric stereo makes the mono core stereo from the first frame: the output is stereo
// from sample 0, in one file.
TEST_P(SharedHeAac, DecodesAsFfmpegFromTheFirstSample) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const SharedCase &c = GetParam();
  const std::string path = stream_path(c.path);
  if (fs::is_directory(path))
    expect_raw_matches_ffmpeg(access_units(path), hex_text(path + "/asc.hex"), c.expect, c.path);
  else
    expect_matches_ffmpeg(aacdec_wav({path}), ffmpeg_pcm(path), c.expect, c.path);
}

const Expectation kMono = {kMinSnrDb, true};

INSTANTIATE_TEST_SUITE_P(
    Streams, SharedHeAac,
    ::testing::Values(
        SharedCase{"heaac/he1_22k05_stereo_24k.aac"}, SharedCase{"heaac/he1_32k_stereo_32k.aac"},
        SharedCase{"heaac/he1_44k1_mono_32k.aac", kMono},
        SharedCase{"heaac/he1_44k1_stereo_64k.aac"}, SharedCase{"heaac/he1_48k_stereo_48k.aac"},
        SharedCase{"heaac/he1_48k_stereo_clicks_64k.aac", {kMinSnrDbTransients}},
        SharedCase{"heaac/he2_32k_16k.aac"}, SharedCase{"heaac/he2_44k1_32k.aac"},
        SharedCase{"heaac/he2_48k_24k.aac"}, SharedCase{"heaac/he2_48k_speech_24k.aac"},
        SharedCase{"heaac/he1_44k1_mono_32k.raw2", kMono},
        SharedCase{"heaac/he1_44k1_stereo_64k.raw1"}, SharedCase{"heaac/he1_48k_stereo_48k.raw2"},
        SharedCase{"heaac/he2_44k1_32k.raw1"}, SharedCase{"heaac/he2_48k_24k.raw2"},
        SharedCase{"derived_adts_heaac_v1_implicit_11k025core_mono_fdk.adts", kMono},
        SharedCase{"derived_adts_heaac_v2_implicit_11k025core_fdk.adts"}),
    [](const auto &info) { return test_name(info.param.path); });

// A stream joined between SBR headers, as a radio stream or a cut from a broadcast is: its
// first frames carry SBR data without a header. The output has the full rate from the first
// frame, FFmpeg's length, and matches FFmpeg's decode of the same bytes.
TEST(JoinedHeAac, DecodesAtTheFullRateFromTheFirstFrame) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  // (Parametric stereo comes with the first header, so a joined v2 stream is mono until then,
  // and a format change makes it stereo.)
  const struct {
    const char *stream;
    Expectation expect;
  } cases[] = {{"heaac/he1_44k1_stereo_64k.aac", {}}, {"heaac/he1_44k1_mono_32k.aac", kMono}};
  for (const auto &c : cases) {
    const char *stream = c.stream;
    const std::vector<Bytes> frames = adts_frames(read_file(stream_path(stream)));
    ASSERT_GT(frames.size(), 20u);
    for (size_t first : {5, 7, 11}) {
      const std::string what = std::string(stream) + " from frame " + std::to_string(first);
      TempDir tmp;
      Bytes cut;
      for (size_t i = first; i < frames.size(); ++i)
        cut.insert(cut.end(), frames[i].begin(), frames[i].end());
      write_file(tmp.path("cut.aac"), cut);
      expect_matches_ffmpeg(aacdec_wav({tmp.path("cut.aac")}), ffmpeg_pcm(tmp.path("cut.aac")),
                            c.expect, what);
    }
  }
}

// An ADIF header tells the channels by its program config element alone: a mono HE-AAC v2
// stream under one still comes out stereo at the full rate, as its ADTS frames do.
TEST(AdifHeAac, DecodesAsTheAdtsStream) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  for (const char *stream : {"heaac/he2_44k1_32k.aac", "heaac/he1_44k1_stereo_64k.aac"}) {
    const std::string path = stream_path(stream);
    TempDir tmp;
    write_file(tmp.path("stream.adif"), as_adif(read_file(path)));
    expect_matches_ffmpeg(aacdec_wav({tmp.path("stream.adif")}), ffmpeg_pcm(path), {},
                          std::string(stream) + " as ADIF");
  }
}

// SBR over more than three channels is not decoded: the core comes out at its own rate, a
// frame of 1024 samples per channel for each frame. (aacdec warns where the AudioSpecificConfig
// or the frames' last element shows the SBR; in this stream the LFE element comes last, after
// the SBR of the other elements, which aacdec cannot see without parsing the whole frame.)
TEST(SharedHeAacSurround, DecodesTheCoreAtItsOwnRate) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const std::string path = stream_path("heaac/he1_48k_5.1_160k.aac");
  const std::vector<Bytes> frames = adts_frames(read_file(path));
  ASSERT_FALSE(frames.empty());
  const Decoded d = aacdec_wav({path});
  ASSERT_EQ(d.run.exitCode, 0) << d.run.err;
  EXPECT_FALSE(has_sanitizer_report(d.run.err)) << d.run.err;
  ASSERT_EQ(d.files.size(), 1u) << d.run.err;
  EXPECT_EQ(d.files[0].rate, sampling_rate(adts_sampling_index(frames[0])));
  EXPECT_EQ(d.files[0].channels, 6u);
  EXPECT_EQ(d.files[0].frames(), frames.size() * 1024);
}

// --- Streams heaac-enc makes ------------------------------------------------------------------

struct EncoderSetting {
  std::string name;
  std::string source; // lavfi source of the input WAV
  const char *objectType;
  const char *bitrate;
  Expectation expect;
};

// Tones with vibrato, partials above the crossover and a little noise; clicks for transients.
const std::string kMusicLeft =
    "0.2*sin(2*PI*(440+20*sin(2*PI*5*t))*t)+0.05*sin(2*PI*5500*t)+0.03*(random(0)-0.5)";
const std::string kMusicRight = "0.2*sin(2*PI*660*t)+0.04*sin(2*PI*7000*t)+0.03*(random(1)-0.5)";
const std::string kClicks =
    "if(lt(mod(t\\,0.25)\\,0.003)\\,0.6*(random(0)-0.5)\\,0)+0.1*sin(2*PI*300*t)";

// Named by the output rate: the core runs at half of it.
const EncoderSetting kV1Mono16 = {"v1_mono_16k", "aevalsrc=" + kMusicLeft + ":c=mono:s=16000:d=2",
                                  "5", "12000", kMono};
const EncoderSetting kV1Stereo32 = {"v1_stereo_32k",
                                    "aevalsrc=" + kMusicLeft + "|" + kMusicRight +
                                        ":c=stereo:s=32000:d=2",
                                    "5",
                                    "32000",
                                    {}};
const EncoderSetting kV1Clicks44 = {"v1_stereo_44k1_clicks",
                                    "aevalsrc=" + kClicks + "|0.7*(" + kClicks +
                                        "):c=stereo:s=44100:d=2",
                                    "5",
                                    "48000",
                                    {kMinSnrDbTransients}};
// Channel configuration 3: an SCE and a CPE.
const EncoderSetting kV1Three44 = {"v1_three_44k1",
                                   "aevalsrc=" + kMusicLeft + "|" + kMusicRight + "|" + kClicks +
                                       ":c=3.0:s=44100:d=2",
                                   "5",
                                   "64000",
                                   {kMinSnrDbTransients}};
const EncoderSetting kV2Stereo32 = {"v2_32k",
                                    "aevalsrc=" + kMusicLeft + "|" + kMusicRight +
                                        ":c=stereo:s=32000:d=2",
                                    "29",
                                    "16000",
                                    {}};

std::string encoder() {
  return access(HEAAC_ENC, X_OK) == 0 ? HEAAC_ENC : "";
}

std::string input_wav(const EncoderSetting &s) {
  return cached_fixture("heaac_" + s.name + ".wav", [&](const std::string &part) {
    return run({FFMPEG_EXE, "-v", "error", "-f", "lavfi", "-i", s.source, "-c:a", "pcm_s16le", "-f",
                "wav", part})
               .exitCode == 0;
  });
}

// The setting's ADTS stream (implicit signalling).
std::string encoded_adts(const EncoderSetting &s) {
  const std::string wav = input_wav(s);
  return cached_fixture("heaac_" + s.name + ".aac", [&](const std::string &part) {
    return !wav.empty() &&
           run({encoder(), "-t", s.objectType, "-r", s.bitrate, wav, part}).exitCode == 0;
  });
}

// A directory with the setting's access units in frames/ and the codec data of signalling mode
// `sigmode` in asc.hex.
std::string encoded_raw(const EncoderSetting &s, int sigmode) {
  const std::string wav = input_wav(s);
  const std::string name = "heaac_" + s.name + "_sigmode" + std::to_string(sigmode);
  return cached_fixture(name, [&](const std::string &part) {
    if (wav.empty()) return false;
    fs::create_directories(part + "/frames");
    const RunResult r =
        run({"env", "RAW=1", "SIGMODE=" + std::to_string(sigmode), "RAWDIR=" + part + "/frames",
             encoder(), "-t", s.objectType, "-r", s.bitrate, wav, "/dev/null"});
    const std::string asc = r.err.substr(0, r.err.find('\n'));
    write_file(part + "/asc.hex", Bytes(asc.begin(), asc.end()));
    return r.exitCode == 0 && !asc.empty();
  });
}

struct EncoderCase {
  const EncoderSetting *setting;
  int sigmode; // -1: ADTS
};

std::string encoder_case_name(const EncoderCase &c) {
  return c.setting->name + (c.sigmode < 0 ? "_adts" : "_raw_sigmode" + std::to_string(c.sigmode));
}

void PrintTo(const EncoderCase &c, std::ostream *os) {
  *os << encoder_case_name(c);
}

class EncodedHeAac : public ::testing::TestWithParam<EncoderCase> {};

// The raw access units of a setting are the same whatever the signalling; only the codec data
// differs (mode 0: AAC-LC, SBR found in the frames).
TEST_P(EncodedHeAac, DecodesAsFfmpegFromTheFirstSample) {
  if (encoder().empty()) GTEST_SKIP() << "no heaac-enc at " << HEAAC_ENC;
  const EncoderCase &c = GetParam();
  const std::string what = encoder_case_name(c);
  if (c.sigmode < 0) {
    const std::string adts = encoded_adts(*c.setting);
    ASSERT_FALSE(adts.empty()) << "heaac-enc could not encode " << what;
    expect_matches_ffmpeg(aacdec_wav({adts}), ffmpeg_pcm(adts), c.setting->expect, what);
  } else {
    const std::string dir = encoded_raw(*c.setting, c.sigmode);
    ASSERT_FALSE(dir.empty()) << "heaac-enc could not encode " << what;
    expect_raw_matches_ffmpeg(access_units(dir + "/frames"), hex_text(dir + "/asc.hex"),
                              c.setting->expect, what);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeaacEnc, EncodedHeAac,
    ::testing::Values(EncoderCase{&kV1Mono16, -1}, EncoderCase{&kV1Stereo32, -1},
                      EncoderCase{&kV1Clicks44, -1}, EncoderCase{&kV1Three44, -1},
                      EncoderCase{&kV2Stereo32, -1}, EncoderCase{&kV1Stereo32, 0},
                      EncoderCase{&kV1Stereo32, 1}, EncoderCase{&kV1Stereo32, 2},
                      EncoderCase{&kV2Stereo32, 0}, EncoderCase{&kV2Stereo32, 1},
                      EncoderCase{&kV2Stereo32, 2}),
    [](const auto &info) { return encoder_case_name(info.param); });

// --- Damaged input -------------------------------------------------------------------------

const int kDamageTimeoutSeconds = 60;

// Deterministic damage: the same bytes on every run.
uint32_t next_random(uint32_t &state, uint32_t bound) {
  state = state * 1664525u + 1013904223u;
  return (state >> 8) % bound;
}

struct Damage {
  std::string what;
  const char *stream; // a clean shared stream, or a damaged one as it is
  // Bit errors: `bits` in every `every`-th frame from frame 5 on, in the last `tailPercent`
  // of the frame's bytes (100: anywhere after the header; the SBR data end the frame).
  uint32_t every = 0, bits = 0, tailPercent = 100;
  // A cut: the stream ends `cutPercent` into frame 40 (0: no cut).
  uint32_t cutPercent = 0;
};

Damage bit_errors(const std::string &what, const char *stream, uint32_t every, uint32_t bits,
                  uint32_t tailPercent) {
  return {what, stream, every, bits, tailPercent, 0};
}

Damage cut(const std::string &what, const char *stream, uint32_t cutPercent) {
  return {what, stream, 0, 0, 100, cutPercent};
}

void PrintTo(const Damage &d, std::ostream *os) {
  *os << d.what;
}

const size_t kFirstDamagedFrame = 5, kCutFrame = 40;
const char *const kV1 = "heaac/he1_44k1_stereo_64k.aac", *const kV2 = "heaac/he2_48k_24k.aac";

class DamagedHeAac : public ::testing::TestWithParam<Damage> {};

// No crash, stall or sanitizer report; every whole frame comes out (a damaged one as
// concealment) as a frame's samples at the rate of its file, and the frames before the damage
// as in the clean decode.
TEST_P(DamagedHeAac, EveryFrameIsAccountedFor) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const Damage &c = GetParam();
  const std::string clean = stream_path(c.stream);
  std::vector<Bytes> frames = adts_frames(read_file(clean));
  ASSERT_GT(frames.size(), kCutFrame + 5);
  const uint32_t coreRate = sampling_rate(adts_sampling_index(frames[0]));
  uint32_t state = 2027;
  size_t firstDamaged = frames.size(), wholeFrames = frames.size();
  for (size_t i = kFirstDamagedFrame; c.every && i < frames.size(); i += c.every) {
    Bytes &f = frames[i];
    const uint32_t header = 7, tail = uint32_t(f.size() - header) * c.tailPercent / 100;
    for (uint32_t b = 0; b < c.bits; ++b)
      f[f.size() - 1 - next_random(state, tail)] ^= uint8_t(1 << next_random(state, 8));
    firstDamaged = std::min(firstDamaged, i);
  }
  if (c.cutPercent) {
    frames[kCutFrame].resize(frames[kCutFrame].size() * c.cutPercent / 100);
    frames.resize(kCutFrame + 1);
    firstDamaged = wholeFrames = kCutFrame;
  }
  TempDir tmp;
  write_file(tmp.path("damaged.aac"), concat(frames));
  const Decoded d = aacdec_wav({tmp.path("damaged.aac")}, kDamageTimeoutSeconds);
  EXPECT_FALSE(d.run.timedOut) << "no end within " << kDamageTimeoutSeconds << " s";
  EXPECT_EQ(d.run.signal, 0) << "killed by signal " << d.run.signal;
  EXPECT_FALSE(has_sanitizer_report(d.run.err)) << d.run.err;
  ASSERT_TRUE(d.run.exitCode == 0 || d.run.exitCode == 3) << d.run.exitCode << ": " << d.run.err;
  ASSERT_FALSE(d.files.empty());
  uint64_t coreFrames = 0; // samples per channel counted at the core's rate
  for (const Pcm &file : d.files) {
    EXPECT_EQ(uint64_t(file.frames()) * coreRate % file.rate, 0u) << file.rate << " Hz";
    coreFrames += uint64_t(file.frames()) * coreRate / file.rate;
  }
  EXPECT_EQ(coreFrames, uint64_t(wholeFrames) * 1024) << d.run.err;
  if (firstDamaged == frames.size()) return; // damaged as shared: no clean decode
  const Decoded reference = aacdec_wav({clean});
  ASSERT_FALSE(reference.files.empty());
  const Pcm &ours = d.files[0], &ref = reference.files[0];
  const size_t intact = (firstDamaged - 1) * 1024 * ref.rate / coreRate * ref.channels;
  ASSERT_GE(ours.samples.size(), intact);
  ASSERT_GE(ref.samples.size(), intact);
  EXPECT_TRUE(
      std::equal(ref.samples.begin(), ref.samples.begin() + long(intact), ours.samples.begin()))
      << "the frames before the damage differ from the clean decode";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedHeAac,
    ::testing::Values(Damage{"hostile_core", "bad_heaacv2_adts_24k_corrupt_core_faad_poc.aac"},
                      Damage{"hostile_ps", "bad_heaacv2_adts_24k_corrupt_ps_faad_poc.aac"},
                      bit_errors("v2_bits_every_3rd_frame", kV2, 3, 8, 100),
                      bit_errors("v2_bits_in_every_sbr_tail", kV2, 1, 4, 25),
                      bit_errors("v1_bits_every_3rd_frame", kV1, 3, 8, 100),
                      bit_errors("v1_bits_in_every_sbr_tail", kV1, 1, 4, 25),
                      cut("v2_cut_in_header", kV2, 1), cut("v2_cut_in_core", kV2, 40),
                      cut("v2_cut_in_sbr", kV2, 95), cut("v1_cut_in_sbr", kV1, 95)),
    [](const auto &info) { return info.param.what; });

// --- Memory, through the library -------------------------------------------------------------

struct MemoryCase {
  const char *what;
  std::function<std::string()> stream;
  uint32_t maxBytes;
  bool madeByEncoder = false; // heaac-enc makes the stream here
};

void PrintTo(const MemoryCase &c, std::ostream *os) {
  *os << c.what;
}

class InstanceMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(InstanceMemory, StaysWithinItsBound) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const MemoryCase &c = GetParam();
  if (c.madeByEncoder && encoder().empty()) GTEST_SKIP() << "no heaac-enc at " << HEAAC_ENC;
  const std::string path = c.stream();
  ASSERT_TRUE(file_exists(path)) << path;
  const HostRun r = decode_through_library(read_file(path));
  std::printf("[figures] %s: %llu bytes asked for, %zu PCM bytes at %u Hz, %u ch\n", c.what,
              static_cast<unsigned long long>(r.bytesAskedFor), r.pcm.size(), r.format.sampleRate,
              r.format.channels);
  EXPECT_GT(r.pcm.size(), 0u) << "nothing decoded";
  EXPECT_LE(r.bytesAskedFor, c.maxBytes);
}

// The instance and its staging block; the rest is the core's, sized by the stream's channels
// and, where SBR may come, its SBR state.
constexpr uint32_t kLibraryBytes = AACD_INSTANCE_SIZE + AACD_STAGING_CAPACITY;

INSTANTIATE_TEST_SUITE_P(
    Library, InstanceMemory,
    ::testing::Values(
        MemoryCase{"lc_mono_44k1", [] { return encoded(tone_stream(44100, 1, "64k", 1)); },
                   kLibraryBytes + 21 * 1024},
        MemoryCase{"lc_stereo_44k1", [] { return encoded(tone_stream(44100, 2, "128k", 1)); },
                   kLibraryBytes + 37 * 1024},
        MemoryCase{"lc_5_1_48k", [] { return encoded(tone_stream(48000, 6, "384k", 1)); },
                   kLibraryBytes + 53 * 1024},
        MemoryCase{"he1_mono", [] { return stream_path("heaac/he1_44k1_mono_32k.aac"); },
                   kLibraryBytes + 96 * 1024},
        MemoryCase{"he1_stereo", [] { return stream_path("heaac/he1_44k1_stereo_64k.aac"); },
                   kLibraryBytes + 73 * 1024},
        MemoryCase{"he2", [] { return stream_path("heaac/he2_48k_24k.aac"); },
                   kLibraryBytes + 96 * 1024},
        MemoryCase{"he1_three", [] { return encoded_adts(kV1Three44); }, kLibraryBytes + 89 * 1024,
                   true}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace
