/*
 * Drives the bit reader over small windows and checks the values it returns, the bits it counts in
 * headerBits, and that its cursor stops at the end of the data. One test runs scripts of reads,
 * looks and alignments, each on a fresh Instance; the other reads past windows of 0 to 3 bytes.
 */
#include "dec_test_support.h"

#include <gtest/gtest.h>

namespace {

using dec_test::Instance;

enum Op { READ, LOOK, ALIGN };
// n matters for READ alone. expect is the right-aligned value for READ, the next 32 bits for LOOK
// and the number of bits skipped for ALIGN.
struct Step {
  Op op;
  int n;
  uint32_t expect;
};
struct Script {
  const char *name;
  std::vector<Step> steps;
  int32_t headerBits;
};

const std::vector<uint8_t> kWindow = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

TEST(BitReader, ScriptsOverEightBytes) {
  const Script scripts[] = {
      {"look after init, any n", {{LOOK, 8, 0x12345678}, {LOOK, 32, 0x12345678}}, 0},
      {"read, align, read, look",
       {{READ, 4, 0x1}, {READ, 8, 0x23}, {ALIGN, 0, 4}, {READ, 8, 0x56}, {LOOK, 32, 0x789ABCDE}},
       24},
      {"23 bits", {{READ, 23, 0x91A2B}}, 23},
      {"two halves", {{READ, 16, 0x1234}, {READ, 16, 0x5678}}, 32},
      {"align is idempotent",
       {{ALIGN, 0, 0}, {LOOK, 32, 0x12345678}, {READ, 3, 0x0}, {ALIGN, 0, 5}, {ALIGN, 0, 0}},
       8},
      // 31 bits are cached after one bit: the 32-bit request fails but is still counted.
      {"too wide a read", {{READ, 1, 0}, {READ, 32, 0}, {READ, 8, 0x24}}, 41},
      {"every bit, then zeros",
       {{READ, 16, 0x1234},
        {READ, 16, 0x5678},
        {READ, 16, 0x9ABC},
        {READ, 16, 0xDEF0},
        {READ, 16, 0},
        {LOOK, 32, 0}},
       80},
  };
  for (const Script &s : scripts) {
    SCOPED_TRACE(s.name);
    Instance t;
    t.readFrom(kWindow);
    // 100 is not a multiple of 8, which shows that alignment does not go by this counter: after 12
    // bits it stands at 112, yet the align still skips 4.
    t.dec.headerBits = 100; // the reader only adds to it
    for (size_t i = 0; i < s.steps.size(); i++) {
      const Step &st = s.steps[i];
      uint32_t got = st.op == READ   ? bs_read_bits(&t.dec, st.n)
                     : st.op == LOOK ? bs_look_cache(&t.dec)
                                     : static_cast<uint32_t>(bs_byte_align(&t.dec));
      EXPECT_EQ(got, st.expect) << "step " << i;
    }
    EXPECT_EQ(t.dec.headerBits, 100 + s.headerBits);
  }
}

TEST(BitReader, ShortWindowsLoadZerosAndStayInside) {
  const std::vector<uint8_t> bytes = {0xAB, 0xCD, 0xEF};
  // Bytes fill the word from the top and the missing ones read as zero: with 2 bytes the look
  // gives 0xABCD0000.
  const uint32_t looks[] = {0x00000000, 0xAB000000, 0xABCD0000, 0xABCDEF00};
  for (size_t len = 0; len <= bytes.size(); len++) {
    SCOPED_TRACE(len);
    Instance t;
    t.readFrom(std::vector<uint8_t>(bytes.begin(), bytes.begin() + len));
    EXPECT_EQ(bs_look_cache(&t.dec), looks[len]);
    EXPECT_EQ(t.dec.reader.cursor, t.dec.reader.end);
    for (int i = 0; i < 6; i++) bs_read_bits(&t.dec, 8); // reading on past the end is harmless
    EXPECT_EQ(bs_look_cache(&t.dec), 0u);
    EXPECT_EQ(t.dec.reader.cursor, t.dec.reader.end);
    EXPECT_EQ(t.dec.reader.end, t.dec.inner.data + len);
  }
}

} // namespace
