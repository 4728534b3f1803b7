// libFuzzer target for the whole decode path: libaacd_wrap.so over the real core, driven the way
// the decode contract tells a host to drive it. A few leading bytes configure the instance and
// the host; the rest is the stream, fed in chunks until AACDEC_END_OF_STREAM, with a reset
// between calls now and then. Every call is checked against the contract and any violation traps:
//  - the host's counter never passes the bytes offered and never goes back;
//  - *outLen is at most 24576, 0 on every result but 0 and 0x200, and the reported bytes of a
//    host buffer were written (a canary fill must be gone from them); a buffer the library
//    allocated is a live 24576-byte block of the host's;
//  - a buffer the host passes comes back unchanged;
//  - the stream ends within 4 calls per input byte and 64 more;
//  - after AACDecDelete nothing the instance allocated is left, nothing was released twice.
#include "aacd_api.h"
#include "host_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Input layout: seven configuration bytes, then (when passed by pointer) the codec data, then
// the stream.
struct Config {
  uint32_t streamFormat; // 0..3, or 7: not a format
  bool framed;
  enum { NO_CODEC_DATA, CODEC_DATA_POINTER, CODEC_DATA_IN_BAND } codecData;
  uint32_t depth;
  bool layoutTable;
  bool hostOutput; // the host passes its own output buffer
  uint32_t codecDataSize;
  uint32_t maxChannels;
  uint8_t layoutMask; // bit i: a layout for i + 1 channels
  uint8_t layoutSeed;
  uint32_t chunks[2];  // host buffer sizes, used in turn
  uint32_t resetEvery; // AACDecReset after every that many calls; 0 for never
  int failAlloc;       // the Nth allocation after creation fails; 0 for none
};

constexpr size_t kConfigBytes = 7;

Config parseConfig(const uint8_t *b) {
  static const uint32_t formats[] = {STREAM_AUTO, STREAM_ADTS, STREAM_ADIF, STREAM_RAW, 7};
  static const uint32_t depths[] = {16, 24, 32, 16};
  Config c;
  c.streamFormat = formats[b[0] % 5];
  c.framed = b[1] & 1;
  c.codecData = static_cast<decltype(c.codecData)>(((b[1] >> 1) & 3) % 3);
  c.depth = depths[(b[1] >> 3) & 3];
  c.layoutTable = b[1] & 0x20;
  c.hostOutput = b[1] & 0x40;
  c.codecDataSize = b[2] & 15;
  c.maxChannels = (b[2] >> 4) % 10;
  c.layoutMask = b[3];
  c.layoutSeed = b[4];
  c.chunks[0] = 1 + b[5] * 32u;
  c.chunks[1] = 1 + b[6] % 64u;
  c.resetEvery = (b[6] >> 6) ? 4u << (b[6] >> 6) : 0;
  c.failAlloc = (b[1] & 0x80) ? 1 + b[4] % 24 : 0;
  return c;
}

// Channel codes 1..11 for each layout the table gives, kept alive for the whole decode.
struct Layouts {
  uint32_t codes[10][10];
  LayoutTable table;
};

void fillLayouts(const Config &c, Layouts *l) {
  std::memset(l, 0, sizeof *l);
  l->table.maxChannels = c.maxChannels;
  for (uint32_t n = 1; n <= 9; n++) {
    if (!(c.layoutMask & (1u << ((n - 1) & 7)))) continue;
    for (uint32_t i = 0; i < n; i++) l->codes[n][i] = 1 + (c.layoutSeed + 3 * i + n) % 11;
    l->table.layouts[n] = l->codes[n];
  }
}

struct CodecData {
  uint32_t size;
  const uint8_t *bytes;
};

constexpr uint32_t kCanary = 0xA5C3E15Au;

// FAAD2 inside the core carries no coverage instrumentation. What it leaves behind does: the
// core publishes its arena's peak and current use in the block's core words, and the frame's
// results and error differ by the path FAAD2 took. libFuzzer counts each non-zero entry of this
// section as a feature, so new values of these become new coverage.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t coreFeatures[1 << 14];

void feature(uint32_t kind, uint32_t value) {
  const uint32_t h = (kind * 0x9E3779B1u) ^ (value * 0x85EBCA6Bu);
  coreFeatures[(h ^ (h >> 15)) & (sizeof coreFeatures - 1)] = 1;
}

void coreStateFeedback(const AACDecInstance *dec, int result, uint32_t outLen) {
  const uint32_t *words = dec->coreConfig.memRequests[0].coreWords;
  feature(0, words[0] >> 8); // arena peak, 256-byte steps
  feature(1, words[1] >> 8); // arena bytes in use
  feature(2, dec->lastError);
  feature(3, dec->frameInfo.channels);
  feature(4, dec->frameInfo.sampleRate);
  feature(5, static_cast<uint32_t>(result));
  feature(6, outLen);
}

class Host {
public:
  Host(AACDecInstance *dec, const Config &c, size_t inputBytes)
      : dec_(dec), config_(c), callBound_(4 * inputBytes + 64) {
    if (c.hostOutput) hostBuffer_.resize(AACD_OUTPUT_BUFFER_SIZE / 4);
  }

  // Feeds the buffers in turn, then no buffer until the end of the stream.
  void run(const std::vector<std::vector<uint8_t>> &buffers) {
    for (const std::vector<uint8_t> &buffer : buffers) {
      uint8_t *src = const_cast<uint8_t *>(buffer.data());
      const uint32_t len = static_cast<uint32_t>(buffer.size());
      uint32_t consumed = 0;
      while (consumed < len) {
        const uint32_t before = consumed;
        decode(src, len, &consumed);
        check(consumed >= before && consumed <= len);
      }
    }
    for (;;) {
      uint32_t consumed = 0;
      if (decode(nullptr, 0, &consumed) == AACDEC_END_OF_STREAM) return;
      check(consumed == 0);
    }
  }

private:
  int decode(uint8_t *src, uint32_t len, uint32_t *consumed) {
    check(++calls_ <= callBound_);
    if (config_.resetEvery && calls_ % config_.resetEvery == 0) {
      const int r = AACDecReset(dec_);
      check(r == AACDEC_OK || r == AACDEC_ERR_CORE_INIT);
    }
    int32_t *out = nullptr;
    if (config_.hostOutput) {
      out = reinterpret_cast<int32_t *>(hostBuffer_.data());
      for (uint32_t &w : hostBuffer_) w = kCanary;
    }
    int32_t *const passed = out;
    uint32_t outLen = 0xFFFFFFFFu;
    const int r = AACDecFrameDecode(dec_, src, len, consumed, &out, &outLen);
    checkResult(r, outLen);
    coreStateFeedback(dec_, r, outLen);
    if (passed != nullptr) {
      check(out == passed);
      checkWritten(outLen);
    } else if (out != nullptr) {
      check(host_memory::sizeOf(out) == AACD_OUTPUT_BUFFER_SIZE);
      host_memory::ops()->release(out);
    }
    check(host_memory::badReleases() == 0);
    return r;
  }

  static void checkResult(int r, uint32_t outLen) {
    const int base = r & ~AACDEC_FORMAT_CHANGED;
    const bool success = r == AACDEC_OK || r == AACDEC_FORMAT_CHANGED;
    check(success ||
          (base >= AACDEC_ERR_FRAME && base <= AACDEC_ERR_CORE_INIT &&
           !(r & AACDEC_FORMAT_CHANGED)) ||
          r == AACDEC_NEED_MORE_DATA || r == AACDEC_END_OF_STREAM);
    check(outLen <= AACD_OUTPUT_BUFFER_SIZE);
    check(success || outLen == 0);
  }

  // Two canary words in a row inside the reported bytes mean the library claimed bytes it never
  // wrote (decoded PCM holds that pattern with a chance of 2^-64 per word pair).
  void checkWritten(uint32_t outLen) const {
    for (uint32_t i = 0; i + 1 < outLen / 4; i += 2)
      check(!(hostBuffer_[i] == kCanary && hostBuffer_[i + 1] == kCanary));
  }

  AACDecInstance *dec_;
  const Config &config_;
  const size_t callBound_;
  size_t calls_ = 0;
  std::vector<uint32_t> hostBuffer_;
};

void configure(AACDecInstance *dec, const Config &c, const Layouts &layouts, CodecData *codec) {
  uint32_t word = c.streamFormat;
  AACDecSetPara(dec, PARAM_STREAM_FORMAT, &word);
  word = c.framed;
  AACDecSetPara(dec, PARAM_FRAMED_INPUT, &word);
  word = c.depth;
  check(AACDecSetPara(dec, PARAM_DEPTH, &word) == AACDEC_OK);
  if (c.codecData != Config::NO_CODEC_DATA) AACDecSetPara(dec, PARAM_CODEC_DATA, codec);
  if (c.layoutTable)
    AACDecSetPara(dec, PARAM_LAYOUT_TABLE, const_cast<LayoutTable *>(&layouts.table));
}

// The stream cut into host buffers of the two chunk sizes in turn, each exactly sized.
std::vector<std::vector<uint8_t>> cutStream(const Config &c, const uint8_t *stream, size_t size) {
  std::vector<std::vector<uint8_t>> buffers;
  for (size_t at = 0, turn = 0; at < size; turn ^= 1) {
    const size_t n = std::min<size_t>(c.chunks[turn], size - at);
    buffers.emplace_back(stream + at, stream + at + n);
    at += n;
  }
  return buffers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kConfigBytes) return 0;
  const Config config = parseConfig(data);
  data += kConfigBytes;
  size -= kConfigBytes;

  // Codec data passed by pointer sits in a block of its own, exactly sized.
  std::vector<uint8_t> codecBytes;
  CodecData codec = {config.codecDataSize, nullptr};
  if (config.codecData == Config::CODEC_DATA_POINTER) {
    if (size < config.codecDataSize) return 0;
    codecBytes.assign(data, data + config.codecDataSize);
    codec.bytes = codecBytes.data();
    data += config.codecDataSize;
    size -= config.codecDataSize;
  }
  Layouts layouts;
  fillLayouts(config, &layouts);

  host_memory::reset();
  AACDecInstance *dec = AACDecCreate(host_memory::ops());
  check(dec != nullptr);
  configure(dec, config, layouts, &codec);
  if (config.failAlloc) host_memory::failAt(config.failAlloc);

  Host host(dec, config, size);
  host.run(cutStream(config, data, size));

  check(AACDecDelete(dec) == AACDEC_OK);
  check(host_memory::liveBlocks() == 0);
  check(host_memory::badReleases() == 0);
  return 0;
}
