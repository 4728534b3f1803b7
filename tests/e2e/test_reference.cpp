// aacdec with the real library and core against FFmpeg's decoder: streams encoded here by
// FFmpeg's AAC encoder at every sampling rate, in every container the library reads, and
// third-party streams.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>

using namespace e2e;

namespace {

// Both decoders compute in floating point and differ only in the rounding to 16 bits.
const int kMaxLsbDiff = 1;
// Bands coded by perceptual noise substitution are filled with each decoder's own random
// noise; only the signal as a whole can be compared.
const double kMinSnrDbWithNoise = 55;

void expect_exact_match(const Bytes &ours, const std::vector<int16_t> &ref, uint32_t channels,
                        const std::string &what) {
  ASSERT_FALSE(ref.empty()) << what << ": no reference";
  const ExactComparison c = compare_exact(as_s16(ours), ref, channels);
  std::printf("[figures] %s: %zu/%zu sample frames, max diff %d LSB\n", what.c_str(), c.oursFrames,
              c.refFrames, c.maxDiff);
  EXPECT_EQ(c.oursFrames, c.refFrames) << what;
  EXPECT_LE(c.maxDiff, kMaxLsbDiff) << what << ", first at sample frame " << c.worstFrame;
}

// --- Encoded streams in every container ------------------------------------------------------

std::vector<EncodedStream> stream_matrix() {
  std::vector<EncodedStream> streams;
  for (uint32_t rate :
       {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000})
    for (const char *bitrate : {"24k", "256k"}) streams.push_back(tone_stream(rate, 2, bitrate, 1));
  for (uint32_t rate : {8000, 22050, 44100, 96000})
    for (const char *bitrate : {"16k", "128k"}) streams.push_back(tone_stream(rate, 1, bitrate, 1));
  for (uint32_t rate : {16000, 32000, 48000, 96000})
    for (const char *bitrate : {"96k", "384k"}) streams.push_back(tone_stream(rate, 6, bitrate, 1));
  return streams;
}

enum class Container { Adts, Id3Adts, CrcAdts, RawFrames, RawStream, Adif };
const Container kContainers[] = {Container::Adts,      Container::Id3Adts,   Container::CrcAdts,
                                 Container::RawFrames, Container::RawStream, Container::Adif};

const char *container_name(Container c) {
  switch (c) {
  case Container::Adts:
    return "adts";
  case Container::Id3Adts:
    return "id3_adts";
  case Container::CrcAdts:
    return "crc_adts";
  case Container::RawFrames:
    return "raw_frames";
  case Container::RawStream:
    return "raw_stream";
  case Container::Adif:
    return "adif";
  }
  return "";
}

// Writes the ADTS stream's frames in `container` under `dir`; returns aacdec's arguments
// before the output.
std::vector<std::string> write_container(const std::string &adtsPath, Container container,
                                         const TempDir &dir) {
  const Bytes adts = read_file(adtsPath);
  const std::vector<Bytes> frames = adts_frames(adts);
  const std::string file = dir.path("input");
  switch (container) {
  case Container::Adts:
    return {adtsPath};
  case Container::Id3Adts:
    write_file(file, concat({id3_tag(3000), adts}));
    return {file};
  case Container::CrcAdts:
    write_file(file, with_crc(adts));
    return {file};
  case Container::Adif:
    write_file(file, as_adif(adts));
    return {file};
  case Container::RawStream: {
    Bytes joined;
    for (const Bytes &frame : frames) {
      const Bytes payload = adts_payload(frame);
      joined.insert(joined.end(), payload.begin(), payload.end());
    }
    write_file(file, joined);
    return {"--format", "raw", "--codec-data", codec_data_hex(frames.at(0)), file};
  }
  case Container::RawFrames: {
    std::filesystem::create_directory(file);
    for (size_t i = 0; i < frames.size(); ++i)
      write_file(file + "/" + std::to_string(i) + ".aac", adts_payload(frames[i]));
    return {"--codec-data", codec_data_hex(frames.at(0)), file};
  }
  }
  return {};
}

Bytes decode(std::vector<std::string> args, const std::string &output = "-") {
  args.push_back(output);
  RunResult r = run_aacdec(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
  return r.out;
}

struct ContainerCase {
  EncodedStream stream;
  Container container;
};

void PrintTo(const ContainerCase &c, std::ostream *os) {
  *os << c.stream.name << " " << container_name(c.container);
}

std::vector<ContainerCase> container_cases() {
  std::vector<ContainerCase> cases;
  for (const EncodedStream &s : stream_matrix())
    for (Container c : kContainers) cases.push_back({s, c});
  return cases;
}

// A test name from a case's stream and container.
template <typename Case>
std::string container_case_name(const ::testing::TestParamInfo<Case> &info) {
  return test_name(info.param.stream.name) + "_" + container_name(info.param.container);
}

// Neither FFmpeg nor FAAD2 checks crc_check, so the CRC written into the protected streams
// is checked against the CRC-16 check value of this polynomial and initial value.
TEST(CrcAdts, CrcOfTheCheckStringIsTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(adts_crc(reinterpret_cast<const uint8_t *>(check.data()), check.size()), 0xAEE7);
}

class EncodedStreams : public ::testing::TestWithParam<ContainerCase> {};

// The reference is FFmpeg's decode of the ADTS stream: it reads no ADIF and no raw frames
// without a container, and the other containers carry the same frames.
TEST_P(EncodedStreams, MatchFfmpegInLengthAndWithinOneLsb) {
  const ContainerCase &c = GetParam();
  const std::string adts = encoded(c.stream);
  ASSERT_FALSE(adts.empty()) << "FFmpeg could not encode " << c.stream.name;
  TempDir tmp;
  const std::vector<int16_t> ref = ffmpeg_decode(adts);
  const std::vector<std::string> args = write_container(adts, c.container, tmp);
  expect_exact_match(decode(args), ref, c.stream.channels,
                     c.stream.name + " " + container_name(c.container));
  if (c.container == Container::CrcAdts) {
    EXPECT_EQ(ffmpeg_decode(args.back()), ref) << "FFmpeg reads the CRC stream differently";
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, EncodedStreams, ::testing::ValuesIn(container_cases()),
                         container_case_name<ContainerCase>);

// Streams with FFmpeg's layouts for 3, 4 and 5 channels as well.
class LayoutStreams : public ::testing::TestWithParam<const EncodedStream *> {};

TEST_P(LayoutStreams, MatchFfmpegInLengthAndWithinOneLsb) {
  const std::string adts = encoded(*GetParam());
  ASSERT_FALSE(adts.empty());
  expect_exact_match(decode({adts}), ffmpeg_decode(adts), GetParam()->channels, adts);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, LayoutStreams,
                         ::testing::Values(&kMono44, &kStereo22, &kThree48, &kFour48, &kFive48,
                                           &kSurround48),
                         [](const auto &info) { return test_name(info.param->name); });

#ifdef E2E_VALGRIND_CHECK
// memcheck over aacdec decoding a mono, a stereo and a 5.1 stream in every container, and the
// streams of the other layouts: no error, no leak.
std::vector<ContainerCase> memcheck_cases() {
  std::vector<ContainerCase> cases;
  for (const EncodedStream &s : {tone_stream(44100, 1, "128k", 1), tone_stream(48000, 2, "256k", 1),
                                 tone_stream(48000, 6, "384k", 1)})
    for (Container c : kContainers) cases.push_back({s, c});
  for (const EncodedStream *s : {&kThree48, &kFour48, &kFive48})
    cases.push_back({*s, Container::Adts});
  return cases;
}

class Memcheck : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(Memcheck, DecodesWithoutErrorsOrLeaks) {
  const ContainerCase &c = GetParam();
  const std::string adts = encoded(c.stream);
  ASSERT_FALSE(adts.empty()) << "FFmpeg could not encode " << c.stream.name;
  TempDir tmp;
  std::vector<std::string> args = {E2E_VALGRIND_CHECK, "memcheck", AACDEC_EXE, "--quiet"};
  for (const std::string &arg : write_container(adts, c.container, tmp)) args.push_back(arg);
  args.push_back(tmp.path("out.wav"));
  const RunResult r = run(args, 600);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Aacdec, Memcheck, ::testing::ValuesIn(memcheck_cases()),
                         container_case_name<ContainerCase>);
#endif

// --- Host buffer sizes -------------------------------------------------------------------

struct ChunkCase {
  EncodedStream stream;
  Container container;
  std::vector<const char *> chunks;
};

void PrintTo(const ChunkCase &c, std::ostream *os) {
  *os << c.stream.name << " " << container_name(c.container);
}

class HostBuffers : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(HostBuffers, EveryChunkSizeGivesTheSameBytes) {
  const ChunkCase &c = GetParam();
  const std::string adts = encoded(c.stream);
  ASSERT_FALSE(adts.empty());
  TempDir tmp;
  std::vector<std::string> args = write_container(adts, c.container, tmp);
  const std::string input = args.back();
  args.pop_back();
  auto with_chunk = [&](const std::string &chunk) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--chunk", chunk, input});
    return decode(a);
  };
  const Bytes reference = with_chunk("4096");
  ASSERT_FALSE(reference.empty());
  for (const char *chunk : c.chunks) EXPECT_EQ(with_chunk(chunk), reference) << "chunk " << chunk;
}

// Single bytes on a short stream in every unframed container, the other sizes on longer ones.
std::vector<ChunkCase> chunk_cases() {
  const EncodedStream shortStream = tone_stream(44100, 2, "128k", 0.25);
  const EncodedStream surround = tone_stream(48000, 6, "384k", 1);
  const std::vector<const char *> all = {"1", "7", "1021", "100000000"};
  const std::vector<const char *> large = {"7", "1021", "100000000"};
  std::vector<ChunkCase> cases;
  for (Container c : {Container::Adts, Container::Id3Adts, Container::CrcAdts, Container::RawStream,
                      Container::Adif}) {
    cases.push_back({shortStream, c, all});
    cases.push_back({surround, c, large});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Chunks, HostBuffers, ::testing::ValuesIn(chunk_cases()),
                         container_case_name<ChunkCase>);

// --- Format changes -----------------------------------------------------------------------

class BackToBack : public ::testing::TestWithParam<StreamPair> {};

// aacdec finishes the WAV file at a change of rate and channel count and continues in a
// numbered one: each holds its part as FFmpeg decodes it alone.
TEST_P(BackToBack, EachPartMatchesFfmpeg) {
  const auto &[first, second] = GetParam();
  const std::string a = encoded(first), b = encoded(second);
  ASSERT_FALSE(a.empty() || b.empty());
  TempDir tmp;
  write_file(tmp.path("joined.aac"), concat({read_file(a), read_file(b)}));
  RunResult r = run_aacdec({tmp.path("joined.aac"), tmp.path("out.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("format changes 1"), std::string::npos) << r.err;
  const struct {
    const EncodedStream &stream;
    std::string wav;
  } parts[] = {{first, tmp.path("out.wav")}, {second, tmp.path("out-2.wav")}};
  for (const auto &part : parts) {
    WavInfo wav;
    ASSERT_TRUE(parse_wav(read_file(part.wav), wav)) << part.wav;
    EXPECT_EQ(wav.rate, part.stream.rate);
    EXPECT_EQ(wav.channels, part.stream.channels);
    expect_exact_match(wav.data, ffmpeg_decode(encoded(part.stream)), part.stream.channels,
                       part.stream.name + " in " + part.wav);
  }
  EXPECT_FALSE(file_exists(tmp.path("out-3.wav")));
}

INSTANTIATE_TEST_SUITE_P(Adts, BackToBack, ::testing::ValuesIn(format_change_pairs()),
                         [](const auto &info) { return test_name(info.param); });

// --- Third-party streams -------------------------------------------------------------------

struct SharedCase {
  std::string file;
  uint32_t rate;
  uint32_t channels;
  bool noiseBands = false; // the encoder used noise substitution
};

void PrintTo(const SharedCase &c, std::ostream *os) {
  *os << c.file;
}

class SharedStreams : public ::testing::TestWithParam<SharedCase> {};

// FFmpeg drops the first 1024 samples of a stream whose fill element names libfaac (its
// compensation for that encoder's delay), so ours then has one frame more at the start;
// after that both must cover the same frames.
TEST_P(SharedStreams, MatchFfmpeg) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const SharedCase &c = GetParam();
  const std::string path = stream_path(c.file);
  RunResult r = run_aacdec({path, "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(c.rate) + " Hz"), std::string::npos) << r.err;
  const std::vector<int16_t> ours = as_s16(r.out), ref = ffmpeg_decode(path);
  ASSERT_FALSE(ref.empty());
  const Bytes file = read_file(path);
  const std::string libfaac = "libfaac";
  const bool faacDelay =
      std::search(file.begin(), file.end(), libfaac.begin(), libfaac.end()) != file.end();
  const size_t extraFrames = faacDelay ? 1024 : 0;
  ASSERT_EQ(ours.size(), ref.size() + extraFrames * c.channels);
  const std::vector<int16_t> aligned(ours.begin() + long(extraFrames * c.channels), ours.end());
  const ExactComparison cmp = compare_exact(aligned, ref, c.channels);
  std::printf("[figures] %s: %zu+%zu/%zu sample frames, max diff %d LSB, SNR %.1f dB\n",
              c.file.c_str(), extraFrames, cmp.oursFrames, cmp.refFrames, cmp.maxDiff, cmp.snrDb);
  if (c.noiseBands)
    EXPECT_GE(cmp.snrDb, kMinSnrDbWithNoise);
  else
    EXPECT_LE(cmp.maxDiff, kMaxLsbDiff) << "first at sample frame " << cmp.worstFrame;
}

// LC streams both decoders read cleanly (the cut files lose only their last frame). The two
// Lavc58 streams carry noise-substituted bands.
INSTANTIATE_TEST_SUITE_P(
    Lc, SharedStreams,
    ::testing::Values(SharedCase{"adts_lc_44k1_mono_exoplayer.adts", 44100, 1},
                      SharedCase{"adts_lc_44k1_mono_speech_lena.aac", 44100, 1, true},
                      SharedCase{"adts_lc_48k_mono_sfx_wpt.adts", 48000, 1, true},
                      SharedCase{"adts_lc_48k_stereo_gpac_enst.aac", 48000, 2},
                      SharedCase{"adts_lc_48k_stereo_cbr_mp4parser.aac", 48000, 2},
                      SharedCase{"adts_lc_48k_stereo_mpeg2_mp4parser.aac", 48000, 2},
                      SharedCase{"adts_lc_44k1_stereo_mpeg2_faac128_silence.aac", 44100, 2},
                      SharedCase{"adts_lc_16k_mono_faac128_cut_midframe.aac", 16000, 1},
                      SharedCase{"adts_lc_44k1_stereo_mpeg2_faac1235_cut_midframe.aac", 44100, 2},
                      SharedCase{"id3v24_hls_priv_then_adts_lc_22k05_stereo.aac", 22050, 2},
                      SharedCase{"id3v24_109k_then_adts_lc_44k1_stereo.aac", 44100, 2},
                      SharedCase{"id3v24_at_start_and_midstream_adts_lc_44k1_mono.adts", 44100, 1},
                      SharedCase{"derived_adts_lc_16k_5.1_fdk.adts", 16000, 6},
                      SharedCase{"derived_adts_lc_96k_mono_fdk.adts", 96000, 1}),
    [](const auto &info) { return test_name(info.param.file); });

} // namespace

namespace {

// --- Coding tools --------------------------------------------------------------------------

// Streams that use one coding tool of FFmpeg's encoder each (checked when they were chosen: M/S
// on every band and per band, intensity bands, short blocks with all four window sequences).
// FFmpeg's encoder rarely uses TNS; the third-party streams above carry it in long, start,
// stop and short windows.
const EncodedStream kMidSide = {
    "tool_ms",
    "aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*5000*t)|0.25*sin(2*PI*440*t)+0.1*sin(2*PI*5100*t):"
    "c=stereo:s=44100:d=3",
    44100,
    2,
    "96k",
    {"-aac_pns", "0", "-aac_ms", "1", "-aac_is", "0"}};
const char *const kCorrelatedNoise =
    "anoisesrc=d=3:c=pink:r=44100:a=0.3:s=7,pan=stereo|c0=c0|c1=0.8*c0";
const EncodedStream kIntensity = {"tool_is", kCorrelatedNoise,
                                  44100,     2,
                                  "64k",     {"-aac_pns", "0", "-aac_ms", "0", "-aac_is", "1"}};
const EncodedStream kTns = {"tool_tns",
                            "aevalsrc=0.5*sin(2*PI*1000*t)*exp(-mod(t\\,0.02)*400):c=mono:"
                            "s=44100:d=2",
                            44100,
                            1,
                            "128k",
                            {"-aac_pns", "0", "-aac_tns", "1"}};
const EncodedStream kShortBlocks = {
    "tool_short",
    "aevalsrc=if(lt(mod(t\\,0.25)\\,0.004)\\,0.7*sin(2*PI*3000*t)\\,0.02*sin(2*PI*300*t))|"
    "0.5*sin(2*PI*200*t)*lt(mod(t\\,0.4)\\,0.01):c=stereo:s=48000:d=3",
    48000, 2, "128k"};
// M/S on every band (ms_mask_present 2) together with intensity bands.
const EncodedStream kMidSideIntensity = {
    "tool_ms_is", kCorrelatedNoise,
    44100,        2,
    "64k",        {"-aac_pns", "0", "-aac_ms", "1", "-aac_is", "1"}};
const EncodedStream kNoiseMono = {"tool_pns_mono", "anoisesrc=d=10:c=white:r=44100:a=0.2:s=1",
                                  44100,           1,
                                  "32k",           {"-aac_pns", "1"}};
const EncodedStream kNoiseStereo = {
    "tool_pns_stereo",
    "anoisesrc=d=10:c=pink:r=48000:a=0.3:s=1,pan=stereo|c0=c0|c1=0.5*c0",
    48000,
    2,
    "48k",
    {"-aac_pns", "1"}};

class ToolStreams : public ::testing::TestWithParam<const EncodedStream *> {};

TEST_P(ToolStreams, MatchFfmpegInLengthAndWithinOneLsb) {
  const std::string adts = encoded(*GetParam());
  ASSERT_FALSE(adts.empty());
  expect_exact_match(decode({adts}), ffmpeg_decode(adts), GetParam()->channels, adts);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, ToolStreams,
                         ::testing::Values(&kMidSide, &kIntensity, &kTns, &kShortBlocks),
                         [](const auto &info) { return test_name(info.param->name); });

std::vector<int16_t> channel_of(const std::vector<int16_t> &samples, uint32_t channel,
                                uint32_t channels) {
  std::vector<int16_t> out;
  for (size_t i = channel; i < samples.size(); i += channels) out.push_back(samples[i]);
  return out;
}

// Where M/S is on for every band, the sign of an intensity band is its codebook's alone: a
// per-band M/S mask inverts it, ms_mask_present 2 does not. FFmpeg inverts it there too, so
// only the left channel, which intensity stereo leaves alone, matches FFmpeg; the rule itself
// is tested on crafted frames with the core.
TEST(ToolStreams, MidSideOnEveryBandWithIntensityLeavesTheLeftChannelAsFfmpegDecodesIt) {
  const std::string adts = encoded(kMidSideIntensity);
  ASSERT_FALSE(adts.empty());
  const std::vector<int16_t> ours = as_s16(decode({adts})), ref = ffmpeg_decode(adts);
  ASSERT_EQ(ours.size(), ref.size());
  const ExactComparison left = compare_exact(channel_of(ours, 0, 2), channel_of(ref, 0, 2), 1);
  const ExactComparison right = compare_exact(channel_of(ours, 1, 2), channel_of(ref, 1, 2), 1);
  std::printf("[figures] %s: left max diff %d LSB; right SNR against FFmpeg %.1f dB\n",
              adts.c_str(), left.maxDiff, right.snrDb);
  EXPECT_LE(left.maxDiff, kMaxLsbDiff) << "first at sample frame " << left.worstFrame;
}

void fft(std::vector<std::complex<double>> &x) {
  const size_t n = x.size();
  if (n == 1) return;
  std::vector<std::complex<double>> even(n / 2), odd(n / 2);
  for (size_t i = 0; i < n / 2; ++i) even[i] = x[2 * i], odd[i] = x[2 * i + 1];
  fft(even);
  fft(odd);
  for (size_t k = 0; k < n / 2; ++k) {
    const std::complex<double> t = std::polar(1.0, -2 * M_PI * double(k) / double(n)) * odd[k];
    x[k] = even[k] + t;
    x[k + n / 2] = even[k] - t;
  }
}

// Energy of a channel in bands half an octave wide from 1 kHz up, by a Hann-windowed DFT of
// 2048-sample blocks summed over the stream.
std::vector<double> band_energies(const std::vector<int16_t> &samples, uint32_t channel,
                                  uint32_t channels, uint32_t rate) {
  const size_t n = 2048;
  std::vector<double> power(n / 2, 0.0);
  const std::vector<int16_t> x = channel_of(samples, channel, channels);
  std::vector<std::complex<double>> block(n);
  for (size_t start = 0; start + n <= x.size(); start += n / 2) {
    for (size_t i = 0; i < n; ++i)
      block[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    fft(block);
    for (size_t k = 0; k < n / 2; ++k) power[k] += std::norm(block[k]);
  }
  std::vector<double> bands;
  for (double low = 1000; low * 1.41 < rate / 2.0 * 0.95; low *= 1.41) {
    double energy = 0;
    for (size_t k = size_t(low * n / rate); k < size_t(low * 1.41 * n / rate); ++k)
      energy += power[k];
    bands.push_back(energy);
  }
  return bands;
}

class NoiseStreams : public ::testing::TestWithParam<const EncodedStream *> {};

// Noise bands are filled with each decoder's own random values: the energy per band must agree.
TEST_P(NoiseStreams, EnergyPerBandWithinOneDecibelOfFfmpeg) {
  const EncodedStream &s = *GetParam();
  const std::string adts = encoded(s);
  ASSERT_FALSE(adts.empty());
  const std::vector<int16_t> ours = as_s16(decode({adts})), ref = ffmpeg_decode(adts);
  ASSERT_EQ(ours.size(), ref.size());
  const ExactComparison c = compare_exact(ours, ref, s.channels);
  EXPECT_GT(c.maxDiff, kMaxLsbDiff) << "the stream has noise bands, filled differently";
  for (uint32_t ch = 0; ch < s.channels; ++ch) {
    const std::vector<double> a = band_energies(ours, ch, s.channels, s.rate);
    const std::vector<double> b = band_energies(ref, ch, s.channels, s.rate);
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const double db = 10 * std::log10(a[i] / b[i]);
      worst = std::max(worst, std::fabs(db));
      EXPECT_LE(std::fabs(db), 1.0) << "channel " << ch << " band " << i;
    }
    std::printf("[figures] %s channel %u: %zu bands, worst %.2f dB\n", s.name.c_str(), ch, a.size(),
                worst);
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, NoiseStreams, ::testing::Values(&kNoiseMono, &kNoiseStereo),
                         [](const auto &info) { return test_name(info.param->name); });

std::vector<float> ffmpeg_decode_float(const std::string &path) {
  const RunResult r = run({FFMPEG_EXE, "-v", "error", "-i", path, "-f", "f32le", "-"});
  std::vector<float> samples(r.out.size() / 4);
  std::memcpy(samples.data(), r.out.data(), samples.size() * 4);
  return samples;
}

class DeepStreams : public ::testing::TestWithParam<const EncodedStream *> {};

TEST_P(DeepStreams, TwentyFourBitsWithin110DbOfFfmpegsFloatDecode) {
  const std::string adts = encoded(*GetParam());
  ASSERT_FALSE(adts.empty());
  const Bytes ours = decode({"--depth", "24", adts});
  const std::vector<float> ref = ffmpeg_decode_float(adts);
  ASSERT_EQ(ours.size() / 3, ref.size());
  double signal = 0, noise = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int32_t word = int32_t(uint32_t(ours[3 * i]) << 8 | uint32_t(ours[3 * i + 1]) << 16 |
                                 uint32_t(ours[3 * i + 2]) << 24) >>
                         8;
    const double error = word / 8388608.0 - ref[i];
    signal += double(ref[i]) * ref[i];
    noise += error * error;
  }
  const double snr = 10 * std::log10(signal / noise);
  std::printf("[figures] %s at 24 bits: SNR %.1f dB against FFmpeg's float decode\n", adts.c_str(),
              snr);
  EXPECT_GE(snr, 110.0);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, DeepStreams,
                         ::testing::Values(&kMidSide, &kShortBlocks, &kSurround48, &kMono44),
                         [](const auto &info) { return test_name(info.param->name); });

} // namespace
