/* Constant tables of the core, defined in tables.cpp (written by core/gen/gen_tables.py). */
#ifndef AACD_CORE_TABLES_H
#define AACD_CORE_TABLES_H

#include <stdint.h>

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

/* kPow43[i] = i^(4/3) rounded to float: escapes reach 8191, pulses add up to 15. */
extern const float kPow43[8208];

/* Book 0 is the scalefactor book, 1..11 the spectral books. */
enum : uint32_t { HUFF_BOOKS = 12 };

/* The codebooks as sent: symbol i of book b is entry kHuffCodeStart[b] + i,
   holding (codeword << 5) | length, the codeword sent most significant bit first.
   The decoder does not use these; tests encode with them. */
extern const uint32_t kHuffCodes[1362];
extern const uint16_t kHuffCodeStart[HUFF_BOOKS + 1];

/* Decoder lookup of one book: its entries start at kHuffTable[start]; the
   first level is indexed by the next firstBits bits of the stream. */
struct HuffLookup {
  uint16_t start;
  uint16_t firstBits;
};

extern const HuffLookup kHuffLookup[HUFF_BOOKS];

/* Lookup entries, 16 bits.
   A leaf has bit 15 clear; bits 0-3 are the codeword bits it takes at its own
   level (the whole codeword in the first level, the bits after the first
   firstBits in the second), and in unsigned books the codeword's sign bits
   after them (one per non-zero value); bits 4-14 are the symbol:
   - scalefactor book: the index, 0..120 (difference + 60);
   - books 1-4: four 2-bit values from bit 4 in stream order (w at bits 4-5),
     and in books 3 and 4 the count of non-zero values (so of sign bits) at bits 12-14;
   - books 5-11: two 5-bit values, y at bits 4-8, z at bits 9-13.
   Unsigned books hold magnitudes (16 in book 11 means an escape follows);
   signed books hold value + 1 (books 1, 2) or value + 4 (books 5, 6).
   A link to the second level has bit 15 set; bits 0-3 are the width of the
   second-level index, bits 4-14 the offset of that table from the book's
   start. Second-level entries are always leaves. */
enum : uint32_t {
  HUFF_LINK = 0x8000,
  HUFF_LEN_MASK = 0xF,
  HUFF_SYMBOL_SHIFT = 4,
  HUFF_OFFSET_MASK = 0x7FF,
};

extern const uint16_t kHuffTable[9246];

#endif
