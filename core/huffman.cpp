#include "huffman.h"

#include "tables.h"

namespace {

/* Sign bit at position *used of window, taken only for a non-zero value; without a branch,
   since whether a value is zero is as good as random. */
inline int32_t apply_sign(int32_t magnitude, uint32_t window, uint32_t *used) {
  const int32_t negative = -(int32_t)((window << *used) >> 31); /* 0 or -1 */
  *used += magnitude != 0;
  return (magnitude ^ negative) - negative;
}

/* N ones, a zero, then N + 4 bits w: 2^(N+4) + w. Longer than N = 8 is invalid. */
inline int32_t read_escape(BitCursor *c) {
  uint32_t window = c->window();
  uint32_t ones = ~window ? (uint32_t)__builtin_clz(~window) : 32;
  if (ones > 8) return -1;
  uint32_t width = ones + 4;
  uint32_t w = (window << (ones + 1)) >> (32 - width);
  c->skip(ones + 1 + width);
  return (int32_t)((1u << width) + w);
}

/* The loops below advance the position by less than 64 bits a value (a codeword, its signs and
   escapes), so over a band of at most 1024 values it cannot wrap around, however far past the
   end of the frame it runs. */
template <bool kSigned>
void decode_quads(BitCursor *c, const HuffLookup &book, int16_t *values, uint32_t count) {
  const uint16_t *table = kHuffTable + book.start;
  const uint32_t firstBits = book.firstBits;
  for (uint32_t i = 0; i < count; i += 4) {
    const uint32_t window = c->window();
    uint32_t used;
    const uint32_t entry = huff_lookup(table, firstBits, window, &used) >> HUFF_SYMBOL_SHIFT;
    if (kSigned) {
      c->skip(used);
      values[i] = (int16_t)((int32_t)(entry & 3) - 1);
      values[i + 1] = (int16_t)((int32_t)((entry >> 2) & 3) - 1);
      values[i + 2] = (int16_t)((int32_t)((entry >> 4) & 3) - 1);
      values[i + 3] = (int16_t)((int32_t)((entry >> 6) & 3) - 1);
    } else {
      /* The length counts the signs, which follow the codeword: the next codeword need not
         wait for them. */
      c->skip(used);
      const uint32_t signs = window << (used - ((entry >> 8) & 7));
      uint32_t taken = 0;
      for (uint32_t k = 0; k < 4; ++k)
        values[i + k] = (int16_t)apply_sign((int32_t)((entry >> (2 * k)) & 3), signs, &taken);
    }
  }
}

template <bool kSigned, bool kEscape>
int decode_pairs(BitCursor *c, const HuffLookup &book, int16_t *values, uint32_t count) {
  const uint16_t *table = kHuffTable + book.start;
  const uint32_t firstBits = book.firstBits;
  for (uint32_t i = 0; i < count; i += 2) {
    const uint32_t window = c->window();
    uint32_t used;
    const uint32_t entry = huff_lookup(table, firstBits, window, &used) >> HUFF_SYMBOL_SHIFT;
    const int32_t y = (int32_t)(entry & 31);
    const int32_t z = (int32_t)((entry >> 5) & 31);
    if (kSigned) {
      values[i] = (int16_t)(y - 4);
      values[i + 1] = (int16_t)(z - 4);
      c->skip(used);
      continue;
    }
    /* The length counts the signs, as above. */
    c->skip(used);
    uint32_t taken = 0;
    const uint32_t signs = window << (used - (y != 0) - (z != 0));
    int32_t sy = apply_sign(y, signs, &taken);
    int32_t sz = apply_sign(z, signs, &taken);
    if (kEscape && (y == 16 || z == 16)) {
      /* The escapes follow both sign bits; the sign applies to the escaped value. */
      if (y == 16) {
        int32_t e = read_escape(c);
        if (e < 0) return -1;
        sy = sy < 0 ? -e : e;
      }
      if (z == 16) {
        int32_t e = read_escape(c);
        if (e < 0) return -1;
        sz = sz < 0 ? -e : e;
      }
    }
    values[i] = (int16_t)sy;
    values[i + 1] = (int16_t)sz;
  }
  return 0;
}

int decode_book(BitCursor *c, uint32_t book, int16_t *values, uint32_t count) {
  switch (book) {
  case 1:
  case 2:
    decode_quads<true>(c, kHuffLookup[book], values, count);
    return 0;
  case 3:
  case 4:
    decode_quads<false>(c, kHuffLookup[book], values, count);
    return 0;
  case 5:
  case 6:
    return decode_pairs<true, false>(c, kHuffLookup[book], values, count);
  case 7:
  case 8:
  case 9:
  case 10:
    return decode_pairs<false, false>(c, kHuffLookup[book], values, count);
  case 11:
    return decode_pairs<false, true>(c, kHuffLookup[book], values, count);
  default:
    return -1;
  }
}

} // namespace

int huff_scalefactor(Bits *bits) {
  BitCursor c(bits);
  const int difference = huff_scalefactor(&c);
  c.put_back(bits);
  return difference;
}

int huff_spectrum(Bits *bits, uint32_t book, int16_t *values, uint32_t count) {
  if (count & 3) return -1;
  BitCursor c(bits);
  const int result = decode_book(&c, book, values, count);
  c.put_back(bits);
  return result;
}
