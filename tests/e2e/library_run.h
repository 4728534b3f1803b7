// A host decoding through the library itself (UniACodecQueryInterface), with the counting host
// memory, so that everything the library asks the host for is the instance's.
#ifndef E2E_LIBRARY_RUN_H
#define E2E_LIBRARY_RUN_H

#include "e2e_support.h"

#include "aacd_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct LibrarySettings {
  uint32_t streamFormat = STREAM_AUTO;
  Bytes codecData; // PARAM_CODEC_DATA when not empty
  bool framed = false;
};

struct HostRun {
  uint64_t bytesAskedFor = 0;          // every alloc of the instance's life added up
  Bytes pcm;                           // every call's output, in order
  OutputFormat format = {};            // the format announced last
  std::vector<int> results;            // of the calls that had input
  std::vector<std::string> lastErrors; // AACDecLastErr after each of those calls ("" for none)
};

// Hands each buffer over until it is taken, into the host's own output buffer, then calls
// without input until the end of the stream; the instance is deleted and must have given back
// every block.
HostRun decode_through_library(const std::vector<Bytes> &buffers,
                               const LibrarySettings &settings = {});
// The stream in 4096-byte buffers.
HostRun decode_through_library(const Bytes &stream);

} // namespace e2e

#endif
