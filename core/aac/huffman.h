/* Noiseless decoding: scalefactor differences and quantised spectral values. */
#ifndef AACD_CORE_HUFFMAN_H
#define AACD_CORE_HUFFMAN_H

#include <stdint.h>

#include "aac/decoder.h"
#include "bits.h"
#include "tables/huffman_tables.h"

/* Codeword at the top of window: returns its leaf entry, *length its bits (with its sign
   bits, see huffman_tables.h). Every codeword plus its sign bits fits the reader's 25 valid
   bits. */
static inline uint32_t huff_lookup(const uint16_t *table, uint32_t firstBits, uint32_t window,
                                   uint32_t *length) {
  uint32_t entry = table[window >> (32 - firstBits)];
  if (__builtin_expect(entry & HUFF_LINK, 0)) {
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
   scale factors keeps the reader in registers. */
static inline int huff_scalefactor(ElementReader *r) {
  uint32_t used;
  const uint32_t entry =
      huff_lookup(kHuffTable + kHuffLookup[0].start, kHuffLookup[0].firstBits, r->window, &used);
  reader_skip(r, used);
  return (int)(entry >> HUFF_SYMBOL_SHIFT) - 60;
}

/* Decodes a channel's spectral data from r: every window group, band and window below max_sfb,
   with the band types read before (the bands without values are not written), into the lines
   of powers, each value v as sign(v) |v|^(4/3). Returns 0, or -1 for an escape longer than 8191
   (r is then left behind). */
int huff_spectral_data(ElementReader *r, const IcsInfo *ics, const uint8_t (*bandType)[kMaxBands],
                       float *powers);

#endif
