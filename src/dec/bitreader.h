/* The bit reader over a window of staged bytes, most significant bit first. Every read adds
 * its width to dec->headerBits, which the header parsers count their positions in. */
#ifndef AACD_DEC_BITREADER_H
#define AACD_DEC_BITREADER_H

#include "aacd_types.h"

/* Starts the reader over `length` bytes at `start`; bytes at or beyond the end read as zeros. */
void bs_readinit(AACDecInstance *dec, const uint8_t *start, uint32_t length);

/* The cache: the next 24 to 32 unconsumed bits, left-aligned, nothing consumed. (Formerly
 * bs_look_bits(dec, n), which handed out the whole cache whatever n.) */
uint32_t bs_look_cache(AACDecInstance *dec);

/* Reads n bits (1 to 32); 0 when n is out of range, with headerBits still advanced by n. */
uint32_t bs_read_bits(AACDecInstance *dec, int n);

/* Skips to the next byte boundary; returns the bits skipped. */
int bs_byte_align(AACDecInstance *dec);

/* Bits read since headerBits stood at `base`. */
static inline uint32_t bs_bits_since(const AACDecInstance *dec, int32_t base) {
  return (uint32_t)(dec->headerBits - base);
}

#endif
