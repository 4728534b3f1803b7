#include "aac/huffman.h"

#include <string.h>

#include "tables/huffman_tables.h"
#include "tables/power_table.h"

namespace {

/* What the run decoders return for an escape longer than 8191; their positions stay far below
   it (see reader_finish). */
const uint32_t kBadPosition = ~0u;

/* The reader's bits at pos; unchecked where the caller has bounded every load of its run. */
template <bool kChecked> inline uint32_t window_at(const ElementReader &r, uint32_t pos) {
  return kChecked ? reader_window(&r, pos) : reader_load(r.data, pos);
}

/* N ones, a zero, then N + 4 bits w: 2^(N+4) + w, at most 21 bits. Longer than N = 8 is
   invalid: -1. */
template <bool kChecked> inline int32_t read_escape(const ElementReader &r, uint32_t *pos) {
  const uint32_t window = window_at<kChecked>(r, *pos);
  /* Only the top 25 bits are the stream's: the count stops there, well past 8. */
  const uint32_t ones = (uint32_t)__builtin_clz(~window | 0x7F);
  if (ones > 8) return -1;
  const uint32_t width = ones + 4;
  const uint32_t w = (window << (ones + 1)) >> (32 - width);
  *pos += ones + 1 + width;
  return (int32_t)((1u << width) + w);
}

/* The bits of sign(v) |v|^(4/3), |v| < 8192: the sign set on them, not chosen by a branch. */
inline uint32_t signed_power_bits(int32_t v) {
  uint32_t bits;
  memcpy(&bits, &kPow43[v < 0 ? -v : v], sizeof bits);
  return bits | ((uint32_t)v & 0x80000000u);
}

/* All 32 bits from pos, unchecked: the 5 bytes from pos / 8 are in the frame. */
inline uint32_t full_window(const uint8_t *data, uint32_t pos) {
  return reader_load(data, pos) | (uint32_t)data[(pos >> 3) + 4] >> (8 - (pos & 7));
}

template <uint32_t kBook> struct Shape {
  static constexpr uint32_t dim = kBook <= 4 ? 4 : 2;
  static constexpr bool isSigned = kBook == 1 || kBook == 2 || kBook == 5 || kBook == 6;
  static constexpr bool escape = kBook == 11;
  /* The most bits one codeword group takes: codeword, signs and two escapes. */
  static constexpr uint32_t maxBits = HUFF_MAX_CODE_BITS + (escape ? 2 * 21 : 0);
};

/* groups codewords of book kBook from pos; returns the position after them, or kBadPosition.
   The lengths count the signs, which follow the codeword: the next codeword need not wait for
   them, and the values come with their signs from one row of the book's powers: each value v as
   sign(v) |v|^(4/3). */
template <uint32_t kBook, bool kChecked>
__attribute__((always_inline)) inline uint32_t decode_groups(const ElementReader &r, uint32_t pos,
                                                             float *values, uint32_t groups) {
  using S = Shape<kBook>;
  constexpr HuffLookup kLookup = kHuffLookup[kBook];
  /* A local copy, which the stores of the values cannot be taken to change. */
  const ElementReader at = r;
  /* Unchecked, the window holds all 32 bits at pos, and the next one is this one shifted, filled
     from the bits 32 further on, loaded while the codeword is looked up: a codeword waits for
     the last one's length and a double shift, not for a load. */
  const uint8_t *data = at.data;
  uint32_t window = kChecked ? 0 : full_window(data, pos);
  for (float *end = values + groups * S::dim; values != end; values += S::dim) {
    if (kChecked) window = reader_window(&at, pos);
    const uint32_t ahead = kChecked ? 0 : reader_load(data + 4, pos);
    uint32_t used;
    const uint32_t base =
        huff_lookup(kHuffTable + kLookup.start, kLookup.firstBits, window, &used) >>
        HUFF_SYMBOL_SHIFT;
    pos += used;
    const uint32_t current = window;
    if (!kChecked) window = window << used | ahead >> (32 - used);
    uint32_t row = base;
    /* The last bits taken, shifted as far as the bits ahead. */
    if (!S::isSigned) row += (current >> (32 - used)) & ((1u << S::dim) - 1);
    if (S::dim == 4) {
      memcpy(values, kHuffQuadPowers[kLookup.values + row], sizeof kHuffQuadPowers[0]);
      continue;
    }
    if (!S::escape || __builtin_expect(base < HUFF_ESCAPE_BASE, 1)) {
      memcpy(values, kHuffPairPowers[kLookup.values + row], sizeof kHuffPairPowers[0]);
      continue;
    }
    /* The escapes follow both sign bits; the sign applies to the escaped value. */
    const int16_t *pair = kHuffPairs[kLookup.values + row];
    int32_t y = pair[0], z = pair[1];
    if (y == 16 || y == -16) {
      const int32_t e = read_escape<kChecked>(at, &pos);
      if (e < 0) return kBadPosition;
      y = y < 0 ? -e : e;
    }
    if (z == 16 || z == -16) {
      const int32_t e = read_escape<kChecked>(at, &pos);
      if (e < 0) return kBadPosition;
      z = z < 0 ? -e : e;
    }
    const uint32_t powers[2] = {signed_power_bits(y), signed_power_bits(z)};
    memcpy(values, powers, sizeof powers);
    if (!kChecked) window = full_window(data, pos);
  }
  return pos;
}

/* count values (a multiple of the book's dimension) of book kBook from pos, in each of windows
   windows stride lines apart. Runs of groups whose loads all stay below fastEnd, however many
   bits each takes, go unchecked; the rest, near the end of the frame, is read checked. */
template <uint32_t kBook>
__attribute__((always_inline)) inline uint32_t decode_run(const ElementReader &r, uint32_t pos,
                                                          float *values, uint32_t count,
                                                          uint32_t windows, uint32_t stride) {
  using S = Shape<kBook>;
  for (; windows; --windows, values += stride) {
    uint32_t groups = count / S::dim;
    float *at = values;
    while (groups) {
      /* The last load of a group ahead of its next window reaches 32 bits further. */
      const uint32_t reach = pos < r.fastEnd ? r.fastEnd - pos : 0;
      if (groups * S::maxBits + 32 <= reach) {
        pos = decode_groups<kBook, false>(r, pos, at, groups);
        break;
      }
      const uint32_t room = reach > 32 ? (reach - 32) / S::maxBits : 0;
      if (!room) {
        pos = decode_groups<kBook, true>(r, pos, at, groups);
        break;
      }
      pos = decode_groups<kBook, false>(r, pos, at, room);
      if (S::escape && pos == kBadPosition) break;
      at += room * S::dim;
      groups -= room;
    }
    if (S::escape && pos == kBadPosition) break;
  }
  return pos;
}

__attribute__((always_inline)) inline uint32_t decode_book(const ElementReader &r, uint32_t pos,
                                                           uint32_t book, float *values,
                                                           uint32_t count, uint32_t windows,
                                                           uint32_t stride) {
  switch (book) {
  case 1:
    return decode_run<1>(r, pos, values, count, windows, stride);
  case 2:
    return decode_run<2>(r, pos, values, count, windows, stride);
  case 3:
    return decode_run<3>(r, pos, values, count, windows, stride);
  case 4:
    return decode_run<4>(r, pos, values, count, windows, stride);
  case 5:
    return decode_run<5>(r, pos, values, count, windows, stride);
  case 6:
    return decode_run<6>(r, pos, values, count, windows, stride);
  case 7:
    return decode_run<7>(r, pos, values, count, windows, stride);
  case 8:
    return decode_run<8>(r, pos, values, count, windows, stride);
  case 9:
    return decode_run<9>(r, pos, values, count, windows, stride);
  case 10:
    return decode_run<10>(r, pos, values, count, windows, stride);
  case 11:
    return decode_run<11>(r, pos, values, count, windows, stride);
  default:
    return kBadPosition;
  }
}

} // namespace

int huff_spectral_data(ElementReader *reader, const IcsInfo *ics,
                       const uint8_t (*bandType)[kMaxBands], float *powers) {
  const ElementReader r = *reader;
  uint32_t pos = r.pos;
  const uint32_t windowLines = ics->numWindows == 8 ? kShortLength : kFrameLength;
  const uint16_t *offsets = ics->swbOffset;
  const uint32_t maxSfb = ics->maxSfb;
  uint32_t groupLine = 0;
  for (uint32_t g = 0; g < ics->numWindowGroups; ++g) {
    const uint32_t groupLength = ics->groupLength[g];
    const uint8_t *types = bandType[g];
    for (uint32_t band = 0; band < maxSfb;) {
      const uint8_t book = types[band];
      /* A group's band is sent window after window. In a group of one window, bands of one
         book are neighbouring lines: they are decoded in one run. */
      uint32_t end = band + 1;
      if (groupLength == 1) {
        while (end < maxSfb && types[end] == book) ++end;
      }
      const uint32_t line = groupLine + offsets[band], count = offsets[end] - offsets[band];
      if (band_has_values(book))
        pos = decode_book(r, pos, book, powers + line, count, groupLength, windowLines);
      if (pos == kBadPosition) return -1;
      band = end;
    }
    groupLine += groupLength * windowLines;
  }
  reader->pos = pos;
  reader->window = reader_window(reader, pos);
  return 0;
}
