/*
 * Checks how pack_samples turns the core's 32-bit words into little-endian samples of 2, 3 or 4
 * bytes: which bits it keeps, how it reorders channels from the default layout to the host's map,
 * and that the SSE2 path equals the plain one. pack() packs the same words into a separate buffer
 * and over themselves and requires equal bytes. Depth, precision, map and CPU features come from
 * the Instance, so tests set them before packing. mapFromHost is also written: a map that cannot
 * be applied turns it off.
 */
#include "dec_test_support.h"

#include "dec/output.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using dec_test::Instance;
using Bytes = std::vector<uint8_t>;

// Packs `words` into an exactly-sized separate buffer and, separately, in place; both must agree.
// Returns the packed bytes; `flagAfter` receives mapFromHost as the packing left it.
Bytes pack(Instance &t, const std::vector<int32_t> &words, int samples, int channels,
           uint32_t *flagAfter = nullptr) {
  const uint32_t flag = t.dec.outputFormat.mapFromHost;
  // A depth other than 24 or 32 counts as 2 bytes. No sample exceeds 4 bytes, so the packed result
  // fits in the words' own storage when packing in place.
  const size_t outBytes = words.size() * (t.dec.depth == 24 ? 3 : t.dec.depth == 32 ? 4 : 2);
  std::vector<int32_t> in(words);
  Bytes out(outBytes);
  pack_samples(&t.dec, in.data(), out.data(), samples, channels);
  EXPECT_EQ(in, words) << "input of a separate output changed";
  if (flagAfter) *flagAfter = t.dec.outputFormat.mapFromHost;

  // The first packing may have cleared the flag, as it does for a map with an unknown code. It is
  // put back so that the second one starts from the same state and takes the same path.
  t.dec.outputFormat.mapFromHost = flag;
  std::vector<int32_t> inPlace(words);
  // Source and destination are the same memory here, so the packer must not overwrite a word it
  // still has to read. With swapped 32-bit stereo the first output sample lands on the word the
  // second one needs.
  pack_samples(&t.dec, inPlace.data(), inPlace.data(), samples, channels);
  const uint8_t *packed = reinterpret_cast<const uint8_t *>(inPlace.data());
  EXPECT_EQ(Bytes(packed, packed + outBytes), out) << "in place differs";
  return out;
}

Bytes samples16(const std::vector<int16_t> &values) {
  Bytes b;
  for (int16_t v : values) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return b;
}

TEST(Packing, DefaultLayouts) {
  const std::vector<std::vector<uint32_t>> expected = {{},
                                                       {7},
                                                       {1, 2},
                                                       {7, 1, 2},
                                                       {7, 8, 9, 3},
                                                       {7, 1, 2, 4, 5},
                                                       {7, 1, 2, 4, 5, 6},
                                                       {},
                                                       {7, 8, 9, 10, 11, 4, 5, 6}};
  for (size_t n = 0; n < expected.size(); n++) {
    SCOPED_TRACE(n);
    if (expected[n].empty()) {
      EXPECT_EQ(aacd_channel_layouts[n], nullptr);
      continue;
    }
    ASSERT_NE(aacd_channel_layouts[n], nullptr);
    EXPECT_EQ(std::vector<uint32_t>(aacd_channel_layouts[n], aacd_channel_layouts[n] + n),
              expected[n]);
  }
}

TEST(Packing, LowHalfOfEachWordWithoutSaturation) {
  Instance t;
  // 0x7FFF2345 gives 0x2345, where clamping would give 0x7FFF; -0x10000 has a zero low half and
  // gives 0.
  const std::vector<int32_t> words = {0x7FFF2345, 0x12348000, -1, 0x00010000, -0x10000};
  EXPECT_EQ(pack(t, words, 5, 1), samples16({0x2345, INT16_MIN, -1, 0, 0}));
}

// sources follows from looking up each map code in the default layout. For five channels that is
// {7, 1, 2, 4, 5}, so map {1, 2, 7, 4, 5} takes channels 1, 2, 0, 3, 4. If a code is missing or no
// layout exists, the samples stay in order and the flag becomes 0.
TEST(Packing, ReorderToTheChannelMap) {
  struct Case {
    const char *name;
    int channels;
    uint32_t flagBefore;
    std::vector<uint32_t> map;
    std::vector<int> sources; // source channel of each output position
    uint32_t flagAfter;
  };
  const Case cases[] = {
      {"stereo swapped", 2, 1, {2, 1}, {1, 0}, 1},
      {"stereo, both first", 2, 1, {1, 1}, {0, 0}, 1},
      {"five channels", 5, 1, {1, 2, 7, 4, 5}, {1, 2, 0, 3, 4}, 1},
      {"mono", 1, 1, {7}, {0}, 1},
      {"eight channels", 8, 1, {4, 5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 0, 1, 2, 3, 4}, 1},
      {"code missing from the layout", 6, 1, {7, 1, 2, 3, 5, 6}, {0, 1, 2, 3, 4, 5}, 0},
      {"no default layout for seven", 7, 1, {7, 1, 2, 4, 5, 6, 8}, {0, 1, 2, 3, 4, 5, 6}, 0},
      {"more than eight channels", 9, 1, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"reorder off", 2, 0, {2, 1}, {0, 1}, 0},
      {"only a flag of exactly 1 reorders", 2, 2, {2, 1}, {0, 1}, 2},
  };
  const int frames = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Instance t;
    t.dec.outputFormat.mapFromHost = c.flagBefore;
    for (size_t i = 0; i < c.map.size(); i++) t.dec.outputFormat.channelMap[i] = c.map[i];
    std::vector<int32_t> words;
    std::vector<int16_t> expected;
    for (int f = 0; f < frames; f++) {
      // The low half names frame and channel, so 0x0201 is channel 1 of frame 2; the high half is
      // noise that the 16-bit output must drop.
      for (int ch = 0; ch < c.channels; ch++) words.push_back(0x5A5A0000 | (f << 8) | ch);
      for (int k = 0; k < c.channels; k++)
        expected.push_back(static_cast<int16_t>((f << 8) | c.sources[k]));
    }
    uint32_t flagAfter = 0;
    EXPECT_EQ(pack(t, words, frames, c.channels, &flagAfter), samples16(expected));
    EXPECT_EQ(flagAfter, c.flagAfter);
  }
}

// The core's words carry pcmBits of precision; each becomes a little-endian sample of depth bits.
TEST(Packing, DepthConversion) {
  struct Case {
    uint8_t pcmBits;
    uint32_t depth;
    uint32_t word;
    Bytes sample;
  };
  // The low pcmBits of the word are the sample, and its top bits are what survives: widening 16 to
  // 24 puts a zero byte below, 0x1234 to 0x123400, and narrowing 24 to 16 drops the low byte,
  // 0x812345 to 0x8123.
  const Case cases[] = {
      {16, 16, 0x12348765, {0x65, 0x87}},
      {16, 24, 0x0000FFFF, {0x00, 0xFF, 0xFF}},
      {16, 24, 0xABCD1234, {0x00, 0x34, 0x12}},
      {16, 32, 0x00008000, {0x00, 0x00, 0x00, 0x80}},
      {24, 24, 0xFF812345, {0x45, 0x23, 0x81}},
      {24, 24, 0xFF012345, {0x45, 0x23, 0x01}},
      {24, 16, 0x00812345, {0x23, 0x81}},
      {24, 32, 0x00123456, {0x00, 0x56, 0x34, 0x12}},
      {32, 32, 0x89ABCDEF, {0xEF, 0xCD, 0xAB, 0x89}},
      {32, 16, 0x89ABCDEF, {0xAB, 0x89}},
      {32, 24, 0x89ABCDEF, {0xCD, 0xAB, 0x89}},
      {8, 16, 0x12348765, {0x65, 0x87}}, // unknown precision reads as 16
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.pcmBits) << " -> " << c.depth);
    Instance t;
    t.dec.coreConfig.pcmBits = c.pcmBits;
    t.dec.depth = c.depth;
    const int32_t word = static_cast<int32_t>(c.word);
    const int32_t second = 0x00000102;
    Bytes out = pack(t, {word, second}, 2, 1);
    ASSERT_EQ(out.size(), 2 * c.sample.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.sample.size()), c.sample);
  }
}

TEST(Packing, DeepSamplesReorderedInPlace) {
  for (uint32_t depth : {24u, 32u}) {
    SCOPED_TRACE(depth);
    Instance t;
    t.dec.coreConfig.pcmBits = 24;
    t.dec.depth = depth;
    t.dec.outputFormat.mapFromHost = 1;
    t.dec.outputFormat.channelMap[0] = 2;
    t.dec.outputFormat.channelMap[1] = 1;
    // The map {2, 1} swaps each pair, so -0x800000 comes out before 0x7FFFFF. At depth 32 each
    // sample is shifted up by 8 bits, hence the leading zero bytes.
    Bytes out = pack(t, {0x000001, 0x000002, 0x7FFFFF, -0x800000}, 2, 2);
    const Bytes expected24 = {0x02, 0, 0, 0x01, 0, 0, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    const Bytes expected32 = {0, 0x02, 0,    0,    0, 0x01, 0,    0,
                              0, 0x00, 0x00, 0x80, 0, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(out, depth == 24 ? expected24 : expected32);
  }
}

// The SSE2 packer against the plain one for every pair of widths, on words whose bits above the
// core's width are noise, totals around its block sizes (odd ones, and shorter than a block),
// straight and reordered, separate and in place (pack compares the two).
TEST(Packing, Sse2AgreesWithThePlainPacker) {
  if ((pack_cpu_features() & AACD_CPU_SSE2) == 0) GTEST_SKIP() << "no SSE2 on this processor";
  std::mt19937 rng(7);
  for (uint8_t pcmBits : {16, 24, 32}) {
    for (uint32_t depth : {16u, 24u, 32u}) {
      for (int channels : {1, 3}) {
        for (int samples : {1, 3, 4, 7, 8, 9, 15, 17, 33, 341}) {
          SCOPED_TRACE(testing::Message() << int(pcmBits) << " -> " << depth << ", " << channels
                                          << " channels, " << samples << " samples");
          std::vector<int32_t> words(size_t(samples) * channels);
          for (int32_t &w : words) w = static_cast<int32_t>(rng());
          Instance t;
          t.dec.coreConfig.pcmBits = pcmBits;
          t.dec.depth = depth;
          if (channels == 3) { // the host's order of the default layout {7, 1, 2}
            t.dec.outputFormat.mapFromHost = 1;
            t.dec.outputFormat.channelMap[0] = 1;
            t.dec.outputFormat.channelMap[1] = 2;
            t.dec.outputFormat.channelMap[2] = 7;
          }
          // Clearing the feature bits selects the plain packer on the same instance and words. All
          // three map codes exist in the layout, so the reorder flag is still 1 for the second
          // run.
          t.dec.cpuFeatures = 0;
          const Bytes plain = pack(t, words, samples, channels);
          t.dec.cpuFeatures = AACD_CPU_SSE2;
          EXPECT_EQ(pack(t, words, samples, channels), plain);
        }
      }
    }
  }
}

// A zero in either count must leave the output untouched, whichever of samples and channels it is.
TEST(Packing, NothingWrittenForAnEmptyFrame) {
  Instance t;
  for (int samples : {0, 4}) {
    int channels = samples == 0 ? 2 : 0;
    std::vector<int32_t> words(8, 0x11111111);
    Bytes out(16, 0xEE);
    pack_samples(&t.dec, words.data(), out.data(), samples, channels);
    EXPECT_EQ(out, Bytes(16, 0xEE));
  }
}

} // namespace
