/* Noiseless decoding: scalefactor differences and quantised spectral values. */
#ifndef AACD_CORE_HUFFMAN_H
#define AACD_CORE_HUFFMAN_H

#include <stdint.h>

#include "bits.h"

/* One scalefactor codeword; returns the difference, -60..60. */
int huff_scalefactor(BitCursor *c);
int huff_scalefactor(Bits *bits);

/* Decodes count values (a multiple of 4) with spectral book 1..11, signs and
   escapes included. Returns 0, or -1 for a bad book or count, or an escape
   longer than 8191 (values already written are then meaningless). */
int huff_spectrum(Bits *bits, uint32_t book, int16_t *values, uint32_t count);

#endif
