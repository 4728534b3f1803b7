/*
 * Checks get_adts_header on byte windows built bit by bit: which headers it accepts, what it
 * stores, how many bits it has read and where it resumes after a rejected candidate. adts() turns
 * field values into bytes, the tests list Cases over such bytes, and runCase loads one window into
 * a fresh Instance, calls the search and compares. The header is prefilled with a pattern, so a
 * rejection that stores anything shows up.
 */
#include "dec_test_support.h"

#include "dec/adts.h"

#include <gtest/gtest.h>

namespace {

using dec_test::BitWriter;
using dec_test::cat;
using dec_test::Instance;
using Bytes = std::vector<uint8_t>;

// Field values for one header; the defaults give kLc. frameLength counts the header too and is not
// derived from protectionAbsent, so a test that adds the 2-byte crc must raise it itself to keep
// the payload size: 371 - 7 and 373 - 9 are both 364.
struct Adts {
  uint32_t layer = 0, protectionAbsent = 1, profile = 1, samplingIndex = 4, channels = 2;
  uint32_t frameLength = 371, fullness = 0x7FF, blocks = 0, crc = 0x1234;
};

Bytes adts(const Adts &a) {
  BitWriter w;
  w.put(0xFFF, 12).put(0, 1).put(a.layer, 2).put(a.protectionAbsent, 1).put(a.profile, 2);
  w.put(a.samplingIndex, 4).put(0, 1).put(a.channels, 3).put(0, 4).put(a.frameLength, 13);
  w.put(a.fullness, 11).put(a.blocks, 2);
  if (!a.protectionAbsent) w.put(a.crc, 16);
  return w.data();
}

template <typename F> Bytes adtsWith(F change) {
  Adts a;
  change(a);
  return adts(a);
}

const Bytes kLc = {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
const Bytes kLcCrc = {0xFF, 0xF0, 0x50, 0x80, 0x2E, 0xBF, 0xFC, 0x12, 0x34};

// Header fields an accepted header stores.
struct Stored {
  int32_t payloadBytes, vbrOrType;
  uint32_t bufferFullness;
  int32_t channelConfig, samplingIndex, protectionAbsent;
  uint32_t crcCheck;
};
// payloadBytes is 371 - 7 = 364 and bufferFullness is 0x7FF * 32 = 65504. A fullness of 0x7FF also
// sets vbrOrType to 1; 0x100 gives 0 and 8192 in the constant-rate case.
const Stored kLcStored = {364, 1, 65504, 2, 4, 1, 0};

struct Case {
  const char *name;
  Bytes bytes;
  int result;
  int32_t headerBits; // checked for results 0 and AACD_ADTS_CUT_OFF
  Stored stored;      // checked for result 0
  uint32_t nonLcBefore = 0, nonLcAfter = 0;
};

// memset also fills padding bytes, which lets runCase compare whole structs with memcmp.
HeaderInfo sentinelHeader() {
  HeaderInfo h;
  std::memset(&h, 0x5A, sizeof h);
  return h;
}

// Runs one case on its own Instance. A failed ASSERT_EQ leaves just this function, so the caller's
// loop goes on with the next case.
void runCase(const Case &c) {
  SCOPED_TRACE(c.name);
  Instance t;
  t.readFrom(c.bytes);
  t.dec.header = sentinelHeader();
  t.dec.nonLcProfile = c.nonLcBefore;
  ASSERT_EQ(get_adts_header(&t.dec, &t.dec.header), c.result);
  // Checked before the early return, since a rejected candidate can change the flag as well:
  // badLayer takes it from 1 to 0.
  EXPECT_EQ(t.dec.nonLcProfile, c.nonLcAfter);
  if (c.result != 0) {
    HeaderInfo unchanged = sentinelHeader();
    EXPECT_EQ(std::memcmp(&t.dec.header, &unchanged, sizeof unchanged), 0);
    if (c.result == AACD_ADTS_CUT_OFF) {
      EXPECT_EQ(t.dec.headerBits, c.headerBits);
    }
    return;
  }
  EXPECT_EQ(t.dec.headerBits, c.headerBits);
  EXPECT_LE(t.dec.headerBits / 8, static_cast<int32_t>(c.bytes.size()));
  const HeaderInfo &h = t.dec.header;
  EXPECT_EQ(h.numProgConfigs, 0);
  EXPECT_EQ(h.bitRate, 0u);
  EXPECT_EQ(h.payloadBytes, c.stored.payloadBytes);
  EXPECT_EQ(h.vbrOrType, c.stored.vbrOrType);
  EXPECT_EQ(h.bufferFullness, c.stored.bufferFullness);
  EXPECT_EQ(h.channelConfig, c.stored.channelConfig);
  EXPECT_EQ(h.samplingIndex, c.stored.samplingIndex);
  EXPECT_EQ(h.protectionAbsent, c.stored.protectionAbsent);
  EXPECT_EQ(h.crcCheck, c.stored.crcCheck);
}

TEST(AdtsHeader, BuilderMatchesTheReferenceBytes) {
  EXPECT_EQ(adts(Adts()), kLc);
  EXPECT_EQ(adtsWith([](Adts &a) { a.protectionAbsent = 0, a.frameLength = 373; }), kLcCrc);
}

TEST(AdtsHeader, AcceptedHeaders) {
  const Case cases[] = {
      {"LC at the start", kLc, 0, 56, kLcStored},
      {"after three stray bytes", cat({0, 0, 0}, kLc), 0, 80, kLcStored},
      {"with crc_check", kLcCrc, 0, 72, {364, 1, 65504, 2, 4, 0, 0x1234}},
      {"one crc_check whatever the block count",
       adtsWith([](Adts &a) { a.protectionAbsent = 0, a.blocks = 3, a.crc = 0xBEEF; }),
       0,
       72,
       {362, 1, 65504, 2, 4, 0, 0xBEEF}},
      {"largest frame_length",
       adtsWith([](Adts &a) { a.frameLength = 4608; }),
       0,
       56,
       {4601, 1, 65504, 2, 4, 1, 0}},
      {"largest sampling index",
       adtsWith([](Adts &a) { a.samplingIndex = 11, a.channels = 7; }),
       0,
       56,
       {364, 1, 65504, 7, 11, 1, 0}},
      {"constant-rate fullness",
       adtsWith([](Adts &a) { a.fullness = 0x100; }),
       0,
       56,
       {364, 0, 8192, 2, 4, 1, 0}},
      {"frame_length shorter than the header",
       adtsWith([](Adts &a) { a.frameLength = 5; }),
       0,
       56,
       {-2, 1, 65504, 2, 4, 1, 0}},
  };
  for (const Case &c : cases) runCase(c);
}

// Profiles 0, 2 and 3 raise nonLcProfile, yet the header is accepted with the same stored fields,
// so the result alone does not tell an LC header from another.
TEST(AdtsHeader, ProfileFlag) {
  const Bytes profile0 = {0xFF, 0xF1, 0x10, 0x80, 0x2E, 0x7F, 0xFC};
  const Bytes badLayer = {0xFF, 0xF3, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
  Case cases[] = {
      {"profile 0", profile0, 0, 56, kLcStored, 0, 1},
      {"profile 2", adtsWith([](Adts &a) { a.profile = 2; }), 0, 56, kLcStored, 0, 1},
      {"profile 3", adtsWith([](Adts &a) { a.profile = 3; }), 0, 56, kLcStored, 0, 1},
      // An LC header after a non-LC one is decoded again, not skipped.
      {"LC clears an earlier non-LC flag", kLc, 0, 56, kLcStored, 1, 0},
      {"a rejected candidate clears it", badLayer, AACD_ADTS_NOT_FOUND, 0, {}, 1, 0},
  };
  for (const Case &c : cases) runCase(c);
}

// A rejected candidate is not scanned again from its second byte. The search goes on at the byte
// boundary after the last field read: layer ends at bit 15, so 2 bytes on; sampling index at bit
// 22, so 3; frame_length at bit 43, so 6.
TEST(AdtsHeader, RejectionsRestartAfterTheLastFieldRead) {
  const Bytes badLayer = {0xFF, 0xF3};
  const Bytes badRate = adtsWith([](Adts &a) { a.samplingIndex = 12; });
  // Its last byte is 0xFF (fullness 0x7FF, 3 blocks), the start of the header that follows.
  const Bytes longFrame = adtsWith([](Adts &a) { a.frameLength = 4609, a.blocks = 3; });
  // longFrame's last byte serves as the first header byte, so the tail omits it; the header then
  // starts at byte 6 and ends at 48 + 56 = 104 bits.
  const Bytes lcTail(kLc.begin() + 1, kLc.end());
  const Case cases[] = {
      {"bad layer alone", adtsWith([](Adts &a) { a.layer = 2; }), AACD_ADTS_NOT_FOUND, 0, {}},
      {"bad layer: search goes on 2 bytes on", cat(badLayer, kLc), 0, 72, kLcStored},
      // The first FF and the high half of the header's FF read as layer 3: the header is missed.
      {"FF before a header", cat({0xFF}, kLc), AACD_ADTS_NOT_FOUND, 0, {}},
      {"sampling index 12 alone", badRate, AACD_ADTS_NOT_FOUND, 0, {}},
      {"sampling index 12: 3 bytes on", cat(Bytes(badRate.begin(), badRate.begin() + 3), kLc), 0,
       80, kLcStored},
      {"frame_length 4609 alone", longFrame, AACD_ADTS_NOT_FOUND, 0, {}},
      {"frame_length 4609: 6 bytes on", cat(longFrame, lcTail), 0, 104, kLcStored},
      {"syncword needs a byte beyond the window", {0x00, 0xFF}, AACD_ADTS_NOT_FOUND, 0, {}},
      {"empty window", {}, AACD_ADTS_NOT_FOUND, 0, {}},
  };
  for (const Case &c : cases) runCase(c);
}

// A syncword whose header is not fully staged is a frame still arriving: headerBits / 8 points
// at the syncword, and nothing of the header is read or stored.
TEST(AdtsHeader, CutOffHeaders) {
  std::vector<Case> cases;
  for (size_t keep = 2; keep < kLc.size(); keep++)
    cases.push_back(
        {"7-byte header cut", Bytes(kLc.begin(), kLc.begin() + keep), AACD_ADTS_CUT_OFF, 0, {}});
  // With protectionAbsent 0 the header needs 9 bytes, so 7 and 8 bytes still count as a cut,
  // though they would complete a header without crc.
  for (size_t keep = 7; keep < kLcCrc.size(); keep++)
    cases.push_back({"9-byte header cut",
                     Bytes(kLcCrc.begin(), kLcCrc.begin() + keep),
                     AACD_ADTS_CUT_OFF,
                     0,
                     {}});
  cases.push_back({"after stray bytes",
                   cat({1, 2, 3}, Bytes(kLc.begin(), kLc.begin() + 5)),
                   AACD_ADTS_CUT_OFF,
                   24,
                   {}});
  cases.push_back({"after a rejected candidate",
                   cat({0xFF, 0xF3, 0, 0, 0, 0, 0}, {0xFF, 0xF1, 0x50}),
                   AACD_ADTS_CUT_OFF,
                   56,
                   {}});
  // Judged only once 7 bytes are there, even when the layer already shows.
  cases.push_back({"bad layer at the end", {0x00, 0xFF, 0xF3}, AACD_ADTS_CUT_OFF, 8, {}});
  for (const Case &c : cases) runCase(c);
}

// The syncword's 12 bits have to end within the first 4608 bytes, 36864 bits. After 4606 zeros
// they end at bit 36860 and are found; after 4607 they end at bit 36868 and are not. The rest of
// the header may lie beyond the limit.
TEST(AdtsHeader, SearchLimitOf4608Bytes) {
  struct Limit {
    const char *name;
    size_t zeros;
    int result;
    int32_t headerBits;
  };
  const Limit limits[] = {
      {"header ends at byte 4608", 4601, 0, 36864},
      {"syncword in the last whole 12 bits", 4606, 0, 8 * (4606 + 7)},
      {"syncword crossing byte 4608", 4607, AACD_ADTS_NOT_FOUND, 0},
      {"syncword after byte 4608", 4608, AACD_ADTS_NOT_FOUND, 0},
  };
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.name);
    Instance t;
    t.readFrom(cat(Bytes(l.zeros, 0), kLc));
    ASSERT_EQ(get_adts_header(&t.dec, &t.dec.header), l.result);
    if (l.result == 0) {
      EXPECT_EQ(t.dec.headerBits, l.headerBits);
    }
  }
  Instance t;
  t.readFrom(Bytes(4608, 0x11));
  EXPECT_EQ(get_adts_header(&t.dec, &t.dec.header), AACD_ADTS_NOT_FOUND);
}

} // namespace
