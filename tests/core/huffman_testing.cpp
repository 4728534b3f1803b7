/*
 * Each call opens an ElementReader on the Bits, runs the core's decoder and, on success, writes
 * the position back with reader_finish.
 */
#include "huffman_testing.h"

#include "aac/huffman.h"
#include "aac/quant.h"

#include <vector>

int huff_scalefactor_from_bits(Bits *bits) {
  ElementReader r = reader_start(bits);
  const int difference = huff_scalefactor(&r);
  reader_finish(&r, bits);
  return difference;
}

int huff_spectrum_from_bits(Bits *bits, uint32_t book, int16_t *values, uint32_t count) {
  // The count becomes a 16-bit band offset, so a larger one would be truncated.
  if (count & 3 || count > UINT16_MAX || book < 1 || book > 11) return -1;
  /* The values as the one band of a long window. */
  const uint16_t offsets[2] = {0, (uint16_t)count};
  IcsInfo ics{};
  ics.numWindows = 1;
  ics.numWindowGroups = 1;
  ics.groupLength[0] = 1;
  ics.maxSfb = 1;
  ics.numSwb = 1;
  ics.swbOffset = offsets;
  uint8_t bandType[kMaxWindows][kMaxBands] = {};
  bandType[0][0] = (uint8_t)book;
  ElementReader r = reader_start(bits);
  std::vector<float> powers(count, 0.0f);
  const int result = huff_spectral_data(&r, &ics, bandType, powers.data()) ? -1 : 0;
  // Skipped on failure, which leaves the caller's position unchanged.
  if (!result) reader_finish(&r, bits);
  // Runs after a failure too: powers started at 0, so lines not reached read as 0.
  for (uint32_t i = 0; i < count; ++i) values[i] = (int16_t)quant_value_of_power(powers[i]);
  return result;
}
