/* The parametric stereo books as sent, defined in tables/ps_huffman_codes.cpp. Written
   by core/tables/gen/gen_ps_tables.py from core/tables/data/ps.json. Do not edit. Test-only: the
   decoder reads the books through kPsHuffTree; the tests encode with these, and only
   they link them. */
#ifndef AACD_CORE_TABLES_PS_HUFFMAN_CODES_H
#define AACD_CORE_TABLES_PS_HUFFMAN_CODES_H

#include <stdint.h>

#include "tables/ps_tables.h"

/* Symbol i of book b is kPsHuffCodes[b][i] >> 5, of kPsHuffCodes[b][i] & 31 bits (0 past
   the book's end), the codeword sent most significant bit first. */
extern const uint32_t kPsHuffCodes[kPsHuffBooks][61];

#endif
