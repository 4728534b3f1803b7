// libFuzzer target for everything that parses staged bytes, over the scripted core: the ADTS
// header search as the decode driver walks it, the ADIF header parser, stream start-up with
// format detection, and the packing. The first byte picks the declared stream format and the
// packing set-up, the second the scripted core's answers; the rest is the staged window, copied
// into an exactly-sized block so that AddressSanitizer reports any read outside it.
#include "aacd_api.h"
#include "aacd_core.h"
#include "dec/adif.h"
#include "dec/adts.h"
#include "dec/bitreader.h"
#include "dec/output.h"
#include "dec/startup.h"
#include "fake_core.h"
#include "host_memory.h"
#include "wrap/lifecycle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// An instance as AACDecCreate leaves it, but staging over the fuzzer's window.
AACDecInstance *newInstance(uint32_t format, uint8_t *window, uint32_t length) {
  auto *dec = static_cast<AACDecInstance *>(host_memory::ops()->alloc(sizeof(AACDecInstance)));
  std::memset(dec, 0, sizeof *dec);
  dec->memOpsCopy = *host_memory::ops();
  dec->memOps = &dec->memOpsCopy;
  set_instance_defaults(dec);
  dec->streamFormat = format;
  dec->inner.data = window;
  dec->inner.filled = length;
  dec->inner.capacity = length;
  dec->inner.threshold = length;
  return dec;
}

// Releases what the instance owns (the window is the harness's); nothing may stay behind.
void deleteInstance(AACDecInstance *dec) {
  dec->inner.data = nullptr;
  check(AACDecDelete(dec) == AACDEC_OK);
  check(host_memory::liveBlocks() == 0);
  check(host_memory::badReleases() == 0);
}

// ADTS headers one after another, consumed as the decode driver consumes them.
void adtsHeaders(AACDecInstance *dec) {
  while (dec->inner.filled > 0) {
    dec->headerBits = 0;
    bs_readinit(dec, dec->inner.data + dec->inner.offset, dec->inner.filled);
    const int g = get_adts_header(dec, &dec->header);
    const uint32_t q = static_cast<uint32_t>(dec->headerBits) / 8;
    if (g == AACD_ADTS_CUT_OFF) check(q < dec->inner.filled);
    if (g != 0) return;
    check(q > 0 && q <= dec->inner.filled);
    dec->inner.offset += q;
    dec->inner.filled -= q;
  }
}

void adifHeader(uint32_t format, uint8_t *window, uint32_t length) {
  AACDecInstance *dec = newInstance(format, window, length);
  bs_readinit(dec, window, length);
  if (get_adif_header(dec, &dec->header) >= 0)
    check(static_cast<uint32_t>(dec->headerBits) / 8 <= length);
  deleteInstance(dec);
}

// Start-up moves staged bytes only within the window, whatever the core answers.
void startUp(uint32_t format, uint8_t coreScript, uint8_t *window, uint32_t length) {
  fake_core::reset();
  fake_core::Script &script = fake_core::script();
  if (coreScript & 1) script.queryResults.push_back(AACPD_ERROR_INVALID_PARAMETERS);
  if (coreScript & 2) script.initResults.push_back(AACD_ERROR_INIT);
  static const std::vector<uint32_t> memSizes[] = {
      {4096, 0, 1024}, {}, {8}, {0, 0, 0, 0, 0, 0, 0, 64}};
  script.memSizes = memSizes[(coreScript >> 2) & 3];
  if (coreScript & 16) host_memory::failAt(2 + ((coreScript >> 5) & 3));

  AACDecInstance *dec = newInstance(format, window, length);
  for (int attempt = 0; attempt < 2 && dec->started == 0; attempt++) {
    const int r = start_up_stream(dec);
    check(dec->inner.offset + dec->inner.filled == length);
    if (r != AACDEC_OK) continue;
    check(dec->started == 1);
    if (dec->isAdts) adtsHeaders(dec);
    check(dec->inner.offset + dec->inner.filled == length);
  }
  deleteInstance(dec);
  host_memory::reset(); // ends the allocation failure
}

void packing(uint8_t *window, uint32_t length, uint8_t mode) {
  const int channels = 1 + mode % 8;
  const int samples = static_cast<int>(length / 4 / channels);
  if (samples == 0) return;
  std::vector<int32_t> words(static_cast<size_t>(samples) * channels);
  std::memcpy(words.data(), window, words.size() * 4);
  static const uint32_t depths[] = {16, 24, 32, 16};
  AACDecInstance *dec = newInstance(STREAM_AUTO, window, length);
  dec->depth = depths[(mode >> 4) & 3];
  dec->coreConfig.pcmBits = static_cast<uint8_t>(depths[(mode >> 6) & 3]);
  dec->outputFormat.mapFromHost = 1;
  for (int i = 0; i < 8; i++) dec->outputFormat.channelMap[i] = 1 + (window[i % length] % 11);
  pack_samples(dec, words.data(), words.data(), samples, channels);
  deleteInstance(dec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t coreScript = data[1];
  const uint32_t format = (mode & 4) ? 4 + (mode & 3) : (mode & 3);
  const uint32_t length = static_cast<uint32_t>(size - 2);
  uint8_t *window = static_cast<uint8_t *>(std::malloc(length ? length : 1));
  std::memcpy(window, data + 2, length);
  host_memory::reset();

  AACDecInstance *dec = newInstance(format, window, length);
  adtsHeaders(dec);
  deleteInstance(dec);
  adifHeader(format, window, length);
  startUp(format, coreScript, window, length);
  if (length > 0) packing(window, length, mode);

  std::free(window);
  return 0;
}
