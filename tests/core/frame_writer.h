// Builds frames field by field, most significant bit first, for the crafted-frame tests.
#ifndef AACD_TESTS_CORE_FRAME_WRITER_H
#define AACD_TESTS_CORE_FRAME_WRITER_H

#include <stdint.h>

#include <vector>

#include "tables/huffman_codes.h"

namespace core_test {

struct FrameWriter {
  std::vector<int> bits;

  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(int(value >> i & 1));
  }
  /* The codeword of symbol `index` of a book (0: scale factors, 1 to 11: spectral). */
  void put_code(uint32_t book, uint32_t index) {
    const uint32_t entry = kHuffCodes[kHuffCodeStart[book] + index];
    put(entry >> 5, int(entry & 31));
  }
  void put_scale_difference(int difference) {
    put_code(0, uint32_t(difference + 60));
  }
  void align() {
    while (bits.size() % 8) bits.push_back(0);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> frame((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) frame[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    return frame;
  }
};

} // namespace core_test

#endif
