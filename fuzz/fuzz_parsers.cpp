// libFuzzer target for everything that parses staged bytes: the first input byte picks the
// declared stream format and the packing set-up, the rest is the staged window, copied into an
// exactly-sized block so that AddressSanitizer reports any read outside it.
#include "aacd_core.h"
#include "aacd_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void *hostAlloc(uint32_t size) {
  return std::malloc(size ? size : 1);
}
void hostRelease(void *block) {
  std::free(block);
}
void unused() {}

void releaseAll(AACDecInstance *dec) {
  for (MemRequest &r : dec->coreConfig.memRequests) {
    std::free(r.base);
    r.base = nullptr;
  }
  std::free(dec->header.progConfigs);
  dec->header.progConfigs = nullptr;
}

void newInstance(AACDecInstance *dec, uint32_t format, uint8_t *window, uint32_t length) {
  std::memset(dec, 0, sizeof *dec);
  dec->memOpsCopy = {unused, hostAlloc, hostRelease, unused};
  dec->memOps = &dec->memOpsCopy;
  dec->sampleRate = 44100;
  dec->channels = 2;
  dec->depth = 16;
  dec->header.channelConfig = -1;
  dec->header.samplingIndex = -1;
  dec->streamFormat = format;
  dec->inner.data = window;
  dec->inner.filled = length;
}

// ADTS headers one after another, consumed as the decode driver consumes them.
void adtsHeaders(AACDecInstance *dec) {
  while (dec->inner.filled > 0) {
    dec->headerBits = 0;
    bs_readinit(dec, dec->inner.data + dec->inner.offset, dec->inner.filled);
    if (get_adts_header(dec, &dec->header) != 0) return;
    uint32_t q = static_cast<uint32_t>(dec->headerBits) / 8;
    if (q > dec->inner.filled) std::abort();
    dec->inner.offset += q;
    dec->inner.filled -= q;
  }
}

void packing(AACDecInstance *dec, const uint8_t *bytes, size_t size, uint8_t mode) {
  const int channels = 1 + mode % 10;
  const int samples = static_cast<int>(size / 4 / channels);
  if (samples == 0) return;
  std::vector<int32_t> words(static_cast<size_t>(samples) * channels);
  std::memcpy(words.data(), bytes, words.size() * 4);
  static const uint32_t depths[] = {16, 24, 32, 16};
  dec->depth = depths[(mode >> 4) & 3];
  dec->coreConfig.pcmBits = static_cast<uint8_t>(depths[(mode >> 6) & 3]);
  dec->outputFormat.mapFromHost = 1;
  for (int i = 0; i < 8; i++) dec->outputFormat.channelMap[i] = 1 + (bytes[i % size] % 11);
  sample_32_to_16(dec, words.data(), words.data(), samples, channels);
}

} // namespace

// A core stand-in: two blocks, and the raw set-up's word in the first of them.
extern "C" int aacd_query_dec_mem(CoreConfig *config) {
  config->numMemRequests = 2;
  config->memRequests[0].size = 64;
  config->memRequests[1].size = 0;
  return 0;
}
extern "C" int aacd_decoder_init(CoreConfig *config) {
  config->coreWordPtr = static_cast<uint32_t *>(config->memRequests[0].base);
  return 0;
}
extern "C" int aacd_decode_frame(CoreConfig *, FrameInfo *, int32_t *, const uint8_t *, uint32_t) {
  return AACD_ERROR_EOF;
}
extern "C" const char *aacd_decode_versionInfo(void) {
  return "fuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const uint32_t length = static_cast<uint32_t>(size - 1);
  uint8_t *window = static_cast<uint8_t *>(std::malloc(length ? length : 1));
  std::memcpy(window, data + 1, length);

  AACDecInstance dec;
  newInstance(&dec, mode & 3, window, length);
  adtsHeaders(&dec);

  newInstance(&dec, mode & 3, window, length);
  bs_readinit(&dec, window, length);
  if (get_adif_header(&dec, &dec.header) == 1 && static_cast<uint32_t>(dec.headerBits) / 8 > length)
    std::abort();
  releaseAll(&dec);

  newInstance(&dec, mode & 3, window, length);
  if (initAACDec(&dec) == AACDEC_OK && dec.isAdts) adtsHeaders(&dec);
  if (dec.inner.offset + dec.inner.filled != length) std::abort();
  releaseAll(&dec);

  if (length > 0) packing(&dec, window, length, mode);
  std::free(window);
  return 0;
}
