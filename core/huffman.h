/* Noiseless decoding: scalefactor differences and quantised spectral values. */
#ifndef AACD_CORE_HUFFMAN_H
#define AACD_CORE_HUFFMAN_H

#include <stdint.h>

#include "bits.h"
#include "tables.h"

/* Codeword at the top of window: returns its leaf entry, *length its bits (with its sign
   bits, see tables.h). Every codeword plus its sign bits fits the one 32-bit window. */
static inline uint32_t huff_lookup(const uint16_t *table, uint32_t firstBits, uint32_t window,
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

/* One scalefactor codeword; returns the difference, -60..60. Inline, so that a loop over the
   scale factors keeps its bit register in registers. */
static inline int huff_scalefactor(BitCursor *c) {
  const HuffLookup &book = kHuffLookup[0];
  uint32_t used;
  const uint32_t entry = huff_lookup(kHuffTable + book.start, book.firstBits, c->window(), &used);
  c->skip(used);
  return (int)(entry >> HUFF_SYMBOL_SHIFT) - 60;
}

int huff_scalefactor(Bits *bits);

/* Decodes count values (a multiple of 4) with spectral book 1..11, signs and
   escapes included. Returns 0, or -1 for a bad book or count, or an escape
   longer than 8191 (values already written are then meaningless). */
int huff_spectrum(Bits *bits, uint32_t book, int16_t *values, uint32_t count);

#endif
