/* Test-only entry points to the Huffman decoding of aac/huffman.h, reading from a Bits reader:
   they drive the core's own decoding loops, but are linked into the tests only
   (aacd_core_testing), not into the shipped core. */
#ifndef AACD_TESTS_CORE_HUFFMAN_TESTING_H
#define AACD_TESTS_CORE_HUFFMAN_TESTING_H

#include <stdint.h>

#include "bits.h"

/* One scalefactor codeword; returns the difference, -60..60. */
int huff_scalefactor_from_bits(Bits *bits);

/* Decodes count values (a multiple of 4, at most 65532: the lines of one band) with spectral
   book 1..11, signs and escapes included, read back from the powers the decoder gives. Returns 0,
   or -1 for a bad book or count (values untouched), or an escape longer than 8191 (bits is then
   left as it was; the values before the escape are written, those after it 0). */
int huff_spectrum_from_bits(Bits *bits, uint32_t book, int16_t *values, uint32_t count);

#endif
