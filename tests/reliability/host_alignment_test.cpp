// The MemoryOps contract promises blocks of the requested size, not a particular alignment:
// a host whose allocator hands out 8-byte aligned blocks (valgrind's does, on i386) must get
// the same PCM as one whose blocks are 16-byte aligned. Nor does a host promise the stack
// alignment that today's i386 compilers keep: a call with any 4-byte alignment decodes the same.
#include "aacd_api.h"
#include "stream_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

#if defined(__i386__) && !defined(__SANITIZE_ADDRESS__)
// Calls fn(arg) with the stack skew bytes past the 16-byte alignment the i386 ABI of today's
// compilers keeps at a call, as code built by older or other compilers may call.
void call_with_skewed_stack(void (*fn)(void *), void *arg, uint32_t skew) {
  asm volatile("mov %%esp, %%esi\n\t"
               "and $-16, %%esp\n\t"
               "sub %[skew], %%esp\n\t"
               "sub $12, %%esp\n\t"
               "push %[arg]\n\t"
               "call *%[fn]\n\t"
               "mov %%esi, %%esp"
               /* in the registers the callee may change, which are then left as it leaves them */
               : [fn] "+a"(fn), [arg] "+c"(arg), [skew] "+d"(skew)
               :
               : "esi", "memory", "cc");
}
#endif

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

TEST(HostAlignment, CallsAtAnyStackAlignmentDecodeTheSame) {
#if !defined(__i386__)
  GTEST_SKIP() << "the vector loops of this processor assume no stack alignment";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer lays out stack frames for the alignment the compiler keeps";
#else
  struct Run {
    const stream_runs::Input *input;
    stream_runs::Decoded decoded;
  };
  const stream_runs::Input input = stream_runs::fileInput("encoded_2ch_48000.adts");
  ASSERT_FALSE(input.buffers.empty());
  const stream_runs::Decoded aligned = decodeWith(input, OffsetMemory<0>::ops());
  ASSERT_FALSE(aligned.pcm.empty());
  for (uint32_t skew : {4u, 8u, 12u}) {
    SCOPED_TRACE("stack " + std::to_string(skew) + " bytes off");
    Run run = {&input, {}};
    call_with_skewed_stack(
        [](void *p) {
          Run *r = static_cast<Run *>(p);
          r->decoded = decodeWith(*r->input, OffsetMemory<0>::ops());
        },
        &run, skew);
    EXPECT_EQ(run.decoded.results, aligned.results);
    EXPECT_TRUE(run.decoded.pcm == aligned.pcm);
  }
#endif
}

} // namespace
