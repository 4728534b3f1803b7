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

/* The bit reader's next bits in registers, for loops over codewords: each codeword is looked
   up from them and shifted out, so that one codeword's length is all the next one waits for.
   They hold up to 64 bits, high word first, and take 32 more from the frame's bytes (through
   bits_window, bounded as every read of Bits is) once fewer than 32 are left, so refills are
   rare. avail bits are held, left-aligned, zeros after them; next is the frame position of the
   first bit not held. */
struct BitCursor {
  const uint8_t *data;
  uint32_t bytes;
  uint32_t hi = 0, lo = 0, avail = 0, next;
  explicit BitCursor(const Bits *bits) : data(bits->data), bytes(bits->bytes), next(bits->pos) {}
  /* The next 32 bits, of which at least 32 are held: a codeword with its signs (a spectral one
     with four signs takes 20 at most, a scalefactor codeword 19) or an escape (21). */
  uint32_t window() {
    if (avail < 32) {
      /* Fewer than 32 held: all in hi, lo is zero. */
      const uint32_t word = bits_window(data, bytes, next);
      hi |= avail ? word >> avail : word;
      lo = avail ? word << (32 - avail) : 0;
      next += 32;
      avail += 32;
    }
    return hi;
  }
  /* n bits of the last window, 0 < n < 32 (every codeword takes at least one). */
  void skip(uint32_t n) {
    hi = hi << n | lo >> (32 - n);
    lo <<= n;
    avail -= n;
  }
  /* The next n bits as a number, 0 < n < 25. */
  uint32_t read(uint32_t n) {
    const uint32_t value = window() >> (32 - n);
    skip(n);
    return value;
  }
  /* As bits_overrun. */
  bool overrun() const {
    return next - avail > bytes * 8;
  }
  /* The position goes back clamped as bits_skip clamps it. */
  void put_back(Bits *bits) const {
    const uint32_t limit = bits_limit(bits), pos = next - avail;
    bits->pos = pos < limit ? pos : limit;
  }
};

#endif
