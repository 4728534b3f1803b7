// aacdec with the real library and core against FFmpeg's decoder, on third-party streams and
// on streams encoded here by FFmpeg's AAC encoder.
#include "e2e_support.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// The two decoders round differently: a few LSB, never more.
const int kMaxLsbDiff = 4;
const double kMinSnrDb = 60;
// Bands coded by perceptual noise substitution are filled with each decoder's own random
// noise; only the signal as a whole can be compared.
const double kMinSnrDbWithNoise = 55;
// FAAD2 holds back the first frame's output; the lengths may differ by that much and one
// partial frame at the end.
const size_t kMaxMissingFrames = 2 * 1024;

struct ReferenceCase {
  std::string path;
  uint32_t rate;
  uint32_t channels;
  bool noiseBands = false; // the encoder used noise substitution
};

void PrintTo(const ReferenceCase &c, std::ostream *os) {
  *os << c.path;
}

void expect_matches_ffmpeg(const ReferenceCase &c) {
  RunResult r = run_aacdec({c.path, "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(c.rate) + " Hz"), std::string::npos) << r.err;
  const std::vector<int16_t> ours = as_s16(r.out);
  const std::vector<int16_t> ref = ffmpeg_decode(c.path);
  ASSERT_FALSE(ref.empty());
  Comparison cmp = compare_pcm(ours, ref, c.channels);
  std::printf("[figures] %s: %zu/%zu frames overlap at lag %ld, max diff %d LSB, SNR %.1f dB\n",
              c.path.c_str(), cmp.overlapFrames, ref.size() / c.channels, cmp.lag, cmp.maxDiff,
              cmp.snrDb);
  if (c.noiseBands) {
    EXPECT_GE(cmp.snrDb, kMinSnrDbWithNoise);
  } else {
    EXPECT_LE(cmp.maxDiff, kMaxLsbDiff);
    EXPECT_GE(cmp.snrDb, kMinSnrDb);
  }
  EXPECT_GE(cmp.overlapFrames + kMaxMissingFrames, ref.size() / c.channels);
}

class SharedStreams : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(SharedStreams, MatchFfmpeg) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  expect_matches_ffmpeg(GetParam());
}

// LC streams both decoders read cleanly (the cut files lose only their last frame). The two
// Lavc58 streams carry noise-substituted bands.
INSTANTIATE_TEST_SUITE_P(
    Lc, SharedStreams,
    ::testing::Values(
        ReferenceCase{stream_path("adts_lc_44k1_mono_exoplayer.adts"), 44100, 1},
        ReferenceCase{stream_path("adts_lc_44k1_mono_speech_lena.aac"), 44100, 1, true},
        ReferenceCase{stream_path("adts_lc_48k_mono_sfx_wpt.adts"), 48000, 1, true},
        ReferenceCase{stream_path("adts_lc_48k_stereo_gpac_enst.aac"), 48000, 2},
        ReferenceCase{stream_path("adts_lc_48k_stereo_cbr_mp4parser.aac"), 48000, 2},
        ReferenceCase{stream_path("adts_lc_48k_stereo_mpeg2_mp4parser.aac"), 48000, 2},
        ReferenceCase{stream_path("adts_lc_44k1_stereo_mpeg2_faac128_silence.aac"), 44100, 2},
        ReferenceCase{stream_path("adts_lc_16k_mono_faac128_cut_midframe.aac"), 16000, 1},
        ReferenceCase{stream_path("adts_lc_44k1_stereo_mpeg2_faac1235_cut_midframe.aac"), 44100, 2},
        ReferenceCase{stream_path("id3v24_hls_priv_then_adts_lc_22k05_stereo.aac"), 22050, 2},
        ReferenceCase{stream_path("id3v24_109k_then_adts_lc_44k1_stereo.aac"), 44100, 2},
        ReferenceCase{stream_path("id3v24_at_start_and_midstream_adts_lc_44k1_mono.adts"), 44100,
                      1},
        ReferenceCase{stream_path("derived_adts_lc_16k_5.1_fdk.adts"), 16000, 6},
        ReferenceCase{stream_path("derived_adts_lc_96k_mono_fdk.adts"), 96000, 1}),
    [](const auto &info) {
      const std::string &path = info.param.path;
      return test_name(path.substr(path.find_last_of('/') + 1));
    });

class EncodedStreams : public ::testing::TestWithParam<const EncodedStream *> {};

TEST_P(EncodedStreams, MatchFfmpeg) {
  const EncodedStream &s = *GetParam();
  const std::string path = encoded(s);
  ASSERT_FALSE(path.empty()) << "FFmpeg could not encode " << s.name;
  expect_matches_ffmpeg({path, s.rate, s.channels});
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, EncodedStreams,
                         ::testing::Values(&kMono44, &kStereo48, &kStereo22, &kThree48, &kFour48,
                                           &kFive48, &kSurround48),
                         [](const auto &info) { return std::string(info.param->name); });

} // namespace
