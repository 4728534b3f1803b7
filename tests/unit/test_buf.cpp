// Staging of host input: thresholds, framed input, end of input, compaction and the host's
// counter, all on one 18432-byte block with a 4608-byte threshold.
#include "buf/staging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kCapacity = AACD_STAGING_CAPACITY;
constexpr uint32_t kThreshold = AACD_STAGING_THRESHOLD;

struct Case {
  const char *name;
  uint32_t filled, offset; // staging state before the call
  uint32_t framed;
  bool noInput; // src NULL
  uint32_t len, consumed;
  uint32_t result; // expected
  uint32_t filledAfter, offsetAfter, consumedAfter;
};

// Staged bytes carry 0x80 | position so that moves can be checked; host bytes carry their
// index plus 1, modulo 128.
uint8_t stagedByte(uint32_t i) {
  return static_cast<uint8_t>(0x80 | (i & 0x7F));
}
uint8_t hostByte(uint32_t i) {
  return static_cast<uint8_t>((i + 1) & 0x7F);
}

TEST(buf_stage_input, Table) {
  const Case cases[] = {
      {"below threshold", 0, 0, 0, false, 1000, 0, 0x100, 1000, 0, 1000},
      {"reaches threshold", 1000, 0, 0, false, 3608, 0, 0, 4608, 0, 3608},
      {"more than room", 4000, 0, 0, false, 1000, 0, 0, 4608, 0, 608},
      {"already full", 4608, 0, 0, false, 1000, 0, 0, 4608, 0, 0},
      {"no new bytes", 100, 0, 0, false, 500, 500, 0x100, 100, 0, 500},
      {"counter past the buffer", 100, 0, 0, false, 500, 900, 0x100, 100, 0, 900},
      {"rest of a buffer", 0, 0, 0, false, 6000, 400, 0, 4608, 0, 5008},
      {"framed, few bytes", 0, 0, 1, false, 10, 0, 0, 10, 0, 10},
      {"framed, nothing at all", 0, 0, 1, false, 0, 0, 0, 0, 0, 0},
      {"framed, counter past the buffer", 0, 0, 2, false, 10, 20, 0, 0, 0, 20},
      {"end of input, empty", 0, 0, 0, true, 50, 0, 0x300, 0, 0, 0},
      {"end of input, staged bytes", 5, 17000, 0, true, 50, 0, 0, 5, 17000, 0},
      // The block is then filled to its last byte.
      {"offset 13824 stays", 0, 13824, 0, false, 4608, 0, 0, 4608, 13824, 4608},
      {"offset 13825 compacts", 100, 13825, 0, false, 4508, 0, 0, 4608, 0, 4508},
      {"compaction while waiting", 100, 13825, 0, false, 10, 0, 0x100, 110, 0, 10},
      {"compaction without new bytes", 100, 14000, 0, false, 0, 0, 0x100, 100, 0, 0},
      // A host length near the u32 limit must not wrap the threshold test.
      {"huge host length", 100, 0, 0, false, 0xFFFFFFF0u, 0, 0, 4608, 0, 4508},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block(kCapacity, 0);
    for (uint32_t i = 0; i < c.filled; i++) block[c.offset + i] = stagedByte(i);
    InnerBuf inner = {block.data(), c.filled, c.offset, kCapacity, kThreshold};
    // Exactly-sized host buffer, so that a read past it is caught by the sanitizer build; the
    // huge length case only ever gets room bytes read.
    const uint32_t hostSize = c.len > 8192 ? 8192 : c.len;
    std::unique_ptr<uint8_t[]> host(new uint8_t[hostSize + 1]);
    for (uint32_t i = 0; i < hostSize; i++) host[i] = hostByte(i);
    uint32_t consumed = c.consumed;

    uint32_t r =
        buf_stage_input(&inner, c.noInput ? nullptr : host.get(), c.len, &consumed, c.framed);

    EXPECT_EQ(r, c.result);
    EXPECT_EQ(inner.filled, c.filledAfter);
    EXPECT_EQ(inner.offset, c.offsetAfter);
    EXPECT_EQ(consumed, c.consumedAfter);
    EXPECT_EQ(inner.capacity, kCapacity);
    EXPECT_EQ(inner.threshold, kThreshold);
    const uint32_t kept = c.filled < inner.filled ? c.filled : inner.filled;
    for (uint32_t i = 0; i < kept; i++)
      ASSERT_EQ(block[inner.offset + i], stagedByte(i)) << "staged byte " << i;
    const uint32_t taken = consumed - c.consumed;
    for (uint32_t i = 0; i < taken; i++)
      ASSERT_EQ(block[inner.offset + c.filled + i], hostByte(c.consumed + i)) << "new byte " << i;
  }
}

TEST(buf_reset, EmptiesAndClearsTheBlock) {
  std::vector<uint8_t> block(kCapacity, 0xEE);
  InnerBuf inner = {block.data(), 300, 2000, kCapacity, kThreshold};
  EXPECT_EQ(buf_reset(&inner, kCapacity, kThreshold), 0);
  EXPECT_EQ(inner.filled, 0u);
  EXPECT_EQ(inner.offset, 0u);
  EXPECT_EQ(std::vector<uint8_t>(kCapacity, 0), block);

  std::vector<uint8_t> host(1000, 1);
  uint32_t consumed = 0;
  EXPECT_EQ(buf_stage_input(&inner, host.data(), 1000, &consumed, 0), uint32_t(0x100));
}

TEST(buf_reset, WithoutBlockSetsFieldsOnly) {
  InnerBuf inner = {nullptr, 7, 9, 1, 1};
  EXPECT_EQ(buf_reset(&inner, kCapacity, kThreshold), 4);
  EXPECT_EQ(inner.filled, 0u);
  EXPECT_EQ(inner.offset, 0u);
  EXPECT_EQ(inner.capacity, kCapacity);
  EXPECT_EQ(inner.threshold, kThreshold);
}

} // namespace
