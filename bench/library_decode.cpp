/*
 * Loads the codec library at run time, pushes a whole stream through it and measures the thread's
 * CPU time. Library::load has to succeed first, since decode_with_library calls through the
 * operations it obtains. Parameters are set before any input; the stream then goes in chunk by
 * chunk.
 */
#include "library_decode.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

uint64_t sum_bytes(const void *data, uint32_t bytes) {
  uint64_t sum = 0;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // One byte in 64 is enough to depend on the output cheaply: 4096 bytes take 64 reads.
  for (uint32_t i = 0; i < bytes; i += 64) sum += p[i];
  return sum;
}

namespace {

void *host_alloc(uint32_t size) {
  return std::malloc(size);
}

void host_release(void *block) {
  std::free(block);
}

} // namespace

bool Library::load(const std::string &path) {
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "%s\n", dlerror());
    return false;
  }
  auto query =
      reinterpret_cast<UniACodecQueryInterfaceFn>(dlsym(handle, "UniACodecQueryInterface"));
  // Every bit of the mask must be set; a partial set of operations fails the load.
  return query && (aacd_host_query(query, this) & AACD_HOST_DECODER_OPS) == AACD_HOST_DECODER_OPS;
}

Pass decode_with_library(const Library &lib, const core_test::Bytes &stream, const Feed &feed) {
  Pass pass;
  MemoryOps ops = {nullptr, host_alloc, host_release, nullptr};
  const double begin = cpu_seconds();
  AACDecInstance *dec = lib.create(&ops);
  if (!dec) return pass;
  uint32_t format = feed.format, outputBytes = 0, framed = feed.framed;
  lib.setPara(dec, PARAM_STREAM_FORMAT, &format);
  if (framed) lib.setPara(dec, PARAM_FRAMED_INPUT, &framed);
  struct {
    uint32_t size;
    const uint8_t *bytes;
  } codecData = {uint32_t(feed.codecData.size()), feed.codecData.data()};
  if (codecData.size) lib.setPara(dec, PARAM_CODEC_DATA, &codecData);
  lib.getPara(dec, PARAM_OUTPUT_BUFFER_SIZE, &outputBytes);
  // The extra word rounds up a size that is not a multiple of 4.
  std::vector<int32_t> output(outputBytes / 4 + 1);
  uint64_t pcmBytes = 0;
  for (size_t at = 0;;) {
    const uint32_t len = uint32_t(std::min<size_t>(feed.chunk, stream.size() - at));
    uint8_t *src = len ? const_cast<uint8_t *>(stream.data() + at) : nullptr;
    uint32_t consumed = 0;
    int result = 0;
    // The same chunk is offered until consumed reaches len; after the last one, null input repeats
    // until the end code.
    do {
      int32_t *out = output.data();
      uint32_t outLen = 0;
      result = lib.decode(dec, src, len, &consumed, &out, &outLen);
      // The end code is compared whole first, so its bits are not read as flags.
      if (result != AACDEC_END_OF_STREAM && (result & AACDEC_FORMAT_CHANGED)) {
        OutputFormat f;
        lib.getPara(dec, PARAM_OUTPUT_FORMAT, &f);
        pass.rate = f.sampleRate;
        pass.channels = f.channels;
      }
      pcmBytes += outLen;
      pass.checksum += sum_bytes(out, outLen);
    } while (src ? consumed < len : result != AACDEC_END_OF_STREAM);
    if (!src) break;
    at += len;
  }
  lib.destroy(dec);
  pass.seconds = cpu_seconds() - begin;
  // Two bytes per sample: 4096 bytes of stereo give 1024 per channel.
  pass.samples = pass.channels ? pcmBytes / 2 / pass.channels : 0;
  return pass;
}
