/* Scalefactor band layouts and TNS band limits per sampling rate, and TNS's coefficients,
 * defined in band_tables.cpp (written by core/tables/gen/gen_aac_tables.py). */
#ifndef AACD_CORE_TABLES_BAND_TABLES_H
#define AACD_CORE_TABLES_BAND_TABLES_H

#include <stdint.h>

/* Hidden, as all the core's tables (see huffman_tables.h). */
#pragma GCC visibility push(hidden)

/* Scalefactor band layout of one sampling_frequency_index. Band b spans
   [offsets[b], offsets[b + 1]); the arrays hold num + 1 offsets, then zeros. */
struct BandTable {
  uint16_t longOffsets[52];
  uint16_t shortOffsets[16];
  uint8_t numLong, numShort;
  uint8_t tnsMaxLong, tnsMaxShort; /* TNS_MAX_BANDS for LC */
};

/* Indexed by sampling_frequency_index 0..12; 7350 Hz uses the 8 kHz layout. */
extern const BandTable kBandTables[13];

/* The reflection coefficients of TNS's quantised coefficients q, [coefficient bits - 3][q + 8]. */
extern const float kTnsCoefficients[2][16];

#pragma GCC visibility pop

#endif
