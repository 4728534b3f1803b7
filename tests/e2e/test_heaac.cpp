// HE-AAC v1 through aacdec and the library: ADTS with implicit signalling, and raw access units
// with an AudioSpecificConfig that announces SBR hierarchically (object type 5) or backward-
// compatibly (object type 2 and the sync extension), against FFmpeg's decode of the same frames.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

struct HeAacCase {
  const char *stream; /* under heaac/: NAME.aac, or a folder of access units with asc.hex */
  uint32_t rate, channels;
};

void PrintTo(const HeAacCase &c, std::ostream *os) {
  *os << c.stream;
}

class HeAacThroughAacdec : public testing::TestWithParam<HeAacCase> {};

/* The access units of a folder, in order, and its AudioSpecificConfig. */
std::vector<Bytes> access_units(const std::string &dir, std::string *asc) {
  std::vector<Bytes> units;
  for (size_t i = 0; file_exists(dir + "/" + std::to_string(i) + ".aac"); ++i)
    units.push_back(read_file(dir + "/" + std::to_string(i) + ".aac"));
  const Bytes hex = read_file(dir + "/asc.hex");
  asc->assign(hex.begin(), hex.end());
  while (!asc->empty() && std::isspace(static_cast<unsigned char>(asc->back()))) asc->pop_back();
  return units;
}

/* An ADTS stream of raw access units with the core's rate index and channels: FFmpeg finds the
   SBR in the frames. */
Bytes as_adts(const std::vector<Bytes> &units, uint32_t samplingIndex, uint32_t channels) {
  Bytes out;
  for (const Bytes &unit : units) {
    const uint32_t length = uint32_t(unit.size()) + 7;
    const uint8_t header[7] = {0xFF,
                               0xF1,
                               uint8_t(1 << 6 | samplingIndex << 2 | channels >> 2),
                               uint8_t((channels & 3) << 6 | length >> 11),
                               uint8_t(length >> 3),
                               uint8_t((length & 7) << 5 | 0x1F),
                               0xFC};
    out.insert(out.end(), header, header + 7);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

TEST_P(HeAacThroughAacdec, MatchesFfmpeg) {
  const HeAacCase &c = GetParam();
  const std::string path = stream_path(std::string("heaac/") + c.stream);
  if (!file_exists(path) && !fs::is_directory(path)) GTEST_SKIP() << "no " << path;
  TempDir tmp;
  std::vector<std::string> args = {"--quiet"};
  std::string reference = path;
  if (fs::is_directory(path)) {
    std::string asc;
    const std::vector<Bytes> units = access_units(path, &asc);
    ASSERT_FALSE(units.empty());
    const fs::path frames = tmp.path("frames");
    fs::create_directory(frames);
    for (size_t i = 0; i < units.size(); ++i)
      write_file((frames / (std::to_string(i) + ".aac")).string(), units[i]);
    /* The core's rate index: object type 5 sends it first, after 5 bits; so does type 2. */
    const uint32_t index = uint32_t(std::stoul(asc.substr(0, 4), nullptr, 16)) >> 7 & 15;
    write_file(tmp.path("ref.adts"), as_adts(units, index, c.channels));
    reference = tmp.path("ref.adts");
    args.insert(args.end(), {"--codec-data", asc, frames.string()});
  } else {
    args.push_back(path);
  }
  const std::string wav = tmp.path("out.wav");
  args.push_back(wav);
  RunResult r = run_aacdec(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("HE-AAC"), std::string::npos) << r.err;
  WavInfo info;
  const Bytes file = read_file(wav);
  ASSERT_TRUE(parse_wav(file, info));
  EXPECT_EQ(info.rate, c.rate);
  ASSERT_EQ(info.channels, c.channels);
  std::vector<int16_t> ours = as_s16(info.data);
  std::vector<int16_t> theirs = ffmpeg_decode(reference);
  if (c.channels == 1) { /* FFmpeg gives two equal channels */
    for (size_t i = 0; i < theirs.size() / 2; ++i) theirs[i] = theirs[2 * i];
    theirs.resize(theirs.size() / 2);
  }
  ASSERT_EQ(ours.size(), theirs.size()) << "the same samples from the first one";
  double signal = 0, noise = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    signal += double(theirs[i]) * theirs[i];
    noise += (double(ours[i]) - theirs[i]) * (double(ours[i]) - theirs[i]);
  }
  const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
  std::printf("[ figures  ] %s: %zu samples, SNR %.1f dB\n", c.stream, ours.size(), snr);
  EXPECT_GE(snr, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, HeAacThroughAacdec,
                         testing::Values(HeAacCase{"he1_44k1_stereo_64k.aac", 44100, 2},
                                         HeAacCase{"he1_44k1_stereo_64k.raw1", 44100, 2},
                                         HeAacCase{"he1_44k1_mono_32k.raw2", 44100, 1},
                                         HeAacCase{"he1_48k_stereo_48k.raw2", 48000, 2}),
                         [](const testing::TestParamInfo<HeAacCase> &info) {
                           return test_name(info.param.stream);
                         });

} // namespace
