// The core decoding real streams, compared with FFmpeg's decode.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "core_harness.h"
#include "dsp_versions.h"
#include "frame_writer.h"
#include "staged_decoder.h"

using namespace core_test;

namespace {

std::string stream_path(const std::string &name) {
  return streams_dir() + "/" + name;
}

// Expands to two statements, so it cannot stand as the sole body of an if or a loop. The variable
// is declared in the caller's scope and used after it. An absent stream is recognised by read_file
// giving no bytes, and GTEST_SKIP then returns from the enclosing function, which must therefore
// return void; inside a loop it ends the whole test, not just the round.
#define LOAD_OR_SKIP(var, name)                                                                    \
  Bytes var = read_file(stream_path(name));                                                        \
  if (var.empty()) GTEST_SKIP() << "stream not available: " << name

struct FfmpegCase {
  const char *file;
  uint32_t sampleRate;
  uint32_t channels;
  // Entry n is the FFmpeg channel that holds what the core delivers as channel n. The core gives
  // 5.1 as centre, left, right, the two surrounds, LFE, while FFmpeg gives left, right, centre,
  // LFE, surrounds. So {2, 0, 1, 4, 5, 3} pairs the core's channel 0 with FFmpeg's 2 and its last
  // one with FFmpeg's 3.
  std::vector<int> ffmpegOrder; /* FFmpeg's channel index of each delivered channel */
  int maxAbsDiff;               /* rounding only; larger where PNS noise differs */
  double minSnrDb;
};

// GoogleTest finds this by argument-dependent lookup when it prints a test's parameter, so it has
// to stay in the namespace of FfmpegCase. Without it the parameter would be shown as a dump of the
// struct's bytes.
void PrintTo(const FfmpegCase &c, std::ostream *os) {
  *os << c.file;
}

class DecodesLikeFfmpeg : public testing::TestWithParam<FfmpegCase> {};

/* A test name from the stream's file name. */
template <typename Case> std::string file_name(const testing::TestParamInfo<Case> &info) {
  // GoogleTest takes only letters, digits and underscores in a parameter's name, and the names
  // within a suite must differ. For example heaac/he2_48k_24k.aac becomes heaac_he2_48k_24k_aac;
  // two streams whose names differ only in punctuation would collide here.
  std::string name = info.param.file;
  for (char &ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

TEST_P(DecodesLikeFfmpeg, AdtsStream) {
  const FfmpegCase &c = GetParam();
  LOAD_OR_SKIP(file, c.file);
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  std::vector<AdtsFrame> frames = adts_frames(file);
  Decoded decoded = core.decode_adts_file(file);
  // Asserted rather than expected, because the loop below indexes results, bitsUsed and
  // frameSamples by the frame count taken from the headers.
  ASSERT_EQ(decoded.results.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(decoded.results[i], 0) << "frame " << i;
    // Behind an ADTS header the core reports the whole payload as used, in bits, wherever the last
    // element ended: a payload of 300 bytes must give 2400.
    EXPECT_EQ(decoded.bitsUsed[i], uint32_t(frames[i].payloadBytes) * 8) << "frame " << i;
    EXPECT_EQ(decoded.frameSamples[i], 1024u) << "frame " << i;
  }
  EXPECT_EQ(decoded.sampleRate, c.sampleRate);
  EXPECT_EQ(decoded.channels, c.channels);

  std::vector<int16_t> ffmpeg = ffmpeg_decode(stream_path(c.file));
  Comparison cmp = compare_with_ffmpeg(decoded, ffmpeg, c.ffmpegOrder);
  std::printf("[ figures  ] %s: %zu samples, FFmpeg %zu, max |diff| %d LSB, SNR %.1f dB\n", c.file,
              decoded.words.size(), ffmpeg.size(), cmp.maxAbsDiff, cmp.snrDb);
  EXPECT_EQ(decoded.words.size(), ffmpeg.size()) << "the same samples from the first one";
  // The tolerances below mean little if the comparison covered only part of the stream, so the
  // number of compared words has to equal all the words decoded.
  EXPECT_EQ(cmp.compared, decoded.words.size());

  /* The first frame, against silence before it. */
  Decoded first = decoded;
  // Keeps only the first frame's interleaved words, 2048 for stereo and 6144 for 5.1. The frame
  // has no predecessor to overlap with, so an error at start-up shows here by itself instead of
  // being averaged into the signal-to-noise ratio of the whole stream.
  first.words.resize(1024 * c.channels);
  Comparison firstCmp = compare_with_ffmpeg(first, ffmpeg, c.ffmpegOrder);
  int32_t loudest = 0;
  for (int32_t word : first.words) loudest = std::max(loudest, std::abs(word));
  std::printf("[ figures  ] %s frame 0: peak %d, max |diff| %d LSB, SNR %.1f dB\n", c.file, loudest,
              firstCmp.maxAbsDiff, firstCmp.snrDb);
  EXPECT_LE(firstCmp.maxAbsDiff, c.maxAbsDiff);
  EXPECT_LE(cmp.maxAbsDiff, c.maxAbsDiff);
  EXPECT_GE(cmp.snrDb, c.minSnrDb);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodesLikeFfmpeg,
    testing::Values(FfmpegCase{"adts_lc_48k_stereo_gpac_enst.aac", 48000, 2, {0, 1}, 2, 80},
                    FfmpegCase{"adts_lc_48k_stereo_cbr_mp4parser.aac", 48000, 2, {0, 1}, 2, 80},
                    FfmpegCase{"adts_lc_44k1_mono_speech_lena.aac", 44100, 1, {0}, 128, 55},
                    FfmpegCase{
                        "derived_adts_lc_16k_5.1_fdk.adts", 16000, 6, {2, 0, 1, 4, 5, 3}, 2, 80},
                    FfmpegCase{"derived_adts_lc_96k_mono_fdk.adts", 96000, 1, {0}, 2, 80}),
    file_name<FfmpegCase>);

// Gives all seven frames, 0.aac to 6.aac, or none: one unreadable file empties the result, so
// callers need to check only for an empty vector and may index any frame from 0 to 6 after that.
std::vector<Bytes> raw_frames() {
  std::vector<Bytes> frames;
  for (int i = 0; i < 7; ++i) {
    Bytes frame =
        read_file(stream_path("raw_lc_44k1_mono_asc1208_frames/" + std::to_string(i) + ".aac"));
    if (frame.empty()) return {};
    frames.push_back(frame);
  }
  return frames;
}

TEST(CoreRaw, FramesOfAsc1208DecodeLikeFfmpeg) {
  std::vector<Bytes> frames = raw_frames();
  if (frames.empty()) GTEST_SKIP() << "raw frames not available";
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  Decoded decoded;
  for (const Bytes &frame : frames) {
    // The arguments 4 and 1 are the sampling index and the channel configuration. Raw frames have
    // no header to carry them, so each call passes them; index 4 is the 44100 Hz expected below.
    ASSERT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 4, 1, &decoded), 0);
    EXPECT_EQ(decoded.bitsUsed.back(), frame.size() * 8);
  }
  EXPECT_EQ(decoded.sampleRate, 44100u);
  EXPECT_EQ(decoded.channels, 1u);
  EXPECT_EQ(decoded.words.size(), 7u * 1024);

  // mkstemp replaces the X characters in place, so path has to be a writable array and not a
  // pointer to a literal. Afterwards it holds the real name, which the decode and the unlink both
  // use.
  char path[] = "/tmp/core_raw_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // FFmpeg needs headers to find the frames and learn their rate and channels, so the same
  // payloads are wrapped in ADTS for it. The core itself was given them bare.
  Bytes adts = wrap_in_adts(frames, 4, 1);
  ASSERT_EQ(write(fd, adts.data(), adts.size()), ssize_t(adts.size()));
  close(fd);
  std::vector<int16_t> ffmpeg = ffmpeg_decode(path);
  // Removed only now, since ffmpeg_decode reads the file by its path.
  unlink(path);
  Comparison cmp = compare_with_ffmpeg(decoded, ffmpeg, {0});
  std::printf("[ figures  ] raw ASC 12 08: %zu samples, FFmpeg %zu, max |diff| %d LSB, "
              "SNR %.1f dB\n",
              decoded.words.size(), ffmpeg.size(), cmp.maxAbsDiff, cmp.snrDb);
  EXPECT_EQ(ffmpeg.size(), decoded.words.size());
  EXPECT_EQ(cmp.compared, decoded.words.size());
  EXPECT_LE(cmp.maxAbsDiff, 2);
}

TEST(CoreRaw, ConsumedBytesFollowTheFrameWhenMoreIsStaged) {
  std::vector<Bytes> frames = raw_frames();
  if (frames.empty()) GTEST_SKIP() << "raw frames not available";
  Bytes staged;
  for (const Bytes &frame : frames) staged.insert(staged.end(), frame.begin(), frame.end());
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  size_t offset = 0;
  for (const Bytes &frame : frames) {
    // The length given is all that is left, not this frame's, so the core has to find the end of
    // the frame from the bitstream alone. The next offset is right only if the bits reported are
    // exactly this frame's, and an error in one frame would put the following calls in the middle
    // of another.
    ASSERT_EQ(core.decode_raw(&staged[offset], uint32_t(staged.size() - offset), 4, 1, nullptr), 0);
    ASSERT_EQ(core.info.bitsUsed, frame.size() * 8);
    offset += frame.size();
  }
}

struct AdifCase {
  const char *file;
  int samplingIndex;
  std::vector<int> front; /* 1: channel pair, 0: single channel; tags count from 0 by kind */
  std::vector<int> back;
  int lfe;
  uint32_t channels;
};

// Writes one list of a program config. Tags are numbered separately for single channels and pairs,
// and the counters belong to the caller, so the back list goes on where the front one stopped.
// With front {0, 1} and back {1}, the front gets single channel 0 and pair 0, and the back gets
// pair 1.
void fill_list(EleList *list, const std::vector<int> &pairs, int *sceTag, int *cpeTag) {
  list->count = int32_t(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    list->flags[i] = pairs[i];
    list->tags[i] = pairs[i] ? (*cpeTag)++ : (*sceTag)++;
  }
}

void PrintTo(const AdifCase &c, std::ostream *os) {
  *os << c.file;
}

class CoreAdif : public testing::TestWithParam<AdifCase> {};

TEST_P(CoreAdif, ProgramConfigSetUpDecodesLikeTheAdtsHeader) {
  const AdifCase &c = GetParam();
  LOAD_OR_SKIP(file, c.file);
  CoreInstance adts;
  ASSERT_EQ(adts.start_for(file), 0);
  std::vector<AdtsFrame> frames = adts_frames(file);
  // The limit bounds both decodes. The words are compared as whole vectors at the end, so the loop
  // over the second instance must run over exactly the frames given to the first.
  size_t count = std::min<size_t>(frames.size(), 40);
  Decoded expected = adts.decode_adts_file(file, count);

  // The header set up below points to this object instead of holding a copy, so it has to outlive
  // the decode calls. It is declared ahead of the instance that uses it and is therefore destroyed
  // after it.
  ProgConfig pce{};
  pce.objectType = 1;
  pce.samplingFrequencyIndex = c.samplingIndex;
  int sceTag = 0, cpeTag = 0;
  fill_list(&pce.front, c.front, &sceTag, &cpeTag);
  fill_list(&pce.back, c.back, &sceTag, &cpeTag);
  pce.lfe.count = c.lfe;
  /* As the library sets up an ADIF stream: the program config known when the memory is asked
     for, no rate or channel configuration besides it. */
  CoreInstance adif;
  adif.header.samplingIndex = -1;
  adif.header.channelConfig = -1;
  adif.header.numProgConfigs = 1;
  adif.header.progConfigs = &pce;
  ASSERT_EQ(adif.start_for_header(), 0);
  /* The same channels at the same rate take the same blocks, SBR's among them. */
  ASSERT_EQ(adif.config.numMemRequests, adts.config.numMemRequests);
  // The counts were asserted equal just above, so the index is valid in both request arrays.
  for (uint32_t i = 0; i < adts.config.numMemRequests; ++i)
    EXPECT_EQ(adif.config.memRequests[i].size, adts.config.memRequests[i].size) << "block " << i;
  Decoded decoded;
  for (size_t i = 0; i < count; ++i) {
    int result =
        aacd_decode_frame(&adif.config, &adif.info, adif.output.data(),
                          &file[frames[i].payloadOffset], uint32_t(frames[i].payloadBytes));
    ASSERT_EQ(result, 0) << "frame " << i;
    // Only an upper bound, where the test with ADTS headers expects the exact payload length: here
    // it is enough that the core claims no more than it was given.
    ASSERT_LE(adif.info.bitsUsed, uint32_t(frames[i].payloadBytes) * 8);
    // Only the first frameSamples * channels words of the output belong to this frame. The
    // channels are interleaved, so a stereo frame of 1024 samples takes 2048 words, and anything
    // behind them must not enter the comparison.
    decoded.words.insert(decoded.words.end(), adif.output.begin(),
                         adif.output.begin() + adif.info.frameSamples * adif.info.channels);
  }
  EXPECT_EQ(adif.info.sampleRate, adts.info.sampleRate);
  EXPECT_EQ(adif.info.channels, c.channels);
  EXPECT_FALSE(decoded.words.empty());
  // Exact equality with no tolerance: both instances run the same core on the same payloads, so
  // the way the layout was described must not change a single word.
  EXPECT_EQ(decoded.words, expected.words);
}

/* The 5.1 stream's rate is SBR's, as is the HE-AAC v2 one's, whose one channel comes out as
   two. */
INSTANTIATE_TEST_SUITE_P(
    Layouts, CoreAdif,
    testing::Values(AdifCase{"adts_lc_48k_stereo_gpac_enst.aac", 3, {1}, {}, 0, 2},
                    AdifCase{"adts_lc_44k1_mono_speech_lena.aac", 4, {0}, {}, 0, 1},
                    AdifCase{"derived_adts_lc_16k_5.1_fdk.adts", 8, {0, 1}, {1}, 1, 6},
                    AdifCase{
                        "derived_adts_heaac_v2_implicit_11k025core_fdk.adts", 10, {0}, {}, 0, 2}),
    file_name<AdifCase>);

TEST(CoreLifecycle, ResetDecodesIdentically) {
  LOAD_OR_SKIP(file, "adts_lc_44k1_mono_speech_lena.aac");
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  Decoded first = core.decode_adts_file(file, 60);
  // The second pass starts again at frame 0 with the same instance. Overlap or other history left
  // from frame 59 would alter its first words, and a frame swallowed by the reset would leave
  // fewer than 60 * 1024 = 61440 of them.
  ASSERT_EQ(core.reset(), 0);
  Decoded second = core.decode_adts_file(file, 60);
  EXPECT_EQ(second.words.size(), 60u * 1024) << "no frame lost after the reset";
  EXPECT_EQ(first.words, second.words);
}

TEST(CoreLifecycle, BlocksOfAnyAlignmentDecodeAlike) {
  LOAD_OR_SKIP(file, "derived_adts_heaac_v2_implicit_11k025core_fdk.adts");
  CoreInstance aligned;
  ASSERT_EQ(aligned.start(), 0);
  Decoded expected = aligned.decode_adts_file(file);
  // As byte offsets, 4 keeps alignment for 32-bit values but not for 64-bit ones, 8 keeps it for
  // 64-bit values but not for 16-byte vectors, and 1 and 15 break both. The HE-AAC v2 stream is
  // used so that SBR and parametric stereo work in the displaced memory too.
  for (uint32_t misalign : {1u, 4u, 8u, 15u}) {
    CoreInstance core;
    ASSERT_EQ(core.start(16, 0, misalign), 0);
    Decoded decoded = core.decode_adts_file(file);
    EXPECT_EQ(decoded.results, expected.results) << misalign;
    EXPECT_EQ(decoded.words, expected.words) << misalign;
    EXPECT_FALSE(decoded.words.empty());
  }
}

TEST(CoreLifecycle, InterleavedInstancesDecodeAsAloneOnes) {
  LOAD_OR_SKIP(stereo, "adts_lc_48k_stereo_gpac_enst.aac");
  LOAD_OR_SKIP(surround, "derived_adts_lc_16k_5.1_fdk.adts");
  CoreInstance alone;
  ASSERT_EQ(alone.start(), 0);
  Decoded stereoAlone = alone.decode_adts_file(stereo, 10);
  // Starting the same instance again gives the second stream a fresh decoder, so its reference
  // words do not depend on the stereo stream before it.
  ASSERT_EQ(alone.start(), 0);
  Decoded surroundAlone = alone.decode_adts_file(surround, 10);

  CoreInstance a, b;
  ASSERT_EQ(a.start(), 0);
  ASSERT_EQ(b.start(), 0);
  Decoded stereoMixed, surroundMixed;
  std::vector<AdtsFrame> stereoFrames = adts_frames(stereo), surroundFrames = adts_frames(surround);
  // One frame of each stream in turn, so anything the two instances shared, such as a static work
  // buffer that keeps values from one frame to the next, would be overwritten by the other stream
  // and show up as a difference from the references.
  for (size_t i = 0; i < 10; ++i) {
    a.decode_adts(stereo, stereoFrames[i], &stereoMixed);
    b.decode_adts(surround, surroundFrames[i], &surroundMixed);
  }
  EXPECT_EQ(stereoMixed.words, stereoAlone.words);
  EXPECT_EQ(surroundMixed.words, surroundAlone.words);
}

TEST(CoreLifecycle, ChangeOfRateOrChannelsSetsTheDecoderUpAgain) {
  LOAD_OR_SKIP(stereo, "adts_lc_48k_stereo_gpac_enst.aac");
  LOAD_OR_SKIP(mono, "adts_lc_44k1_mono_speech_lena.aac");
  CoreInstance fresh;
  ASSERT_EQ(fresh.start(), 0);
  Decoded monoAlone = fresh.decode_adts_file(mono, 20);

  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  // The same instance goes back and forth between the two formats, so from the second round on
  // both changes, mono to stereo and stereo to mono, are exercised. The mono words must equal
  // those of an instance that never saw stereo, which shows that nothing of the previous format is
  // carried over.
  for (int round = 0; round < 5; ++round) {
    Decoded first = core.decode_adts_file(stereo, 20);
    EXPECT_EQ(first.words.size(), 20u * 1024 * 2) << "no frame lost at the new set-up";
    EXPECT_EQ(first.sampleRate, 48000u);
    EXPECT_EQ(first.channels, 2u);
    Decoded second = core.decode_adts_file(mono, 20);
    EXPECT_EQ(second.sampleRate, 44100u);
    EXPECT_EQ(second.channels, 1u);
    EXPECT_EQ(second.words, monoAlone.words);
  }
}

TEST(CoreOutput, WordsAtHigherPcmBitsAreThe16BitSamplesShifted) {
  LOAD_OR_SKIP(file, "adts_lc_48k_stereo_gpac_enst.aac");
  struct Depth {
    uint8_t bits;
    int shift;
  };
  CoreInstance reference;
  ASSERT_EQ(reference.start(16), 0);
  Decoded words16 = reference.decode_adts_file(file, 30);
  for (Depth depth : {Depth{24, 8}, Depth{32, 16}}) {
    CoreInstance core;
    ASSERT_EQ(core.start(depth.bits), 0);
    Decoded words = core.decode_adts_file(file, 30);
    ASSERT_EQ(words.words.size(), words16.words.size());
    int64_t worst = 0;
    bool wider = false;
    for (size_t i = 0; i < words.words.size(); ++i) {
      // A multiplication instead of a shift, because the samples can be negative. At 24 bits the
      // factor is 256, so a 16-bit sample of -3 is expected near -768; 64-bit arithmetic leaves
      // room for the difference at 32 bits.
      int64_t scaled = int64_t(words16.words[i]) * (int64_t(1) << depth.shift);
      worst = std::max(worst, std::llabs(words.words[i] - scaled));
      // Set once any word has a bit below the 16-bit sample's place: the low 8 bits at 24-bit
      // output, the low 16 at 32-bit output. Without this check, plain 16-bit samples moved up
      // would pass the tolerance with a difference of nought.
      wider |= (words.words[i] & ((1 << depth.shift) - 1)) != 0;
    }
    // One step of the 16-bit scale, 256 at 24 bits and 65536 at 32, which covers the rounding the
    // 16-bit output went through and the deeper one did not.
    EXPECT_LE(worst, int64_t(1) << depth.shift) << int(depth.bits) << " bits";
    EXPECT_TRUE(wider) << int(depth.bits) << " bits carry more than 16 bits";
  }
  for (size_t i = 0; i < words16.words.size(); ++i) {
    // The output words are 32 bits wide even for 16-bit samples. A sample of -1 has to arrive as
    // -1: a word of 65535 would turn into -1 in the cast and fail.
    ASSERT_EQ(words16.words[i], int16_t(words16.words[i])) << "sign-extended 16-bit word";
  }
}

TEST(CoreOutput, RefusedPcmBits) {
  for (uint8_t bits : {0, 8, 20, 64}) {
    CoreInstance core;
    EXPECT_EQ(core.start(bits), AACD_ERROR_NOT_SUPPORTED_PCM_BITS) << int(bits);
  }
}

/* HE-AAC streams with implicit signalling: SBR at twice the core's rate, 2048 samples a
   frame from the first one, against FFmpeg's decode. Mono stays mono, against FFmpeg's first
   of its two equal channels; a mono core with parametric stereo (v2) gives two channels from
   the first frame. SBR output is not bit-exact between decoders: FFmpeg and FAAD2 agree to
   46.5 dB on the clicks stream and to 72 dB on the others. */
struct HeAacCase {
  const char *file;
  uint32_t sampleRate;
  uint32_t channels;
  double minSnrDb;
};

void PrintTo(const HeAacCase &c, std::ostream *os) {
  *os << c.file;
}

class HeAacDecodesLikeFfmpeg : public testing::TestWithParam<HeAacCase> {};

TEST_P(HeAacDecodesLikeFfmpeg, AdtsStream) {
  const HeAacCase &c = GetParam();
  LOAD_OR_SKIP(file, c.file);
  CoreInstance core;
  ASSERT_EQ(core.start_for(file), 0);
  Decoded decoded = core.decode_adts_file(file);
  ASSERT_FALSE(decoded.results.empty());
  for (size_t i = 0; i < decoded.results.size(); ++i) {
    ASSERT_EQ(decoded.results[i], 0) << "frame " << i;
    ASSERT_EQ(decoded.frameSamples[i], 2048u) << "frame " << i;
  }
  EXPECT_EQ(decoded.sampleRate, c.sampleRate);
  ASSERT_EQ(decoded.channels, c.channels);

  std::vector<int16_t> ffmpeg = ffmpeg_decode(stream_path(c.file));
  if (c.channels == 1) {
    // Keeps the first of each pair of equal samples, in place: a, a, b, b becomes a, b. The read
    // index 2 * i is never behind the write index i, so no sample is overwritten before it has
    // been read.
    for (size_t i = 0; i < ffmpeg.size() / 2; ++i) ffmpeg[i] = ffmpeg[2 * i];
    ffmpeg.resize(ffmpeg.size() / 2);
  }
  std::vector<int> order(c.channels);
  for (uint32_t ch = 0; ch < c.channels; ++ch) order[ch] = int(ch);
  Comparison cmp = compare_with_ffmpeg(decoded, ffmpeg, order);
  std::printf("[ figures  ] %s: %zu samples, FFmpeg %zu, SNR %.1f dB\n", c.file,
              decoded.words.size(), ffmpeg.size(), cmp.snrDb);
  EXPECT_EQ(decoded.words.size(), ffmpeg.size()) << "the same samples from the first one";
  EXPECT_GE(cmp.snrDb, c.minSnrDb);
}

// The floors lie under the agreement between FFmpeg and FAAD2 given above: 60 dB against 72 for
// most streams, and 43.5 against 46.5 for the clicks.
INSTANTIATE_TEST_SUITE_P(
    Streams, HeAacDecodesLikeFfmpeg,
    testing::Values(HeAacCase{"heaac/he1_22k05_stereo_24k.aac", 22050, 2, 60},
                    HeAacCase{"heaac/he1_32k_stereo_32k.aac", 32000, 2, 60},
                    HeAacCase{"heaac/he1_44k1_mono_32k.aac", 44100, 1, 60},
                    HeAacCase{"heaac/he1_44k1_stereo_64k.aac", 44100, 2, 60},
                    HeAacCase{"heaac/he1_48k_stereo_48k.aac", 48000, 2, 60},
                    HeAacCase{"heaac/he1_48k_stereo_clicks_64k.aac", 48000, 2, 43.5},
                    HeAacCase{"derived_adts_heaac_v1_implicit_11k025core_mono_fdk.adts", 22050, 1,
                              60},
                    HeAacCase{"heaac/he2_32k_16k.aac", 32000, 2, 60},
                    HeAacCase{"heaac/he2_44k1_32k.aac", 44100, 2, 60},
                    HeAacCase{"heaac/he2_48k_24k.aac", 48000, 2, 60},
                    HeAacCase{"heaac/he2_48k_speech_24k.aac", 48000, 2, 60},
                    HeAacCase{"derived_adts_heaac_v2_implicit_11k025core_fdk.adts", 22050, 2, 60}),
    file_name<HeAacCase>);

/* Damaged SBR data: a stream whose frames end in bytes of all ones (in the fill element that
   carries SBR) every third frame. Every frame gives 2048 samples; the damaged frames fall back
   to the core's band, the others decode as before. */
TEST(CoreOutput, DamagedSbrDataFallsBackFrameByFrame) {
  LOAD_OR_SKIP(clean, "heaac/he1_44k1_stereo_64k.aac");
  Bytes damaged = clean;
  const std::vector<AdtsFrame> frames = adts_frames(clean);
  // Damages frames 3, 6, 9 and so on, so each is followed by two whole ones that must recover.
  // Only payload bytes change, not headers or lengths, so the offsets found in the clean stream
  // hold for the damaged copy.
  for (size_t f = 3; f < frames.size(); f += 3) {
    const AdtsFrame &frame = frames[f];
    for (int32_t i = frame.payloadBytes - 12; i < frame.payloadBytes; ++i)
      damaged[frame.payloadOffset + size_t(i)] = 0xFF;
  }
  CoreInstance a, b;
  ASSERT_EQ(a.start_for(clean), 0);
  ASSERT_EQ(b.start_for(damaged), 0);
  Decoded good = a.decode_adts_file(clean), bad = b.decode_adts_file(damaged);
  // Asserted first because the comparison at the end reads 2 frames * 2048 samples * 2 channels =
  // 8192 words from both vectors.
  ASSERT_EQ(good.words.size(), bad.words.size());
  for (size_t i = 0; i < bad.results.size(); ++i) {
    EXPECT_EQ(bad.results[i], 0) << "frame " << i;
    EXPECT_EQ(bad.frameSamples[i], 2048u) << "frame " << i;
  }
  /* The first two frames, before any damage, are the same. */
  EXPECT_TRUE(std::equal(good.words.begin(), good.words.begin() + 2 * 2048 * 2, bad.words.begin()));
}

/* HE-AAC v2 as raw frames, whose AudioSpecificConfig signals SBR and parametric stereo
   explicitly (backward compatible, and hierarchical): the core is set up for the AAC-LC core
   and finds SBR and PS in the frames, as FFmpeg does in the same frames behind ADTS headers. */
TEST(CoreRaw, HeAacV2FramesDecodeLikeFfmpeg) {
  struct Case {
    const char *dir;
    int samplingIndex; /* of the core */
    uint32_t sampleRate;
  };
  for (const Case &c :
       {Case{"heaac/he2_44k1_32k.raw1", 7, 44100}, Case{"heaac/he2_48k_24k.raw2", 6, 48000}}) {
    std::vector<Bytes> frames;
    // The number of frames is not fixed: reading stops at the first number with no file, so a gap
    // in the numbering would end the stream there.
    for (int i = 0;; ++i) {
      Bytes frame = read_file(stream_path(std::string(c.dir) + "/" + std::to_string(i) + ".aac"));
      if (frame.empty()) break;
      frames.push_back(frame);
    }
    if (frames.empty()) GTEST_SKIP() << c.dir << " not available";
    // Serves twice: start_for takes the set-up from its headers, and FFmpeg later decodes it as
    // the reference.
    const Bytes adts = wrap_in_adts(frames, c.samplingIndex, 1);
    /* Set up as the library does from the AudioSpecificConfig: the core's rate and channels,
       SBR and PS announced. */
    CoreInstance core;
    const uint32_t word = AACD_STREAM_SBR | AACD_STREAM_PS;
    // The word is addressed by its byte offset in the config, and memcpy writes it without relying
    // on the type or alignment of what is declared there. It has to be in place before start_for,
    // which sets the decoder up.
    std::memcpy(reinterpret_cast<uint8_t *>(&core.config) + AACD_STREAM_WORD_OFFSET, &word, 4);
    ASSERT_EQ(core.start_for(adts), 0);
    Decoded decoded;
    for (const Bytes &frame : frames) {
      ASSERT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), c.samplingIndex, 1, &decoded),
                0);
      ASSERT_EQ(decoded.channels, 2u) << c.dir << ": stereo from the first frame";
    }
    EXPECT_EQ(decoded.sampleRate, c.sampleRate) << c.dir;

    char path[] = "/tmp/core_raw_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, adts.data(), adts.size()), ssize_t(adts.size()));
    close(fd);
    std::vector<int16_t> ffmpeg = ffmpeg_decode(path);
    unlink(path);
    Comparison cmp = compare_with_ffmpeg(decoded, ffmpeg, {0, 1});
    std::printf("[ figures  ] %s: %zu samples, FFmpeg %zu, SNR %.1f dB\n", c.dir,
                decoded.words.size(), ffmpeg.size(), cmp.snrDb);
    EXPECT_EQ(decoded.words.size(), ffmpeg.size()) << c.dir;
    EXPECT_GE(cmp.snrDb, 60) << c.dir;
  }
}

/* A first frame that fails after its SBR and PS data were read (its last byte, which holds
   the END element, cleared) leaves SBR undecided and so off: the frames after it give the
   channels and samples they report, every word of them written. */
TEST(CoreOutput, FirstFrameFailingAfterItsParametricStereoReportsWhatItWrites) {
  LOAD_OR_SKIP(file, "heaac/he2_48k_24k.aac");
  std::vector<AdtsFrame> frames = adts_frames(file);
  // The loop below goes up to frame 7, so the stream has to be long enough for those indexes.
  ASSERT_GT(frames.size(), 8u);
  Bytes damaged = file;
  damaged[frames[0].payloadOffset + frames[0].payloadBytes - 1] = 0;
  CoreInstance core;
  // Set up from the undamaged stream; the damage touches only the first payload, so the headers
  // are the same in both.
  ASSERT_EQ(core.start_for(file), 0);
  EXPECT_NE(core.decode_adts(damaged, frames[0], nullptr), 0);
  for (size_t i = 1; i < 8; ++i) {
    // A marker put in before each decode, outside the range of 16-bit samples. One still present
    // among the words the core reports would mean that it announced a sample it had not written,
    // or that an earlier frame's word was left standing.
    std::fill(core.output.begin(), core.output.end(), int32_t(0x7E7E7E7E));
    ASSERT_EQ(core.decode_adts(damaged, frames[i], nullptr), 0) << "frame " << i;
    const uint32_t words = core.info.channels * core.info.frameSamples;
    ASSERT_LE(words, core.output.size());
    for (uint32_t w = 0; w < words; ++w) {
      ASSERT_NE(core.output[w], 0x7E7E7E7E) << "frame " << i << " word " << w << " of " << words;
    }
  }
}

/* Damaged HE-AAC v2 streams: one frame of each is damaged, in its AAC-LC core or in its SBR
   and PS data. It fails (the library conceals it), where FFmpeg drops it; the other frames are
   FFmpeg's decode but for the three after it, over which the decoders come back from their
   different handling of it (FFmpeg keeps no part of the frame, the core the overlap of a
   channel decoded before the damage). */
TEST(CoreOutput, DamagedHeAacV2StreamsLoseOneFrame) {
  struct Case {
    const char *file;
    size_t damaged;
  };
  for (const Case &c : {Case{"bad_heaacv2_adts_24k_corrupt_core_faad_poc.aac", 23},
                        Case{"bad_heaacv2_adts_24k_corrupt_ps_faad_poc.aac", 112}}) {
    SCOPED_TRACE(c.file);
    LOAD_OR_SKIP(file, c.file);
    CoreInstance core;
    ASSERT_EQ(core.start_for(file), 0);
    Decoded decoded = core.decode_adts_file(file);
    // Leaves at least two frames in the second part compared below, which starts with the fourth
    // frame after the damaged one.
    ASSERT_GT(decoded.results.size(), c.damaged + 4);
    for (size_t i = 0; i < decoded.results.size(); ++i) {
      // An equivalence: the damaged frame has to fail and each other one has to succeed, so a
      // decoder that hid the damage would not pass either.
      EXPECT_EQ(decoded.results[i] != 0, i == c.damaged) << "frame " << i;
      ASSERT_EQ(decoded.frameSamples[i], 2048u) << "frame " << i;
    }
    EXPECT_EQ(decoded.sampleRate, 48000u);
    ASSERT_EQ(decoded.channels, 2u);

    /* The words of the frames decoded, as FFmpeg's of the frames it keeps. */
    const size_t frameWords = 2 * 2048;
    std::vector<int16_t> ffmpeg = ffmpeg_decode(stream_path(c.file));
    ASSERT_EQ(ffmpeg.size(), decoded.words.size());
    for (bool after : {false, true}) {
      // The failed frame adds no words on either side, so everything behind it lies one frame
      // earlier. With the damage in frame 23, frames 0 to 22 fill words 0 to 94207, and word 26 *
      // 4096 = 106496 is the start of frame 27. Frames 24 to 26, where the decoders still differ,
      // are left out.
      const size_t from = after ? (c.damaged + 3) * frameWords : 0;
      const size_t to = after ? decoded.words.size() : c.damaged * frameWords;
      Decoded part;
      part.channels = 2;
      part.words.assign(decoded.words.begin() + from, decoded.words.begin() + to);
      std::vector<int16_t> reference(ffmpeg.begin() + from, ffmpeg.begin() + to);
      Comparison cmp = compare_with_ffmpeg(part, reference, {0, 1});
      std::printf("[ figures  ] %s, %s the damaged frame: SNR %.1f dB\n", c.file,
                  after ? "from the fourth after" : "before", cmp.snrDb);
      EXPECT_GE(cmp.snrDb, 60);
    }
  }
}

/* Five or six channels with SBR do not fit the output buffer at twice the rate: their AAC-LC
   core is decoded. */
TEST(CoreOutput, HeAacWithSixChannelsDecodesAsItsLcCore) {
  LOAD_OR_SKIP(file, "heaac/he1_48k_5.1_160k.aac");
  CoreInstance core;
  ASSERT_EQ(core.start_for(file), 0);
  // The number of blocks asked for shows the decision taken at set-up. A single block means that
  // SBR was already given up there, before any frame was decoded, which the 24000 Hz and 1024
  // samples below then confirm.
  EXPECT_EQ(core.config.numMemRequests, 1u) << "no SBR memory";
  Decoded decoded = core.decode_adts_file(file, 40);
  EXPECT_EQ(decoded.sampleRate, 24000u);
  EXPECT_EQ(decoded.channels, 6u);
  int32_t loudest = 0;
  for (int32_t word : decoded.words) loudest = std::max(loudest, std::abs(word));
  // Without this, a decoder that reported success and wrote silence would satisfy the other
  // checks.
  EXPECT_GT(loudest, 1000) << "the LC core's signal is there";
  for (size_t i = 0; i < decoded.results.size(); ++i) {
    EXPECT_EQ(decoded.results[i], 0) << "frame " << i;
    EXPECT_EQ(decoded.frameSamples[i], 1024u) << "frame " << i;
  }
}

struct RefusedSetup {
  int32_t samplingIndex;
  int32_t channelConfig;
  int error;
};

TEST(CoreErrors, RawSetUpsThatCannotBeDecoded) {
  std::vector<Bytes> frames = raw_frames();
  if (frames.empty()) GTEST_SKIP() << "raw frames not available";
  // Sampling index 13 is outside the standard's table, which ends at 12, and -1 stands for none at
  // all. Configuration 7 means eight channels, 8 is refused with the same error, and 0 leaves the
  // layout to a program config, which is not given here.
  const RefusedSetup cases[] = {
      {13, 1, AACD_ERROR_INVALID_HEADER},
      {-1, 2, AACD_ERROR_INVALID_HEADER},
      {4, 8, AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT},
      {4, 7, AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT},
      {4, 0, AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG},
      {4, 2, AACD_ERROR_DATA_CHN}, // a mono frame under a stereo set-up
  };
  for (const RefusedSetup &c : cases) {
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    std::fill(core.output.begin(), core.output.end(), 0x5A5A5A5A);
    const Bytes &frame = frames[1];
    EXPECT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), c.samplingIndex,
                              c.channelConfig, nullptr),
              c.error)
        << c.samplingIndex << "/" << c.channelConfig;
    // A refused frame still counts as used in full, so a caller that advances by bitsUsed gets
    // past it instead of offering the same bytes again.
    EXPECT_EQ(core.info.bitsUsed, frame.size() * 8) << "the frame is passed over";
    if (c.error == AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT) {
      EXPECT_EQ(core.output[0], 0x5A5A5A5A) << "nothing written";
    }
  }
}

/* A block asked for a mono stream: a set-up of more channels is refused without a word written,
   and the mono one still decodes. */
TEST(CoreErrors, SetUpsOfMoreChannelsThanTheBlockAreRefused) {
  std::vector<Bytes> frames = raw_frames();
  if (frames.empty()) GTEST_SKIP() << "raw frames not available";
  CoreInstance core;
  // The memory is sized from a header announcing one channel, so the block has no room for the
  // larger set-ups tried next.
  ASSERT_EQ(core.start_for(wrap_in_adts({frames[0]}, 4, 1)), 0);
  const Bytes &frame = frames[1];
  for (int32_t channelConfig : {2, 6}) {
    std::fill(core.output.begin(), core.output.end(), 0x5A5A5A5A);
    EXPECT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 4, channelConfig, nullptr),
              AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT)
        << channelConfig;
    EXPECT_EQ(core.info.bitsUsed, frame.size() * 8) << "the frame is passed over";
    // Counts the marker over the whole output buffer, so a write at any position is noticed, not
    // just one at the start.
    EXPECT_EQ(std::count(core.output.begin(), core.output.end(), 0x5A5A5A5A),
              ptrdiff_t(core.output.size()))
        << "words written";
  }
  // The refusals must leave the instance usable: the same frame decodes once the configuration
  // fits the block again.
  EXPECT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 4, 1, nullptr), 0);
}

TEST(CoreErrors, BlockSmallerThanAskedForIsRefusedAtInitialisation) {
  CoreConfig query{};
  ASSERT_EQ(aacd_query_dec_mem(&query), 0);
  const uint32_t asked = query.memRequests[0].size;
  std::printf("[ figures  ] the core asks for %u bytes\n", asked);
  EXPECT_LE(asked, 64u * 1024);
  // The sizes go from just under the request to far too little. A shortfall of 16 bytes has to be
  // noticed at initialisation, since afterwards it could only show as a write past the end of the
  // block.
  for (uint32_t size : {asked - 16, asked / 2, 64u}) {
    CoreInstance core;
    EXPECT_EQ(core.start(16, size), AACD_ERROR_INIT) << size;
  }
}

/* Runs fn with standard error sent to a file; returns what was written. */
template <typename Fn> std::string capture_stderr(Fn fn) {
  std::fflush(stderr);
  FILE *sink = std::tmpfile();
  int saved = dup(2);
  dup2(fileno(sink), 2);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int ch; (ch = std::fgetc(sink)) != EOF;) text.push_back(char(ch));
  std::fclose(sink);
  return text;
}

TEST(CoreErrors, DamagedStreamsNeverStallAndPrintNothing) {
  const char *adtsFiles[] = {"bad_adts_sf_index_15_escape.aac",
                             "bad_heaacv2_adts_24k_corrupt_core_faad_poc.aac",
                             "bad_heaacv2_adts_24k_corrupt_ps_faad_poc.aac",
                             "adts_lc_44k1_stereo_mpeg2_faac1235_cut_midframe.aac"};
  // The assertions inside return from the lambda only, so standard error is restored even when one
  // of them fails.
  std::string printed = capture_stderr([&] {
    for (const char *name : adtsFiles) {
      Bytes file = read_file(stream_path(name));
      CoreInstance core;
      ASSERT_EQ(core.start(), 0);
      for (const AdtsFrame &frame : adts_frames(file)) {
        // The result is ignored on purpose: a damaged frame may fail or decode, but in both cases
        // its payload has to be reported as used in full.
        core.decode_adts(file, frame, nullptr);
        EXPECT_EQ(core.info.bitsUsed, uint32_t(frame.payloadBytes) * 8) << name;
      }
    }
    /* Raw input: whatever the bytes, each call moves on. */
    Bytes garbage = read_file(stream_path("bad_garbage_31bytes_faad_poc.bin"));
    Bytes mp3 = read_file(stream_path("not_aac_mp3_behind_id3v23_tika.mp3"));
    for (const Bytes *raw : {&garbage, &mp3}) {
      CoreInstance core;
      ASSERT_EQ(core.start(), 0);
      size_t offset = 0;
      while (offset < raw->size()) {
        int result =
            core.decode_raw(raw->data() + offset, uint32_t(raw->size() - offset), 4, 2, nullptr);
        // This is what lets the loop end: 8 bits are one byte, the least that moves the offset.
        // With fewer, the division below would give 0 and the same bytes would be offered for
        // ever.
        ASSERT_GE(core.info.bitsUsed, 8u) << "result " << result;
        offset += core.info.bitsUsed / 8;
      }
    }
  });
  EXPECT_EQ(printed, "");
}

TEST(CoreErrors, MutatedFramesNeverStall) {
  LOAD_OR_SKIP(file, "adts_lc_48k_stereo_gpac_enst.aac");
  std::vector<AdtsFrame> frames = adts_frames(file);
  // The fixed seed gives the same frames, bit flips and lengths on each run, so a failing round
  // can be repeated.
  std::mt19937 random(1234);
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    const AdtsFrame &frame = frames[random() % frames.size()];
    Bytes payload(file.begin() + frame.payloadOffset,
                  file.begin() + frame.payloadOffset + frame.payloadBytes);
    for (int flips = 0; flips < 4; ++flips)
      payload[random() % payload.size()] ^= 1 << (random() % 8);
    // Between 1 and the full payload size, never 0, so most rounds also cut the frame short. The
    // instance is kept for all 400 rounds, so each frame also meets whatever state the failures
    // before it left behind.
    uint32_t length = uint32_t(random() % payload.size()) + 1;
    int result = core.decode_raw(payload.data(), length, 3, 2, nullptr);
    failures += result != 0;
    ASSERT_GE(core.info.bitsUsed, 8u);
    ASSERT_LE(core.info.bitsUsed, length * 8);
  }
  std::printf("[ figures  ] %d of 400 mutated frames refused\n", failures);
  // Makes sure the mutations reach the core's error paths; if all frames decoded, the checks above
  // would say little.
  EXPECT_GT(failures, 0);
}

TEST(CoreInput, NothingIsReadBeyondTheGivenBytes) {
  LOAD_OR_SKIP(file, "adts_lc_48k_stereo_gpac_enst.aac");
  long page = sysconf(_SC_PAGESIZE);
  uint8_t *map = static_cast<uint8_t *>(
      mmap(nullptr, size_t(page) * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  // The third page may not be touched, so a read of even one byte past the payload ends the
  // process. The two pages before it hold the payload: an ADTS frame's length field has 13 bits,
  // at most 8191 bytes, which fits in two pages of 4096.
  ASSERT_EQ(mprotect(map + 2 * page, size_t(page), PROT_NONE), 0);
  uint8_t *guard = map + 2 * page;
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  for (const AdtsFrame &frame : adts_frames(file)) {
    /* The payload ends right at the guard page; cut short, it ends there too. */
    for (int32_t bytes : {frame.payloadBytes, frame.payloadBytes / 2}) {
      uint8_t *start = guard - bytes;
      std::memcpy(start, &file[frame.payloadOffset], size_t(bytes));
      // The header keeps the full payload length even when only half of the bytes are handed over.
      // The core therefore has to go by the size argument and not by the header, as the check on
      // bitsUsed confirms: for 300 bytes cut to 150 it must report 1200 bits, not 2400.
      core.header.payloadBytes = frame.payloadBytes;
      core.header.samplingIndex = frame.samplingIndex;
      core.header.channelConfig = frame.channelConfig;
      core.config.adtsHeaderFlag = 1;
      aacd_decode_frame(&core.config, &core.info, core.output.data(), start, uint32_t(bytes));
      ASSERT_EQ(core.info.bitsUsed, uint32_t(bytes) * 8);
    }
  }
  munmap(map, size_t(page) * 3);
}

TEST(CoreInterface, AdtsWordClearedByTheRawSetUpMakesFramesRaw) {
  LOAD_OR_SKIP(file, "adts_lc_48k_stereo_gpac_enst.aac");
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  ASSERT_NE(core.config.coreWordPtr, nullptr);
  std::vector<AdtsFrame> frames = adts_frames(file);
  /* ADTS: the payload length decides what is used, whatever follows. */
  ASSERT_EQ(core.decode_adts(file, frames[0], nullptr), 0);
  EXPECT_EQ(core.info.bitsUsed, uint32_t(frames[0].payloadBytes) * 8);
  /* After the raw set-up the flag stays set, but frames are raw now; a reset
     keeps that. */
  *core.config.coreWordPtr = 0;
  ASSERT_EQ(core.reset(), 0);
  // A stale length that tells the two modes apart. Were the frame still treated as ADTS, a payload
  // of 1 byte would give 8 bits used, so more than 8 shows that the core read the frame as raw and
  // ignored this value.
  core.header.payloadBytes = 1; // left over from the last header
  int result = aacd_decode_frame(&core.config, &core.info, core.output.data(),
                                 &file[frames[1].payloadOffset], uint32_t(frames[1].payloadBytes));
  EXPECT_EQ(result, 0);
  EXPECT_GT(core.info.bitsUsed, 8u);
  EXPECT_LE(core.info.bitsUsed, uint32_t(frames[1].payloadBytes) * 8);
}

TEST(CoreInterface, ExportsOnlyTheFourFunctions) {
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&aacd_decode_frame), &where), 0);
  // dladdr names the shared object that holds the function, and RTLD_NOLOAD gives a handle to that
  // object only if it is already loaded, so the symbols are looked up in the very library under
  // test. The handle counts as a reference, which dlclose gives back.
  void *library = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (const char *name : {"aacd_decode_versionInfo", "aacd_query_dec_mem", "aacd_decoder_init",
                           "aacd_decode_frame"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // Names internal to the decoder, which must stay hidden so that they cannot clash with symbols
  // of the program that loads the library.
  for (const char *name :
       {"syntax_channel_element", "huff_spectral_data", "filterbank", "kPow43"}) {
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
  EXPECT_NE(std::strlen(aacd_decode_versionInfo()), 0u);
}

} // namespace

namespace {

/* An individual_channel_stream with no scalefactor bands: long window,
   max_sfb 0, no tools. */
void put_empty_ics(FrameWriter *writer) {
  writer->put(100, 8); // global_gain
  writer->put(0, 1);   // ics_reserved_bit
  writer->put(0, 2);   // ONLY_LONG_SEQUENCE
  writer->put(0, 1);   // window_shape
  writer->put(0, 6);   // max_sfb
  writer->put(0, 1);   // predictor_data_present
  writer->put(0, 3);   // pulse, tns, gain control: absent
}

/* A raw_data_block of `count` channel elements (SCE or CPE) with distinct
   tags: far more channels than any set-up has. */
Bytes many_elements_frame(int elementId, int count) {
  FrameWriter writer;
  for (int i = 0; i < count; ++i) {
    writer.put(uint32_t(elementId), 3);
    // The tag field has 4 bits, so the numbers start again at 0 with the seventeenth element.
    writer.put(uint32_t(i & 15), 4);
    // With no common window, each channel of the pair brings its own window information, which is
    // why two complete streams can follow. A pair takes 3 + 4 + 1 + 2 * 22 = 52 bits, a single
    // channel 29.
    if (elementId == 1) writer.put(0, 1); // common_window
    put_empty_ics(&writer);
    if (elementId == 1) put_empty_ics(&writer);
  }
  writer.put(7, 3); // AAC_ID_END
  return writer.bytes();
}

} // namespace

TEST(CoreErrors, FramesWithMoreElementsThanTheSetUpAreRefused) {
  struct Case {
    int elementId;
    int elements;
    int32_t channelConfig;
  };
  for (Case c : {Case{0, 70, 1}, Case{1, 40, 2}}) {
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    Bytes frame = many_elements_frame(c.elementId, c.elements);
    // The frame is sent three times to the same instance: the refusal has to be the same each
    // time, which it would not be if the surplus elements had been stored over the decoder's
    // state.
    for (int repeat = 0; repeat < 3; ++repeat) {
      int result =
          core.decode_raw(frame.data(), uint32_t(frame.size()), 4, c.channelConfig, nullptr);
      EXPECT_EQ(result, AACD_ERROR_DATA_CHN);
      EXPECT_EQ(core.info.bitsUsed, frame.size() * 8);
    }
  }
}

TEST(CoreInput, PayloadLongerThanTheFrameIsConsumedWhole) {
  LOAD_OR_SKIP(file, "adts_lc_48k_stereo_gpac_enst.aac");
  std::vector<AdtsFrame> frames = adts_frames(file);
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  Bytes payload(&file[frames[0].payloadOffset],
                &file[frames[0].payloadOffset] + frames[0].payloadBytes);
  // Zeros are appended behind the complete frame. 20000 bytes are more than an ADTS length field
  // can express, so the size is set directly in the frame description below.
  payload.resize(20000, 0);
  AdtsFrame oversized = frames[0];
  oversized.payloadOffset = 0;
  oversized.payloadBytes = int32_t(payload.size());
  EXPECT_EQ(core.decode_adts(payload, oversized, nullptr, payload.size()), 0);
  EXPECT_EQ(core.info.bitsUsed, payload.size() * 8);
  // The same bytes as raw input: now the end of the elements decides, so only the original payload
  // counts as used, where the ADTS call above took all 160000 bits.
  EXPECT_EQ(core.decode_raw(payload.data(), uint32_t(payload.size()), 3, 2, nullptr), 0);
  EXPECT_EQ(core.info.bitsUsed, uint32_t(frames[0].payloadBytes) * 8);
}

TEST(CoreLifecycle, InstancesOnSeparateThreadsDecodeAsAloneOnes) {
  LOAD_OR_SKIP(stereo, "adts_lc_48k_stereo_gpac_enst.aac");
  LOAD_OR_SKIP(heaac, "derived_adts_heaac_v2_implicit_11k025core_fdk.adts");
  const Bytes *files[] = {&stereo, &heaac, &stereo, &heaac};
  std::vector<Decoded> alone(4), threaded(4);
  for (int i = 0; i < 4; ++i) {
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    alone[i] = core.decode_adts_file(*files[i]);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed, and
    // i is captured by value because the loop goes on changing it. If start fails, the slot stays
    // empty and differs from the reference, which is checked not to be empty.
    threads.emplace_back([&, i] {
      CoreInstance core;
      if (core.start() == 0) threaded[i] = core.decode_adts_file(*files[i]);
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(alone[i].words.empty());
    EXPECT_EQ(threaded[i].words, alone[i].words) << "instance " << i;
  }
}

/* The frame's elements before its AAC_ID_END, `copies` times over, then AAC_ID_END:
   the payload's last set bit ends AAC_ID_END, zeros pad it to a byte. */
Bytes repeat_elements(const Bytes &payload, int copies) {
  // Counts the bits up to and including the last one set; the three before that point are
  // AAC_ID_END. If the last byte is 0x70, its first four bits count and its first bit still
  // belongs to the elements, so elementBits is 8 * (size - 1) + 1.
  size_t lastOne = payload.size() * 8;
  while (lastOne > 0 && !(payload[(lastOne - 1) / 8] >> (7 - (lastOne - 1) % 8) & 1)) --lastOne;
  size_t elementBits = lastOne - 3;
  FrameWriter writer;
  for (int copy = 0; copy < copies; ++copy) {
    // Copied bit by bit, because the elements rarely end on a byte boundary and the next copy has
    // to follow without padding.
    for (size_t bit = 0; bit < elementBits; ++bit)
      writer.put(payload[bit / 8] >> (7 - bit % 8) & 1, 1);
  }
  writer.put(7, 3); // AAC_ID_END
  return writer.bytes();
}

TEST(CoreErrors, RepeatedElementsWithSbrAndPsAreRefusedOrDecoded) {
  LOAD_OR_SKIP(file, "derived_adts_heaac_v2_implicit_11k025core_fdk.adts");
  std::vector<AdtsFrame> frames = adts_frames(file);
  Bytes payload(&file[frames[1].payloadOffset],
                &file[frames[1].payloadOffset] + frames[1].payloadBytes);
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  // An intact frame first, so the repeated ones meet a decoder that is already set up and running.
  ASSERT_EQ(core.decode_adts(file, frames[0], nullptr), 0);
  for (int copies : {1, 2, 4, 5, 8}) {
    Bytes frame = repeat_elements(payload, copies);
    int result = core.decode_raw(frame.data(), uint32_t(frame.size()), 10, 1, nullptr);
    // One copy is the original frame again and must decode. From two on, the frame carries more
    // channel elements than the mono set-up allows, and it is refused but still used in full.
    EXPECT_EQ(result, copies == 1 ? AACD_ERROR_NO_ERROR : AACD_ERROR_DATA_CHN) << copies;
    EXPECT_EQ(core.info.bitsUsed, frame.size() * 8);
  }
}

namespace {

/* The whole decode with every version of the signal loops: the one the core chose gives the
   core's words exactly, the others within 1 LSB (the C versions round sums once, on the x87
   unit, where SSE2 and NEON round every product and sum, and AVX2 a product and its sum
   together). */
TEST(CoreDsp, EveryVersionDecodesTheStreamsLikeTheCore) {
  const char *const files[] = {"adts_lc_48k_stereo_cbr_mp4parser.aac",
                               "derived_adts_lc_16k_5.1_fdk.adts",
                               "adts_lc_44k1_mono_speech_lena.aac"};
  Dsp chosen;
  dsp_init(&chosen);
  size_t decodedFiles = 0;
  for (const char *name : files) {
    Bytes file = read_file(stream_path(name));
    // A missing stream only drops out of the comparison. The test is skipped at the end if none
    // could be read, which LOAD_OR_SKIP would have done at the first one missing.
    if (file.empty()) continue;
    ++decodedFiles;
    const std::vector<AdtsFrame> frames = adts_frames(file);
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    const Decoded decoded = core.decode_adts_file(file);
    for (const DspVersion &v : dsp_versions()) {
      SCOPED_TRACE(std::string(name) + ", " + v.name);
      StagedDecoder staged(v.dsp, false);
      ASSERT_TRUE(staged.start(frames[0].channelConfig));
      ASSERT_EQ(staged.channels(), decoded.channels);
      std::vector<int32_t> out(1024 * decoded.channels);
      // Compares the two tables byte by byte to find the version the core runs with. That one has
      // to match exactly, since the staged decoder then does the same arithmetic; a difference
      // would come from the stages and not from rounding.
      const bool same = memcmp(&v.dsp, &chosen, sizeof(Dsp)) == 0;
      int worst = 0;
      for (size_t f = 0; f < frames.size(); ++f) {
        // Also keeps the index below right: a frame's words start at f * out.size(), 6144 for
        // frame 3 of a stereo stream, only if each frame before it succeeded and added its words.
        ASSERT_EQ(decoded.results[f], 0);
        ASSERT_TRUE(staged.frame(&file[frames[f].payloadOffset], uint32_t(frames[f].payloadBytes),
                                 uint32_t(frames[f].samplingIndex), out.data()));
        for (size_t i = 0; i < out.size(); ++i)
          worst = std::max(worst, std::abs(out[i] - decoded.words[f * out.size() + i]));
      }
      printf("[ figures  ] %s, %s loops: max |diff| from the core %d LSB\n", name, v.name.c_str(),
             worst);
      EXPECT_LE(worst, same ? 0 : 1);
    }
  }
  if (!decodedFiles) GTEST_SKIP() << "streams not available";
}

} // namespace
