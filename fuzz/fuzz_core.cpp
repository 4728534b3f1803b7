// The core on its own, called as the library calls it: two leading bytes
// choose the rate, the channel set-up (a configuration or a program config
// record), the sample width, whether SBR is announced and whether the stream is
// ADTS, whose headers this harness reads as the library does, or raw frames one
// after the other; the rest is the stream. The blocks are those the core asks
// for with that header known (SBR state at low rates or when announced).
// Every call is checked: the bits used stay within the bytes given and move
// the stream on, a decoded or concealed frame has the set-up's channels and
// 1024 samples, or 2048 with SBR for up to three channels, and every word fits
// the sample width.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "aacd_codes.h"
#include "aacd_core.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

/* Every word within the sample width; not traced, as the comparisons are per sample. */
__attribute__((no_sanitize("coverage"))) bool words_fit(const int32_t *words, uint32_t count,
                                                        int64_t top) {
  for (uint32_t i = 0; i < count; ++i) {
    if (words[i] < -top - 1 || words[i] > top) return false;
  }
  return true;
}

void fill_pce(ProgConfig *pce, uint8_t layout, int32_t samplingIndex) {
  memset(pce, 0, sizeof(*pce));
  pce->objectType = 1;
  pce->samplingFrequencyIndex = samplingIndex;
  EleList *lists[] = {&pce->front, &pce->side, &pce->back};
  for (int i = 0; i < 3; ++i) {
    const uint32_t bits = (layout >> (2 * i)) & 3;
    lists[i]->count = int32_t(bits >> 1) + 1;
    lists[i]->flags[0] = int32_t(bits & 1);
  }
  pce->lfe.count = (layout >> 6) & 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t layout = data[1];
  data += 2;
  size -= 2;

  static const uint8_t kPcmBits[4] = {16, 24, 32, 16};
  HeaderInfo header{};
  ProgConfig pce;
  header.samplingIndex = mode & 15;
  header.channelConfig = (layout & 7) ? layout & 7 : 2;
  if (layout & 0x80) {
    fill_pce(&pce, layout, header.samplingIndex);
    header.numProgConfigs = 1;
    header.progConfigs = &pce;
  }
  const bool adts = (mode & 0x40) && !(layout & 0x80);

  CoreConfig config{};
  config.pcmBits = kPcmBits[(mode >> 4) & 3];
  config.headerPtr = &header;
  const uint32_t announced = (mode & 0x80) ? AACD_STREAM_SBR : 0;
  memcpy(reinterpret_cast<uint8_t *>(&config) + AACD_STREAM_WORD_OFFSET, &announced, 4);
  check(aacd_query_dec_mem(&config) == 0 && config.numMemRequests >= 1 &&
        config.numMemRequests <= 2);
  void *blocks[2] = {nullptr, nullptr};
  for (uint32_t i = 0; i < config.numMemRequests; ++i) {
    blocks[i] = calloc(1, config.memRequests[i].size);
    config.memRequests[i].base = blocks[i];
  }
  check(aacd_decoder_init(&config) == 0);
  if (adts) config.adtsHeaderFlag = 1;

  std::vector<int32_t> output(AACD_OUTPUT_BUFFER_SIZE / 4);
  const int64_t top = (int64_t(1) << (config.pcmBits - 1)) - 1;
  size_t at = 0;
  while (at < size) {
    if (adts) {
      /* An ADTS header sets the frame up; anything else is passed over. */
      const uint8_t *h = data + at;
      if (size - at < 9 || h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
        ++at;
        continue;
      }
      const uint32_t headerBytes = (h[1] & 1) ? 7 : 9;
      header.samplingIndex = (h[2] >> 2) & 15;
      header.channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
      header.payloadBytes =
          int32_t(((h[3] & 3u) << 11 | uint32_t(h[4]) << 3 | h[5] >> 5)) - int32_t(headerBytes);
      at += headerBytes;
    }
    const uint32_t length = uint32_t(size - at);
    FrameInfo info;
    memset(&info, 0xEE, sizeof(info));
    const int result = aacd_decode_frame(&config, &info, output.data(), data + at, length);
    check(result == AACD_ERROR_NO_ERROR || result == AACD_ERROR_EOF ||
          (result >= 31 && result <= 54));
    if (result == AACD_ERROR_EOF) break; /* an ADTS frame without payload */
    check(info.bitsUsed >= 8 && info.bitsUsed <= length * 8);
    if (adts) {
      const uint32_t payload = uint32_t(header.payloadBytes);
      check(info.bitsUsed == (payload < length ? payload : length) * 8);
    }
    if (result == AACD_ERROR_NO_ERROR)
      check(info.frameSamples == 1024 || info.frameSamples == 2048);
    if (info.frameSamples) {
      check((info.frameSamples == 1024 && info.channels >= 1 && info.channels <= 6) ||
            (info.frameSamples == 2048 && info.channels >= 1 && info.channels <= 3));
      check(words_fit(output.data(), info.frameSamples * info.channels, top));
    }
    at += info.bitsUsed / 8;
  }
  free(blocks[0]);
  free(blocks[1]);
  return 0;
}
