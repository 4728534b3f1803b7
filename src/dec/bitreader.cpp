// The bit reader. The cache holds 24 to 32 unconsumed bits, left-aligned; `shift` is 24 minus
// that count. Bytes at or beyond `end` are never fetched: zeros enter the cache in their place
// and the cursor stays at `end`.
#include "dec/bitreader.h"

static void bs_refill(BitReader *reader) {
  while (reader->shift >= 0) {
    uint32_t byte = 0;
    if (reader->cursor < reader->end) byte = *reader->cursor++;
    reader->cache |= byte << reader->shift;
    reader->shift -= 8;
  }
}

void bs_readinit(AACDecInstance *dec, const uint8_t *start, uint32_t length) {
  BitReader *reader = &dec->reader;
  reader->cursor = start;
  reader->end = start + length;
  reader->spare[0] = 0;
  reader->spare[1] = 0;
  reader->cache = 0;
  reader->shift = 24;
  bs_refill(reader);
}

uint32_t bs_look_cache(AACDecInstance *dec) {
  return dec->reader.cache;
}

uint32_t bs_read_bits(AACDecInstance *dec, int n) {
  BitReader *reader = &dec->reader;
  dec->headerBits += n;
  int unconsumed = 24 - reader->shift;
  if (n <= 0 || n > unconsumed) return 0;
  uint32_t value = reader->cache >> (32 - n);
  reader->cache = n == 32 ? 0 : reader->cache << n;
  reader->shift += n;
  bs_refill(reader);
  return value;
}

int bs_byte_align(AACDecInstance *dec) {
  BitReader *reader = &dec->reader;
  int skip = (24 - reader->shift) & 7;
  dec->headerBits += skip;
  reader->cache <<= skip;
  reader->shift += skip;
  return skip;
}
