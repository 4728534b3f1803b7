/* Bit reader over the bytes of one frame, most significant bit first.
   Reads past the last byte yield zero bits and leave the position beyond the
   end, where bits_overrun() sees it: no byte outside the frame is touched. */
#ifndef AACD_CORE_BITS_H
#define AACD_CORE_BITS_H

#include <stdint.h>

struct Bits {
  const uint8_t *data;
  uint32_t bytes; /* bytes of the frame */
  uint32_t pos;   /* bits taken so far */
};

enum : uint32_t { kBitsMaxBytes = 1u << 24 };

static inline void bits_init(Bits *bits, const uint8_t *data, uint32_t bytes) {
  bits->data = data;
  bits->bytes = bytes < kBitsMaxBytes ? bytes : kBitsMaxBytes;
  bits->pos = 0;
}

/* The next 32 bits, left-aligned, without taking them. */
static inline uint32_t bits_peek32(const Bits *bits) {
  uint32_t byte = bits->pos >> 3;
  uint32_t shift = bits->pos & 7;
  uint64_t window = 0;
  if (byte + 5 <= bits->bytes) {
    const uint8_t *p = bits->data + byte;
    window = (uint64_t)p[0] << 32 | (uint64_t)p[1] << 24 | (uint64_t)p[2] << 16 |
             (uint64_t)p[3] << 8 | p[4];
  } else {
    for (uint32_t i = 0; i < 5; ++i) {
      window <<= 8;
      if (byte + i < bits->bytes) window |= bits->data[byte + i];
    }
  }
  return (uint32_t)(window >> (8 - shift));
}

/* The next n bits (0 to 32) as a number, without taking them. */
static inline uint32_t bits_peek(const Bits *bits, uint32_t n) {
  return n ? bits_peek32(bits) >> (32 - n) : 0;
}

static inline void bits_skip(Bits *bits, uint32_t n) {
  uint32_t limit = bits->bytes * 8 + 32;
  bits->pos = n < limit - bits->pos ? bits->pos + n : limit;
}

static inline uint32_t bits_read(Bits *bits, uint32_t n) {
  uint32_t value = bits_peek(bits, n);
  bits_skip(bits, n);
  return value;
}

static inline uint32_t bits_read1(Bits *bits) {
  return bits_read(bits, 1);
}

static inline void bits_byte_align(Bits *bits) {
  bits_skip(bits, (8 - (bits->pos & 7)) & 7);
}

static inline uint32_t bits_left(const Bits *bits) {
  uint32_t total = bits->bytes * 8;
  return bits->pos < total ? total - bits->pos : 0;
}

static inline bool bits_overrun(const Bits *bits) {
  return bits->pos > bits->bytes * 8;
}

#endif
