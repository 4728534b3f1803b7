// The library as a host loads and feeds it, timed: shared by library_bench and library_once.
#ifndef AACD_BENCH_LIBRARY_DECODE_H
#define AACD_BENCH_LIBRARY_DECODE_H

#include "aacd_host.h"
#include "core_harness.h"

#include <cstdint>
#include <string>
#include <vector>

const uint32_t kHostBufferBytes = 4096;

// CPU time of this thread: what the decode costs, whatever else the machine runs meanwhile.
double cpu_seconds();

struct Pass {
  double seconds = 1e30;
  uint64_t samples = 0; // per channel
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint64_t checksum = 0; // keeps the output observable
};

uint64_t sum_bytes(const void *data, uint32_t bytes);

// The library as a host loads it: dlopen and the operations of the query.
struct Library : AacdHostOps {
  void *handle = nullptr;
  bool load(const std::string &path);
};

// How a host hands a stream over: its declared format, codec data for a raw stream, buffers
// of chunk bytes, each one frame where framed.
struct Feed {
  uint32_t format = STREAM_ADTS;
  std::vector<uint8_t> codecData;
  uint32_t chunk = kHostBufferBytes;
  bool framed = false;
};

// One decode of the whole stream through the library, the way a host feeds it, into 16-bit
// words.
Pass decode_with_library(const Library &lib, const core_test::Bytes &stream,
                         const Feed &feed = Feed());

#endif
