/* The inverse MDCT's rotations and the complex transform's twiddles, defined in
 * transform_tables.cpp (written by core/tables/gen/gen_filterbank_tables.py). */
#ifndef AACD_CORE_TABLES_TRANSFORM_TABLES_H
#define AACD_CORE_TABLES_TRANSFORM_TABLES_H

#include <stdint.h>

/* Hidden, as all the core's tables (see huffman_tables.h). */
#pragma GCC visibility push(hidden)

/* exp(-i*2*pi*(j + 1/8)/n), j < n/4, for n = 2048 (Long) and 256 (Short); the Pre ones carry
   the factor 2/n. */
extern const float kImdctLongPreCos[512];
extern const float kImdctLongPreSin[512];
extern const float kImdctLongPostCos[512];
extern const float kImdctLongPostSin[512];
extern const float kImdctShortPreCos[64];
extern const float kImdctShortPreSin[64];
extern const float kImdctShortPostCos[64];
extern const float kImdctShortPostSin[64];
/* Twiddles of the complex transform's passes, in the order Dsp::fft runs them. */
extern const float kFft512Twiddle[1016];
extern const float kFft64Twiddle[120];
extern const uint16_t kBitReverse512[512];
extern const uint16_t kBitReverse64[64];

#pragma GCC visibility pop

#endif
