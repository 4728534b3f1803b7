// Helpers for the tests of start-up, the bit reader, the header parsers and the packing: an
// instance set up as creation leaves it, staged bytes in an exactly-sized heap block, and a bit
// writer for building headers field by field.
#ifndef DEC_TEST_SUPPORT_H
#define DEC_TEST_SUPPORT_H

#include "aacd_codes.h"
#include "dec/bitreader.h"
#include "fake_core.h"
#include "host_memory.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace dec_test {

// An instance with the creation defaults that start-up and the parsers read, allocating
// through the counting host memory. Blocks it obtains are released the way AACDecDelete
// releases them (every non-NULL base below numMemRequests, then the ADIF array).
struct Instance {
  AACDecInstance dec;
  std::unique_ptr<uint8_t[]> staged; // exactly the staged bytes, so ASan sees any overread

  Instance() {
    init();
  }
  ~Instance() {
    releaseOwned();
  }
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  // Back to the state after creation, releasing what the last start-up obtained.
  void reset() {
    releaseOwned();
    staged.reset();
    init();
  }

  void init() {
    std::memset(&dec, 0, sizeof dec);
    dec.memOpsCopy = *host_memory::ops();
    dec.memOps = &dec.memOpsCopy;
    dec.sampleRate = 44100;
    dec.channels = 2;
    dec.depth = 16;
    dec.header.channelConfig = -1;
    dec.header.samplingIndex = -1;
  }

  void stage(const std::vector<uint8_t> &bytes) {
    staged.reset(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(staged.get(), bytes.data(), bytes.size());
    dec.inner.data = staged.get();
    dec.inner.offset = 0;
    dec.inner.filled = static_cast<uint32_t>(bytes.size());
  }

  // Stages the bytes and starts the reader over them with headerBits 0, as the driver does.
  void readFrom(const std::vector<uint8_t> &bytes) {
    stage(bytes);
    dec.headerBits = 0;
    bs_readinit(&dec, dec.inner.data, dec.inner.filled);
  }

  void releaseOwned() {
    CoreConfig &c = dec.coreConfig;
    for (uint32_t i = 0; i < c.numMemRequests && i < AACD_MAX_MEM_REQUESTS; i++)
      if (c.memRequests[i].base != nullptr) dec.memOps->release(c.memRequests[i].base);
    for (MemRequest &r : c.memRequests) r.base = nullptr;
    if (dec.header.progConfigs != nullptr) dec.memOps->release(dec.header.progConfigs);
    dec.header.progConfigs = nullptr;
  }
};

// Writes fields most significant bit first.
class BitWriter {
public:
  BitWriter &put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      used_++;
    }
    return *this;
  }
  BitWriter &bytes(const std::vector<uint8_t> &b) {
    for (uint8_t v : b) put(v, 8);
    return *this;
  }
  BitWriter &align() {
    used_ = 8 * bytes_.size();
    return *this;
  }
  const std::vector<uint8_t> &data() const {
    return bytes_;
  }

private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace dec_test

#endif
