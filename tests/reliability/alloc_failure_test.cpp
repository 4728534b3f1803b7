// Every allocation a decode makes, failed in turn: the failing call reports
// AACDEC_ERR_NO_MEMORY (creation hands out NULL), nothing leaks or is released twice, and the
// decode goes on to the end of the stream once allocations succeed again.
#include "aacd_api.h"
#include "host_memory.h"
#include "stream_runs.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using stream_runs::Decoded;
using stream_runs::Input;

// Pieces of 6000 bytes past any leading tag keep the allocation count of each stream in the
// tens (one output buffer per frame), so every N is tried.
constexpr size_t kPieceBytes = 6000;

// An ADTS frame lost with its output buffer leaves the header search inside its payload,
// where a false header can take one or two more frames with it.
constexpr size_t kResyncFrames = 3;

size_t framesAfter(const Decoded &run, size_t call) {
  size_t frames = 0;
  for (size_t i = call + 1; i < run.outLens.size(); i++) frames += run.outLens[i] != 0;
  return frames;
}

struct Clean {
  Decoded run;
  int creationAllocs = 0;
  int allocs = 0;
};

Clean cleanDecode(const Input &input) {
  host_memory::reset();
  Clean clean;
  AACDecInstance *dec = AACDecCreate(host_memory::ops());
  clean.creationAllocs = host_memory::allocCalls();
  stream_runs::configure(dec, input);
  clean.run = stream_runs::decode(dec, input, host_memory::ops());
  AACDecDelete(dec);
  clean.allocs = host_memory::allocCalls();
  return clean;
}

void expectNothingHeld() {
  EXPECT_EQ(host_memory::liveBlocks(), 0u);
  EXPECT_EQ(host_memory::badReleases(), 0);
}

void decodeWithFailure(const Input &input, const Clean &clean, int n) {
  SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(clean.allocs));
  host_memory::reset();
  host_memory::failAt(n);
  AACDecInstance *dec = AACDecCreate(host_memory::ops());
  if (n <= clean.creationAllocs) {
    EXPECT_EQ(dec, nullptr);
    expectNothingHeld();
    return;
  }
  ASSERT_NE(dec, nullptr);
  stream_runs::configure(dec, input);
  size_t failingCall = SIZE_MAX;
  size_t call = 0;
  const Decoded run = stream_runs::decode(dec, input, host_memory::ops(), [&](int result) {
    if (failingCall == SIZE_MAX && host_memory::allocCalls() >= n) {
      failingCall = call;
      EXPECT_EQ(result, AACDEC_ERR_NO_MEMORY);
    }
    call++;
  });
  ASSERT_NE(failingCall, SIZE_MAX);
  EXPECT_TRUE(run.ended);
  // Where the clean decode still had frames to give, so has this one.
  if (framesAfter(clean.run, failingCall) > kResyncFrames) {
    EXPECT_GT(framesAfter(run, failingCall), 0u);
  }
  EXPECT_EQ(AACDecDelete(dec), AACDEC_OK);
  expectNothingHeld();
}

class AllocationFailure : public testing::TestWithParam<std::string> {};

TEST_P(AllocationFailure, EveryAllocationOfADecode) {
  const Input input = stream_runs::namedInput(GetParam(), kPieceBytes);
  ASSERT_FALSE(input.buffers.empty());
  const Clean clean = cleanDecode(input);
  ASSERT_TRUE(clean.run.ended);
  ASSERT_GT(clean.allocs, clean.creationAllocs);
  for (int n = 1; n <= clean.allocs && !HasFatalFailure(); n++) decodeWithFailure(input, clean, n);
}

std::string testName(const testing::TestParamInfo<std::string> &info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, AllocationFailure, testing::ValuesIn(stream_runs::inputNames()),
                         testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllocationFailure);

} // namespace
