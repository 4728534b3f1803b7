#include "huffman.h"

#include "tables.h"

namespace {

/* Codeword at the top of window: returns its leaf entry, *length its bits.
   Every codeword plus its sign bits fits the one 32-bit window. */
inline uint32_t lookup(const uint16_t *table, uint32_t firstBits, uint32_t window,
                       uint32_t *length) {
  uint32_t entry = table[window >> (32 - firstBits)];
  if (entry & HUFF_LINK) {
    uint32_t width = entry & HUFF_LEN_MASK;
    uint32_t offset = (entry >> HUFF_SYMBOL_SHIFT) & HUFF_OFFSET_MASK;
    entry = table[offset + ((window << firstBits) >> (32 - width))];
    *length = firstBits + (entry & HUFF_LEN_MASK);
  } else {
    *length = entry & HUFF_LEN_MASK;
  }
  return entry;
}

/* Sign bit at position *used of window, taken only for a non-zero value. */
inline int32_t apply_sign(int32_t magnitude, uint32_t window, uint32_t *used) {
  if (!magnitude) return 0;
  int32_t negative = (int32_t)((window << *used) >> 31);
  *used += 1;
  return (magnitude ^ -negative) + negative;
}

/* N ones, a zero, then N + 4 bits w: 2^(N+4) + w. Longer than N = 8 is invalid. */
inline int32_t read_escape(Bits *bits) {
  uint32_t window = bits_peek32(bits);
  uint32_t ones = ~window ? (uint32_t)__builtin_clz(~window) : 32;
  if (ones > 8) return -1;
  uint32_t width = ones + 4;
  uint32_t w = (window << (ones + 1)) >> (32 - width);
  bits_skip(bits, ones + 1 + width);
  return (int32_t)((1u << width) + w);
}

template <bool kSigned>
int decode_quads(Bits *bits, const HuffLookup &book, int16_t *values, uint32_t count) {
  const uint16_t *table = kHuffTable + book.start;
  const uint32_t firstBits = book.firstBits;
  for (uint32_t i = 0; i < count; i += 4) {
    uint32_t window = bits_peek32(bits);
    uint32_t used;
    uint32_t entry = lookup(table, firstBits, window, &used) >> HUFF_SYMBOL_SHIFT;
    for (uint32_t k = 0; k < 4; ++k) {
      int32_t v = (int32_t)((entry >> (2 * k)) & 3);
      v = kSigned ? v - 1 : apply_sign(v, window, &used);
      values[i + k] = (int16_t)v;
    }
    bits_skip(bits, used);
  }
  return 0;
}

template <bool kSigned, bool kEscape>
int decode_pairs(Bits *bits, const HuffLookup &book, int16_t *values, uint32_t count) {
  const uint16_t *table = kHuffTable + book.start;
  const uint32_t firstBits = book.firstBits;
  for (uint32_t i = 0; i < count; i += 2) {
    uint32_t window = bits_peek32(bits);
    uint32_t used;
    uint32_t entry = lookup(table, firstBits, window, &used) >> HUFF_SYMBOL_SHIFT;
    int32_t y = (int32_t)(entry & 31);
    int32_t z = (int32_t)((entry >> 5) & 31);
    if (kSigned) {
      values[i] = (int16_t)(y - 4);
      values[i + 1] = (int16_t)(z - 4);
      bits_skip(bits, used);
      continue;
    }
    int32_t sy = apply_sign(y, window, &used);
    int32_t sz = apply_sign(z, window, &used);
    bits_skip(bits, used);
    if (kEscape && (y == 16 || z == 16)) {
      /* The escapes follow both sign bits; the sign applies to the escaped value. */
      if (y == 16) {
        int32_t e = read_escape(bits);
        if (e < 0) return -1;
        sy = sy < 0 ? -e : e;
      }
      if (z == 16) {
        int32_t e = read_escape(bits);
        if (e < 0) return -1;
        sz = sz < 0 ? -e : e;
      }
    }
    values[i] = (int16_t)sy;
    values[i + 1] = (int16_t)sz;
  }
  return 0;
}

} // namespace

int huff_scalefactor(Bits *bits) {
  const HuffLookup &book = kHuffLookup[0];
  uint32_t used;
  uint32_t entry = lookup(kHuffTable + book.start, book.firstBits, bits_peek32(bits), &used);
  bits_skip(bits, used);
  return (int)(entry >> HUFF_SYMBOL_SHIFT) - 60;
}

int huff_spectrum(Bits *bits, uint32_t book, int16_t *values, uint32_t count) {
  if (count & 3) return -1;
  switch (book) {
  case 1:
  case 2:
    return decode_quads<true>(bits, kHuffLookup[book], values, count);
  case 3:
  case 4:
    return decode_quads<false>(bits, kHuffLookup[book], values, count);
  case 5:
  case 6:
    return decode_pairs<true, false>(bits, kHuffLookup[book], values, count);
  case 7:
  case 8:
  case 9:
  case 10:
    return decode_pairs<false, false>(bits, kHuffLookup[book], values, count);
  case 11:
    return decode_pairs<false, true>(bits, kHuffLookup[book], values, count);
  default:
    return -1;
  }
}
