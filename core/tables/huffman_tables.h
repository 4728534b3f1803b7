/* The decoder's Huffman tables: a lookup per codebook and the rows of values its leaves select,
 * defined in huffman_tables.cpp (written by core/tables/gen/gen_aac_tables.py). */
#ifndef AACD_CORE_TABLES_HUFFMAN_TABLES_H
#define AACD_CORE_TABLES_HUFFMAN_TABLES_H

#include <stdint.h>

/* The tables are the core's own: declared hidden, they are addressed from the PIC register,
   which the i386 loops need not give up another register to. */
#pragma GCC visibility push(hidden)

/* Book 0 is the scalefactor book, 1..11 the spectral books. */
enum : uint32_t { HUFF_BOOKS = 12 };

/* Decoder lookup of one book: its entries start at kHuffTable[start]; the first level is indexed
   by the next firstBits bits of the stream; the rows of values of its leaves start at row values
   of kHuffQuadPowers (books 1-4) or the pair rows (books 5-11). Known to the compiler, so that
   the decoding loops index and shift by constants; huffman_tables.cpp checks it against the
   tables it holds. */
struct HuffLookup {
  uint16_t start;
  uint16_t firstBits;
  uint16_t values;
};

constexpr HuffLookup kHuffLookup[HUFF_BOOKS] = {
    {0, 9, 0},    {1554, 9, 0},  {2090, 9, 0},  {2602, 9, 81},   {3272, 9, 81},   {3814, 9, 0},
    {4378, 9, 0}, {4902, 9, 81}, {5444, 9, 81}, {5960, 10, 310}, {7118, 10, 310}, {8172, 10, 939},
};

/* The most bits a spectral codeword takes with its sign bits (escapes not counted); the
   generator checks every book against it, and the decoder bounds its reads by it. */
enum : uint32_t { HUFF_MAX_CODE_BITS = 20 };

/* Lookup entries, 16 bits.
   A leaf has bit 15 clear; bits 0-3 are the codeword bits it takes at its own
   level (the whole codeword in the first level, the bits after the first
   firstBits in the second), and in unsigned books the codeword's sign bits
   after them (one per non-zero value); bits 4-14 are the symbol:
   - scalefactor book: the index, 0..120 (difference + 60);
   - signed books (1, 2, 5, 6): the row of the values, from the book's first row;
   - unsigned books: a base, which with the last 4 (books 3, 4) or 2 (books 7-11) bits of the
     codeword with its signs added (as many as it has if fewer) is the row of the values with
     their signs. In book 11 the symbols with an escape (magnitude 16) have bases from
     HUFF_ESCAPE_BASE up, and the others below it.
   A link to the second level has bit 15 set; bits 0-3 are the width of the
   second-level index, bits 4-14 the offset of that table from the book's
   start. Second-level entries are always leaves. */
enum : uint32_t {
  HUFF_LINK = 0x8000,
  HUFF_LEN_MASK = 0xF,
  HUFF_SYMBOL_SHIFT = 4,
  HUFF_OFFSET_MASK = 0x7FF,
  HUFF_ESCAPE_BASE = 1024,
};

/* The values of a codeword in stream order as sign(v) |v|^(4/3), the values of kPow43 with their
   signs: four in a row of kHuffQuadPowers, two in one of kHuffPairPowers. */
extern const float kHuffQuadPowers[722][4];
extern const float kHuffPairPowers[2095][2];
/* The pairs' values themselves, for the escapes: 16 in book 11 is an escape, the sign its
   value's. */
extern const int16_t kHuffPairs[2095][2];

extern const uint16_t kHuffTable[9246];

#pragma GCC visibility pop

#endif
