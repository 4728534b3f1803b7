// libFuzzer target for the whole decode path: libaacd_wrap.so over the real core, driven the way
// the decode contract tells a host to drive it. A few leading bytes configure the instance and
// the host; the rest is the stream, fed in chunks until AACDEC_END_OF_STREAM, with a reset or a
// new output depth between calls now and then. Every call is checked against the contract and
// any violation traps:
//  - the host's counter never passes the bytes offered and never goes back;
//  - *outLen is at most 24576, 0 on every result but 0 and 0x200, and the reported bytes of a
//    host buffer were written (a canary fill must be gone from them); a buffer the library
//    allocated is a live 24576-byte block of the host's;
//  - a buffer the host passes comes back unchanged;
//  - a call without PCM hands *outBuf back as passed: the host's buffer, or NULL, so that no
//    block of the library's is left behind;
//  - no PCM before the first AACDEC_FORMAT_CHANGED; every PCM buffer is a whole number of
//    sample frames of the announced channel count and depth, the depth the host set last, and
//    the record still reads as announced;
//  - the stream ends within 4 calls per input byte and 64 more, and once the input is over,
//    within 16 calls more than the bytes then staged, with nothing left staged;
//  - after AACDecDelete nothing the instance allocated is left, nothing was released twice.
#include "aacd_api.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The host's memory functions: every block is tracked, and releasing one that is not live traps.
// Large blocks (the core's) are not given back to the sanitizer's allocator, which maps fresh
// pages for each: they wait, poisoned so that any use still reports, for an allocation of the
// same size. Like any allocator's, a block comes with what it last held.
namespace heap {

struct Block {
  void *base;
  uint32_t size;
};

constexpr uint32_t kKeptFrom = 64 * 1024;
constexpr size_t kMaxLive = 64;
constexpr size_t kMaxKept = 4;

Block live[kMaxLive];
size_t liveCount = 0;
Block kept[kMaxKept];
size_t keptCount = 0;
int allocCalls = 0;
int failingCall = 0;

void *alloc(uint32_t size) {
  if (++allocCalls == failingCall) return nullptr;
  check(liveCount < kMaxLive);
  void *base = nullptr;
  for (size_t i = 0; i < keptCount && base == nullptr; i++) {
    if (kept[i].size != size) continue;
    base = kept[i].base;
    kept[i] = kept[--keptCount];
    ASAN_UNPOISON_MEMORY_REGION(base, size);
  }
  if (base == nullptr) base = malloc(size ? size : 1);
  check(base != nullptr);
  live[liveCount++] = {base, size};
  return base;
}

void release(void *base) {
  size_t i = 0;
  while (i < liveCount && live[i].base != base) i++;
  check(i < liveCount); // a double, foreign or NULL release
  const Block block = live[i];
  live[i] = live[--liveCount];
  if (block.size >= kKeptFrom && keptCount < kMaxKept) {
    ASAN_POISON_MEMORY_REGION(block.base, block.size);
    kept[keptCount++] = block;
  } else {
    free(block.base);
  }
}

// 0 when the block is not live.
uint32_t sizeOf(const void *base) {
  for (size_t i = 0; i < liveCount; i++)
    if (live[i].base == base) return live[i].size;
  return 0;
}

// The nth allocation from now on fails; 0 for none.
void failAt(int n) {
  failingCall = n > 0 ? allocCalls + n : 0;
}

MemoryOps ops = {nullptr, alloc, release, nullptr};

} // namespace heap

// Input layout: seven configuration bytes, then (when passed by pointer) the codec data, then
// the stream. Byte 0: the format in its low three bits, the depth changes above them.
struct Config {
  uint32_t streamFormat;     // 0..3, or 7: not a format
  uint32_t depthChangeEvery; // the host sets the next depth after every that many calls; 0: never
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
  c.streamFormat = formats[(b[0] & 7) % 5];
  c.depthChangeEvery = 3u * (b[0] >> 3);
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

constexpr uint32_t kCanary = 0xA5C3E15Au;

// The canary is filled and looked for on every call over the whole host buffer, the harness's
// own vector: no coverage worth having and no access to check, so it runs at memory speed.
#define HARNESS_ONLY __attribute__((no_sanitize("coverage", "address", "undefined")))

HARNESS_ONLY void fillCanary(uint32_t *words, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) words[i] = kCanary;
}

// Two canary words in a row inside the reported bytes mean the library claimed bytes it never
// wrote (decoded PCM holds that pattern with a chance of 2^-64 per word pair).
HARNESS_ONLY bool canaryLeft(const uint32_t *words, uint32_t outLen) {
  bool found = false;
  for (uint32_t i = 0; i + 1 < outLen / 4; i += 2)
    found |= words[i] == kCanary && words[i + 1] == kCanary;
  return found;
}

uint32_t nextDepth(uint32_t depth) {
  return depth == 16 ? 24 : depth == 24 ? 32 : 16;
}

class Host {
public:
  Host(AACDecInstance *dec, const Config &c, size_t inputBytes)
      : dec_(dec), config_(c), callBound_(4 * inputBytes + 64), depth_(c.depth) {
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
    // Staged bytes that can never give a frame are dropped once no input can reach them.
    const size_t drainBound = dec_->inner.filled + 16;
    for (size_t drained = 0;; drained++) {
      check(drained < drainBound);
      uint32_t consumed = 0;
      if (decode(nullptr, 0, &consumed) == AACDEC_END_OF_STREAM) break;
      check(consumed == 0);
    }
    check(dec_->inner.filled == 0);
  }

private:
  int decode(uint8_t *src, uint32_t len, uint32_t *consumed) {
    check(++calls_ <= callBound_);
    if (config_.resetEvery && calls_ % config_.resetEvery == 0) {
      const int r = AACDecReset(dec_);
      check(r == AACDEC_OK || r == AACDEC_ERR_CORE_INIT);
    }
    if (config_.depthChangeEvery && calls_ % config_.depthChangeEvery == 0) {
      depth_ = nextDepth(depth_);
      check(AACDecSetPara(dec_, PARAM_DEPTH, &depth_) == AACDEC_OK);
    }
    int32_t *out = nullptr;
    if (config_.hostOutput) {
      fillCanary(hostBuffer_.data(), static_cast<uint32_t>(hostBuffer_.size()));
      out = reinterpret_cast<int32_t *>(hostBuffer_.data());
    }
    int32_t *const passed = out;
    uint32_t outLen = 0xFFFFFFFFu;
    const int r = AACDecFrameDecode(dec_, src, len, consumed, &out, &outLen);
    checkResult(r, outLen);
    if (outLen == 0) check(out == passed);
    if (r == AACDEC_FORMAT_CHANGED) announced();
    if (outLen != 0) checkPcmFormat(outLen);
    if (passed != nullptr) {
      check(out == passed);
      check(!canaryLeft(hostBuffer_.data(), outLen));
    } else if (out != nullptr) {
      check(heap::sizeOf(out) == AACD_OUTPUT_BUFFER_SIZE);
      heap::release(out);
    }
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

  OutputFormat readFormat() const {
    OutputFormat f;
    check(AACDecGetPara(dec_, PARAM_OUTPUT_FORMAT, &f) == AACDEC_OK);
    return f;
  }

  void announced() {
    format_ = readFormat();
    check(format_.channels >= 1 && format_.channels <= 8);
    check(format_.depth == depth_ && format_.width == depth_);
    announced_ = true;
  }

  // PCM only in the format announced last, at the depth the host asked for.
  void checkPcmFormat(uint32_t outLen) const {
    check(announced_);
    check(format_.depth == depth_);
    check(outLen % (format_.channels * (format_.depth / 8)) == 0);
    const OutputFormat now = readFormat();
    check(now.sampleRate == format_.sampleRate && now.channels == format_.channels &&
          now.depth == format_.depth && now.width == format_.width);
  }

  AACDecInstance *dec_;
  const Config &config_;
  const size_t callBound_;
  size_t calls_ = 0;
  uint32_t depth_; // the depth set last
  bool announced_ = false;
  OutputFormat format_ = {}; // as read at the last announcement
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

  heap::failAt(0);
  AACDecInstance *dec = AACDecCreate(&heap::ops);
  check(dec != nullptr);
  configure(dec, config, layouts, &codec);
  heap::failAt(config.failAlloc);

  Host host(dec, config, size);
  host.run(cutStream(config, data, size));

  check(AACDecDelete(dec) == AACDEC_OK);
  check(heap::liveCount == 0);
  return 0;
}
