/* The codebooks as sent, defined in huffman_codes.cpp (written by
 * core/tables/gen/gen_aac_tables.py). Test-only: the decoder reads codewords through
 * huffman_tables.h; the tests encode with these, and only they link them. */
#ifndef AACD_CORE_TABLES_HUFFMAN_CODES_H
#define AACD_CORE_TABLES_HUFFMAN_CODES_H

#include <stdint.h>

#include "tables/huffman_tables.h"

/* Symbol i of book b (0: scale factors, 1..11: spectral) is entry kHuffCodeStart[b] + i,
   holding (codeword << 5) | length, the codeword sent most significant bit first. */
extern const uint32_t kHuffCodes[1362];
extern const uint16_t kHuffCodeStart[HUFF_BOOKS + 1];

#endif
