// The bit reader of aacdec's own parsers (AudioSpecificConfig, LATM): most significant bit
// first over `size` bytes; a read past the end gives zeros and sets `overrun`.
#ifndef AACDEC_MSB_BIT_READER_H
#define AACDEC_MSB_BIT_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aacdec {

class MsbBitReader {
public:
  MsbBitReader(const uint8_t *data, size_t size) : data_(data), bits_(uint64_t(size) * 8) {}
  uint32_t get(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  // Moves on by `n` bits, which must lie within the bytes.
  void skip(uint64_t n) {
    if (n > left()) {
      overrun_ = true;
      pos_ = bits_;
    } else {
      pos_ += n;
    }
  }
  // `n` bits from here into `out`, starting on a byte; the last byte's unused bits are zero.
  void copy(uint64_t n, std::vector<uint8_t> &out) {
    out.clear();
    if (n > left()) {
      skip(n);
      return;
    }
    out.resize(size_t((n + 7) / 8));
    for (size_t i = 0; i < out.size(); ++i) {
      const unsigned take = unsigned(n >= 8 ? 8 : n);
      out[i] = uint8_t(get(take) << (8 - take));
      n -= take;
    }
  }
  uint64_t left() const {
    return bits_ - pos_;
  }
  uint64_t position() const {
    return pos_;
  }
  bool overrun() const {
    return overrun_;
  }
  void byte_align() {
    skip((8 - pos_ % 8) % 8);
  }

private:
  uint32_t bit() {
    if (pos_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = data_[pos_ / 8] >> (7 - pos_ % 8) & 1;
    ++pos_;
    return b;
  }
  const uint8_t *data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

} // namespace aacdec

#endif
