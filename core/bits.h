/* Bit reader over the bytes of one frame, most significant bit first.
   Reads past the last byte yield zero bits and leave the position beyond the
   end, where bits_overrun() sees it: no byte outside the frame is touched. */
#ifndef AACD_CORE_BITS_H
#define AACD_CORE_BITS_H

#include <stdint.h>
#include <string.h>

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

/* The 32 bits from bit pos of the bytes, left-aligned; zeros past the end. Within the frame it
   reads one word and one byte. */
static inline uint32_t bits_window(const uint8_t *data, uint32_t bytes, uint32_t pos) {
  const uint32_t byte = pos >> 3, shift = pos & 7;
  if (byte + 5 <= bytes) {
    uint32_t word;
    memcpy(&word, data + byte, 4);
    word = __builtin_bswap32(word);
    return word << shift | (uint32_t)data[byte + 4] >> (8 - shift);
  }
  uint64_t window = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    window <<= 8;
    if (byte + i < bytes) window |= data[byte + i];
  }
  return (uint32_t)(window >> (8 - shift));
}

/* The next 32 bits, left-aligned, without taking them. */
static inline uint32_t bits_peek32(const Bits *bits) {
  return bits_window(bits->data, bits->bytes, bits->pos);
}

/* Where the position stops when reads run past the end. */
static inline uint32_t bits_limit(const Bits *bits) {
  return bits->bytes * 8 + 32;
}

/* The next n bits (0 to 32) as a number, without taking them. */
static inline uint32_t bits_peek(const Bits *bits, uint32_t n) {
  return n ? bits_peek32(bits) >> (32 - n) : 0;
}

static inline void bits_skip(Bits *bits, uint32_t n) {
  uint32_t limit = bits_limit(bits);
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

/* The reader of the decoding loops, shaped for few registers: the position, each read one
   unaligned 4-byte load shifted to the position, which leaves 25 valid bits on top (a codeword
   with its signs takes 20 at most, an escape 21, a scalefactor codeword 19). A load at a
   position below fastEnd stays within the frame; beyond it reads go through bits_window, zeros
   past the end. The loops over spectral codewords keep their own position and check their
   loads once per run. Elsewhere the reader carries the window at its position from read to
   read: the next one is this one shifted, filled from the bits 25 further on, which load
   while this one is used, so that a read waits for the last one's length, not for a load. */
struct ElementReader {
  const uint8_t *data;
  uint32_t bytes;
  uint32_t fastEnd;
  uint32_t pos;
  uint32_t window;   /* the bits at pos, the top 25 valid; the others the stream's or zero */
  uint32_t aheadEnd; /* below it the load 25 bits ahead stays within the frame too */
};

enum : uint32_t { kReaderBits = 25 };

/* The bits from pos, the top 25 valid; pos below fastEnd, unchecked. */
static inline uint32_t reader_load(const uint8_t *data, uint32_t pos) {
  uint32_t word;
  memcpy(&word, data + (pos >> 3), 4);
  return __builtin_bswap32(word) << (pos & 7);
}

/* The bits from pos, the top 25 valid, at any position. */
static inline uint32_t reader_window(const ElementReader *r, uint32_t pos) {
  if (__builtin_expect(pos < r->fastEnd, 1)) return reader_load(r->data, pos);
  return bits_window(r->data, r->bytes, pos);
}

static inline ElementReader reader_start(const Bits *bits) {
  ElementReader r;
  r.data = bits->data;
  r.bytes = bits->bytes;
  r.fastEnd = bits->bytes > 3 ? (bits->bytes - 3) * 8 : 0;
  r.pos = bits->pos;
  r.aheadEnd = r.fastEnd > kReaderBits ? r.fastEnd - kReaderBits : 0;
  r.window = reader_window(&r, r.pos);
  return r;
}

/* Takes n bits of the window, 0 < n <= 25. */
static inline void reader_skip(ElementReader *r, uint32_t n) {
  if (__builtin_expect(r->pos < r->aheadEnd, 1)) {
    r->window = r->window << n | reader_load(r->data, r->pos + kReaderBits) >> (kReaderBits - n);
    r->pos += n;
  } else {
    r->pos += n;
    r->window = reader_window(r, r->pos);
  }
}

/* The next n bits as a number, 0 < n <= 25. */
static inline uint32_t reader_read(ElementReader *r, uint32_t n) {
  const uint32_t value = r->window >> (32 - n);
  reader_skip(r, n);
  return value;
}

/* As bits_overrun. */
static inline bool reader_overrun(const ElementReader *r) {
  return r->pos > r->bytes * 8;
}

/* The position goes back clamped as bits_skip clamps it. A channel element takes a bounded
   number of bits, whatever the input (fewer than 2^17 past the end of the frame), so the
   position cannot wrap around before. */
static inline void reader_finish(const ElementReader *r, Bits *bits) {
  const uint32_t limit = bits_limit(bits);
  bits->pos = r->pos < limit ? r->pos : limit;
}

#endif
