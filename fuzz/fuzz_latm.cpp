// aacdec's LOAS/LATM reader on its own: the input as a LOAS stream fed in pieces (the first
// byte chooses their size), and as one AudioMuxElement. Every access unit handed out must lie
// within the bytes fed, and the reader must take every byte it was given.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "latm.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

void drain(aacdec::LoasReader &reader, size_t fed) {
  aacdec::LatmUnit unit;
  while (reader.next(unit)) {
    check(unit.size <= fed);
    check(unit.size == 0 || unit.data != nullptr);
    // Touch every byte, so that a unit outside the reader's bytes is seen by the sanitizer.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < unit.size; ++i) sum = uint8_t(sum + unit.data[i]);
    (void)sum;
    check(reader.parser().have_config());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t(data[0]) * 7 + 1;
  ++data;
  --size;

  aacdec::LoasReader reader;
  size_t fed = 0;
  while (fed < size) {
    const size_t n = size - fed < piece ? size - fed : piece;
    // A copy of exactly the piece's size, so that a read past it is seen.
    std::vector<uint8_t> bytes(data + fed, data + fed + n);
    reader.feed(bytes.data(), bytes.size());
    fed += n;
    drain(reader, fed);
  }
  reader.finish();
  drain(reader, fed);
  check(reader.left_bytes() <= fed);

  aacdec::LatmParser parser;
  std::vector<uint8_t> element(data, data + size);
  if (parser.parse(element.data(), element.size()) == aacdec::LatmResult::Ok) {
    size_t total = 0;
    for (const auto &unit : parser.units()) total += unit.size();
    check(total <= size);
  }
  return 0;
}
