// A host that follows the decode contract to the letter: it passes each input buffer again
// until the library has taken all of it, then calls with no buffer until end of stream. It
// gives up after a number of calls linear in the input size, which only a stalled decoder
// reaches.
#ifndef HOST_LOOP_H
#define HOST_LOOP_H

#include "codec_api.h"

#include <cstdint>
#include <vector>

namespace host_loop {

struct Outcome {
  bool ended = false; // AACDEC_END_OF_STREAM reached
  size_t calls = 0;
  std::vector<int> results; // one per call
  size_t pcmBytes = 0;      // output lengths added up
};

// At most two calls per input byte (one taking it, one using it up) and a few to finish.
inline size_t callBound(const std::vector<std::vector<uint8_t>> &buffers) {
  size_t bytes = 0;
  for (const auto &b : buffers) bytes += b.size();
  return 2 * bytes + 16;
}

inline Outcome run(AACDecInstance *dec, const std::vector<std::vector<uint8_t>> &buffers) {
  const AacdHostOps &api = codec_api::api();
  const size_t bound = callBound(buffers);
  Outcome o;
  auto call = [&](uint8_t *src, uint32_t len, uint32_t *consumed) {
    int32_t *out = nullptr;
    uint32_t outLen = 0;
    int r = api.decode(dec, src, len, consumed, &out, &outLen);
    o.calls++;
    o.results.push_back(r);
    o.pcmBytes += outLen;
    if (out != nullptr) host_memory::ops()->release(out);
    return r;
  };
  for (auto buffer : buffers) {
    uint32_t consumed = 0;
    while (consumed < buffer.size()) {
      if (o.calls >= bound) return o;
      const uint32_t before = consumed;
      call(buffer.data(), static_cast<uint32_t>(buffer.size()), &consumed);
      EXPECT_LE(consumed, buffer.size());
      EXPECT_GE(consumed, before);
    }
  }
  while (o.calls < bound) {
    uint32_t consumed = 0;
    if (call(nullptr, 0, &consumed) == AACDEC_END_OF_STREAM) {
      o.ended = true;
      break;
    }
  }
  return o;
}

} // namespace host_loop

#endif
