/* The SBR books as sent, defined in sbr_huffman_codes.cpp (written by
 * core/tables/gen/gen_sbr_tables.py). Test-only: the decoder reads the books through
 * kSbrHuffTree; the tests encode with these, and only they link them. */
#ifndef AACD_CORE_TABLES_SBR_HUFFMAN_CODES_H
#define AACD_CORE_TABLES_SBR_HUFFMAN_CODES_H

#include <stdint.h>

#include "tables/sbr_tables.h"

/* Symbol i of book b is kSbrHuffCodes[kSbrHuffCodeStart[b] + i], (codeword << 5) | length, the
   codeword sent most significant bit first. */
extern const uint32_t kSbrHuffCodes[];
extern const uint16_t kSbrHuffCodeStart[SBR_BOOKS + 1];

#endif
