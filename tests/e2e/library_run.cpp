/*
 * Drives one decode through function pointers the library hands out by id, and collects what a
 * test then compares. Settings go in before the first decode call, buffers are fed in order, and
 * calls without input drain the rest. The host_memory counters are shared by successive runs, so
 * each run resets them before creation and reads them after deletion.
 */
#include "library_run.h"

#include "host_memory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace e2e {

namespace {

struct Api {
  AACDecCreateFn create;
  AACDecDeleteFn destroy;
  AACDecSetParaFn setPara;
  AACDecGetParaFn getPara;
  AACDecFrameDecodeFn decode;
  AACDecLastErrFn lastError;
};

template <typename Fn> Fn operation(uint32_t id) {
  void *op = nullptr;
  EXPECT_EQ(UniACodecQueryInterface(id, &op), AACDEC_OK);
  return reinterpret_cast<Fn>(op);
}

} // namespace

HostRun decode_through_library(const std::vector<Bytes> &buffers, const LibrarySettings &settings) {
  const Api api = {operation<AACDecCreateFn>(API_CREATE),
                   operation<AACDecDeleteFn>(API_DELETE),
                   operation<AACDecSetParaFn>(API_SET_PARAMETER),
                   operation<AACDecGetParaFn>(API_GET_PARAMETER),
                   operation<AACDecFrameDecodeFn>(API_DECODE_FRAME),
                   operation<AACDecLastErrFn>(API_LAST_ERROR)};
  HostRun result;
  host_memory::reset();
  ::testing::internal::CaptureStdout(); // creation prints the core's version
  AACDecInstance *dec = api.create(host_memory::ops());
  ::testing::internal::GetCapturedStdout();
  if (dec == nullptr) {
    ADD_FAILURE() << "no instance";
    return result;
  }
  uint32_t word = settings.streamFormat;
  EXPECT_EQ(api.setPara(dec, PARAM_STREAM_FORMAT, &word), AACDEC_OK);
  word = settings.framed ? 1 : 0;
  EXPECT_EQ(api.setPara(dec, PARAM_FRAMED_INPUT, &word), AACDEC_OK);
  if (!settings.codecData.empty()) {
    CodecData codecData = {uint32_t(settings.codecData.size()), settings.codecData.data()};
    EXPECT_EQ(api.setPara(dec, PARAM_CODEC_DATA, &codecData), AACDEC_OK);
  }
  uint32_t outSize = 0;
  EXPECT_EQ(api.getPara(dec, PARAM_OUTPUT_BUFFER_SIZE, &outSize), AACDEC_OK);
  // The size is in bytes and the elements hold four, so the extra one covers a remainder: 4098
  // bytes give 1025 elements, or 4100 bytes.
  std::vector<int32_t> output(outSize / 4 + 1);
  size_t calls = 0, inputBytes = 0;
  for (const Bytes &buffer : buffers) inputBytes += buffer.size();
  // Turns a decoder that stops consuming or never ends into a test failure instead of a hang; 4096
  // input bytes allow 8256 calls.
  const size_t callBound = 2 * inputBytes + 64;
  auto call = [&](uint8_t *src, uint32_t len, uint32_t *consumed) {
    int32_t *out = output.data();
    uint32_t outLen = 0;
    const int r = api.decode(dec, src, len, consumed, &out, &outLen);
    EXPECT_EQ(out, output.data()) << "the library replaced the host's output buffer";
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(out);
    result.pcm.insert(result.pcm.end(), bytes, bytes + outLen);
    // The change is tested as a bit, the end of stream as a whole value. A later change overwrites
    // the earlier format.
    if (r & AACDEC_FORMAT_CHANGED && r != AACDEC_END_OF_STREAM)
      api.getPara(dec, PARAM_OUTPUT_FORMAT, &result.format);
    ++calls;
    return r;
  };
  for (const Bytes &buffer : buffers) {
    Bytes input = buffer;
    // Each call gets the whole buffer again, with `consumed` carrying the position between calls.
    // Results are therefore per call, and an empty buffer adds none.
    for (uint32_t consumed = 0; consumed < input.size() && calls < callBound;) {
      result.results.push_back(call(input.data(), uint32_t(input.size()), &consumed));
      const char *name = api.lastError(dec);
      result.lastErrors.push_back(name != nullptr ? name : "");
    }
  }
  for (uint32_t consumed = 0; calls < callBound;)
    if (call(nullptr, 0, &consumed) == AACDEC_END_OF_STREAM) break;
  EXPECT_LT(calls, callBound) << "no end of stream";
  EXPECT_EQ(api.destroy(dec), AACDEC_OK);
  // Releases subtract nothing: blocks of 100 and then 50 bytes count as 150 even if the first was
  // freed before.
  for (const host_memory::Event &e : host_memory::events())
    if (e.isAlloc) result.bytesAskedFor += e.size;
  EXPECT_EQ(host_memory::liveBlocks(), 0u) << "blocks left after delete";
  EXPECT_EQ(host_memory::badReleases(), 0);
  return result;
}

HostRun decode_through_library(const Bytes &stream) {
  std::vector<Bytes> buffers;
  // 10000 bytes become buffers of 4096, 4096 and 1808.
  for (size_t at = 0; at < stream.size(); at += 4096)
    buffers.emplace_back(stream.begin() + at,
                         stream.begin() + std::min<size_t>(at + 4096, stream.size()));
  return decode_through_library(buffers);
}

} // namespace e2e
