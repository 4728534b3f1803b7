// The MemoryOps contract promises blocks of the requested size, not a particular alignment:
// a host whose allocator hands out 8-byte aligned blocks (valgrind's does, on i386) must get
// the same PCM as one whose blocks are 16-byte aligned.
#include "aacd_api.h"
#include "stream_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Blocks at a fixed offset past a 16-byte boundary; the offset is kept in front of the block.
template <uint32_t kOffset> struct OffsetMemory {
  static void *alloc(uint32_t size) {
    auto *raw = static_cast<uint8_t *>(std::aligned_alloc(16, (size + 16 + 15) / 16 * 16));
    return raw + kOffset;
  }
  static void release(void *block) {
    std::free(static_cast<uint8_t *>(block) - kOffset);
  }
  static MemoryOps *ops() {
    static MemoryOps table = {nullptr, alloc, release, nullptr};
    return &table;
  }
};

stream_runs::Decoded decodeWith(const stream_runs::Input &input, MemoryOps *ops) {
  AACDecInstance *dec = AACDecCreate(ops);
  stream_runs::configure(dec, input);
  stream_runs::Decoded run = stream_runs::decode(dec, input, ops);
  AACDecDelete(dec);
  return run;
}

TEST(HostAlignment, EightByteAlignedBlocksDecodeAsSixteen) {
  const stream_runs::Input input = stream_runs::fileInput("encoded_1ch_44100.adts");
  ASSERT_FALSE(input.buffers.empty());
  const stream_runs::Decoded aligned = decodeWith(input, OffsetMemory<0>::ops());
  ASSERT_FALSE(aligned.pcm.empty());
  for (MemoryOps *ops : {OffsetMemory<4>::ops(), OffsetMemory<8>::ops()}) {
    const stream_runs::Decoded offset = decodeWith(input, ops);
    EXPECT_EQ(offset.results, aligned.results);
    EXPECT_TRUE(offset.pcm == aligned.pcm);
  }
}

} // namespace
