/*
 * Encodes known values into bit streams, decodes them with the core's Huffman functions and
 * compares the values, the bit position and the overrun state. put_group writes one codeword with
 * its signs and escapes and records in an Encoded what the decoder should return; frame() then
 * cuts the bytes to size for a Bits reader. Codewords come from kHuffCodes, while the shape of
 * each book is stated here separately. The last two tests check the band and power tables
 * directly. Random generators have fixed seeds, so each run sees the same streams.
 */
#include "aac/huffman.h"
#include "huffman_testing.h"
#include "tables/band_tables.h"
#include "tables/huffman_codes.h"
#include "tables/power_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <random>
#include <string.h>
#include <string>
#include <vector>

namespace {

/* Book layout as the stream defines it, kept apart from the generated tables. */
struct BookShape {
  uint32_t dim, base;
  bool isSigned;
};

// Valid for books 1 to 11 only: the base of 0 for book 0 would make put_group divide by zero. In a
// signed book the symbol itself holds the sign, so base 3 covers -1 to 1 and base 9 covers -4 to
// 4; in the others the digits are magnitudes and sign bits follow the codeword.
BookShape shape(uint32_t book) {
  static const uint32_t kBase[12] = {0, 3, 3, 3, 3, 9, 9, 8, 8, 13, 13, 17};
  return {book <= 4 ? 4u : 2u, kBase[book], book == 1 || book == 2 || book == 5 || book == 6};
}

// An entry packs the codeword above a 5-bit length: 163 is 5 << 5 | 3, the three bits 101.
uint32_t code_of(uint32_t book, uint32_t index) {
  return kHuffCodes[kHuffCodeStart[book] + index] >> 5;
}
uint32_t length_of(uint32_t book, uint32_t index) {
  return kHuffCodes[kHuffCodeStart[book] + index] & 31;
}
// Needs the start of the following book, so kHuffCodeStart must have an element 12 for book 11.
uint32_t entries(uint32_t book) {
  return kHuffCodeStart[book + 1] - kHuffCodeStart[book];
}

// Writes most significant bit first. Bytes are appended as zero when their first bit is due, so
// only one bits need setting.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  void put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i > 0; --i) {
      if ((bits >> 3) >= bytes.size()) bytes.push_back(0);
      // With 10 bits written, the next one goes into byte 1 under the mask 0x80 >> 2 = 0x20.
      if ((value >> (i - 1)) & 1) bytes[bits >> 3] |= static_cast<uint8_t>(0x80 >> (bits & 7));
      ++bits;
    }
  }
  // An escape stands for 2^(ones + 4) + w. For 37, ones is 1 and w is 5, written as 1, 0, 00101.
  void put_escape(uint32_t ones, uint32_t w) {
    for (uint32_t i = 0; i < ones; ++i) put(1, 1);
    put(0, 1);
    put(w, ones + 4);
  }
  /* Exactly the written bytes in their own heap block, so the sanitizer sees any read past them. */
  std::vector<uint8_t> frame(size_t size) const {
    // A size beyond the written bytes is limited to them.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
  }
};

// values and groupEnd grow together in put_group. In a stream of a single book, group g therefore
// owns the values from g * dim on.
struct Encoded {
  BitWriter out;
  std::vector<int16_t> values;
  std::vector<uint32_t> groupEnd; /* bit position after each codeword group */
};

/* Escaped magnitude with a prefix of ones, w random. */
uint32_t escape_value(uint32_t ones, std::mt19937 &rng) {
  // The range is 2^(ones + 4) to 2^(ones + 5) - 1: 16 to 31 for no ones, 4096 to 8191 for eight.
  return (1u << (ones + 4)) + (rng() & ((1u << (ones + 4)) - 1));
}

/* Writes one codeword of book with its sign bits and escapes and records the
   values it stands for. escapes[k] is the escape value used where the k-th
   magnitude is 16 in book 11 (chosen at random when 0). Bit j of signs, if given,
   is the sign of the j-th non-zero value; else the signs are random. */
void put_group(Encoded *enc, uint32_t book, uint32_t index, std::mt19937 &rng,
               const uint32_t *escapes = nullptr, int signs = -1) {
  BookShape s = shape(book);
  int32_t digits[4];
  // The index is a number in base s.base with the first value as its highest digit. Index 50 of
  // book 1 gives the digits 1, 2, 1, 2, which become 0, 1, 0, 1 once the offset of 1 is taken off.
  for (uint32_t k = s.dim, rest = index; k > 0; --k, rest /= s.base) digits[k - 1] = rest % s.base;
  enc->out.put(code_of(book, index), length_of(book, index));
  int32_t v[4];
  std::vector<uint32_t> escaped;
  for (uint32_t k = 0; k < s.dim; ++k) {
    if (s.isSigned) {
      v[k] = digits[k] - static_cast<int32_t>(s.base / 2);
      continue;
    }
    v[k] = digits[k];
    // Magnitude 16 in book 11 only announces an escape. Its bits come after the signs of both
    // values, so the escapes are collected here and written later.
    if (book == 11 && digits[k] == 16) {
      // At most 8 prefix ones, which keeps the value within 8191.
      uint32_t e = escapes && escapes[k] ? escapes[k] : escape_value(rng() % 9, rng);
      v[k] = static_cast<int32_t>(e);
      escaped.push_back(e);
    }
    if (v[k]) {
      // Only non-zero values use up a sign. Shifting -1 right leaves it negative, so a random
      // choice stays random for the whole group.
      uint32_t negative = signs < 0 ? rng() & 1 : uint32_t(signs) & 1;
      signs >>= 1;
      enc->out.put(negative, 1);
      if (negative) v[k] = -v[k];
    }
  }
  for (uint32_t e : escaped) {
    // Finds the prefix length from the value: 37 >> 5 is 1 and 37 >> 6 is 0, so ones stops at 1.
    uint32_t ones = 0;
    while ((e >> (ones + 5)) != 0) ++ones;
    enc->out.put_escape(ones, e - (1u << (ones + 4)));
  }
  for (uint32_t k = 0; k < s.dim; ++k) enc->values.push_back(static_cast<int16_t>(v[k]));
  // Taken after signs and escapes, so a group counts as complete only when all its bits are there.
  enc->groupEnd.push_back(enc->out.bits);
}

/* Every symbol of the book with every combination of its signs, and many at random, whole
   blocks of 4 values. */
Encoded random_stream(uint32_t book, uint32_t extra, std::mt19937 &rng) {
  BookShape s = shape(book);
  std::vector<std::pair<uint32_t, int>> order; /* symbol, signs (-1: random) */
  for (uint32_t i = 0; i < entries(book); ++i) {
    uint32_t nonzero = 0;
    // Counts the values that will need a sign bit; a signed book ignores the count.
    for (uint32_t k = 0, rest = i; k < s.dim; ++k, rest /= s.base) nonzero += rest % s.base != 0;
    // A symbol with n non-zero magnitudes is queued 2^n times, once for each sign pattern; a
    // symbol of a signed book once.
    for (uint32_t signs = 0; signs < (s.isSigned ? 1u : 1u << nonzero); ++signs)
      order.push_back({i, int(signs)});
  }
  for (uint32_t i = 0; i < extra; ++i) order.push_back({rng() % entries(book), -1});
  // The decoder takes counts that are multiples of 4, so books of pairs need an even number of
  // groups.
  if (s.dim == 2 && order.size() % 2) order.push_back({rng() % entries(book), -1});
  std::shuffle(order.begin(), order.end(), rng);
  Encoded enc;
  for (auto [index, signs] : order) put_group(&enc, book, index, rng, nullptr, signs);
  return enc;
}

// The parameter is the book number.
class CoreHuffmanBook : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CoreHuffmanBook, DecodesEveryCodewordSignAndEscape) {
  const uint32_t book = GetParam();
  BookShape s = shape(book);
  // The table must hold one codeword for each digit combination: 81 for base 3 with four values,
  // 289 for book 11.
  ASSERT_EQ(entries(book), s.dim == 4 ? s.base * s.base * s.base * s.base : s.base * s.base);
  std::mt19937 rng(book);
  Encoded enc = random_stream(book, 4000, rng);
  std::vector<uint8_t> frame = enc.out.frame(enc.out.bytes.size());
  Bits bits;
  bits_init(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
  // 0x7FFF is above the largest decodable value, 8191, so a value never written shows up in the
  // comparison.
  std::vector<int16_t> got(enc.values.size(), 0x7FFF);
  // Blocks of varying size, as bands and sections split the spectrum.
  for (uint32_t done = 0; done < got.size();) {
    // Blocks of 4 to 64 values. The last one is cut to what is left, still a multiple of 4 because
    // the total is.
    uint32_t n = std::min<uint32_t>(4 * (1 + rng() % 16), static_cast<uint32_t>(got.size()) - done);
    ASSERT_EQ(huff_spectrum_from_bits(&bits, book, got.data() + done, n), 0) << "at value " << done;
    done += n;
  }
  // Compares with the bits written, not the bytes: up to 7 padding bits may remain unread.
  EXPECT_EQ(bits.pos, enc.out.bits) << "bits taken";
  EXPECT_FALSE(bits_overrun(&bits));
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], enc.values[i]) << "value " << i;
}

// Running out of data is not an error of the call: it returns 0, and only bits_overrun tells the
// caller.
TEST_P(CoreHuffmanBook, StopsAtTheEndOfATruncatedFrame) {
  const uint32_t book = GetParam();
  std::mt19937 rng(100 + book);
  Encoded enc = random_stream(book, 300, rng);
  for (size_t cut :
       {size_t(0), size_t(1), size_t(5), enc.out.bytes.size() / 2, enc.out.bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> frame = enc.out.frame(cut);
    Bits bits;
    bits_init(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
    // Asks for 1024 values more than were encoded, so decoding runs well past the cut.
    std::vector<int16_t> got(enc.values.size() + 1024);
    ASSERT_EQ(huff_spectrum_from_bits(&bits, book, got.data(), static_cast<uint32_t>(got.size())),
              0);
    EXPECT_TRUE(bits_overrun(&bits));
    uint32_t dim = shape(book).dim;
    // Only groups that end within the kept bytes can be compared; a cut of 5 keeps those ending at
    // bit 40 or earlier.
    for (size_t g = 0; g < enc.groupEnd.size() && enc.groupEnd[g] <= cut * 8; ++g)
      for (uint32_t k = 0; k < dim; ++k)
        ASSERT_EQ(got[g * dim + k], enc.values[g * dim + k]) << "group " << g;
  }
}

// The upper bound of Range is exclusive, so this runs books 1 to 11.
INSTANTIATE_TEST_SUITE_P(Books, CoreHuffmanBook, ::testing::Range(1u, 12u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           return "Book" + std::to_string(info.param);
                         });

/* The index of book 11 with magnitudes y and z. */
uint32_t pair11(uint32_t y, uint32_t z) {
  return 17 * y + z;
}

TEST(CoreHuffman, DecodesEscapesOfEverySize) {
  std::mt19937 rng(11);
  Encoded enc;
  for (uint32_t ones = 0; ones <= 8; ++ones) {
    uint32_t lowest = 1u << (ones + 4), highest = (2u << (ones + 4)) - 1;
    for (uint32_t e : {lowest, highest, escape_value(ones, rng), escape_value(ones, rng)}) {
      // A 0 here belongs to the value that has no escape, where put_group doesn't look at it.
      const uint32_t inY[2] = {e, 0}, inZ[2] = {0, e},
                     inBoth[2] = {e, escape_value(rng() % 9, rng)};
      put_group(&enc, 11, pair11(16, rng() % 16), rng, inY);
      put_group(&enc, 11, pair11(rng() % 16, 16), rng, inZ);
      // Two escapes in one pair: the second must be read from just where the first ends.
      put_group(&enc, 11, pair11(16, 16), rng, inBoth);
    }
  }
  std::vector<uint8_t> frame = enc.out.frame(enc.out.bytes.size());
  Bits bits;
  bits_init(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
  std::vector<int16_t> got(enc.values.size());
  ASSERT_EQ(huff_spectrum_from_bits(&bits, 11, got.data(), static_cast<uint32_t>(got.size())), 0);
  EXPECT_EQ(got, enc.values);
  EXPECT_EQ(bits.pos, enc.out.bits);
  // The signs are random, so this confirms that the largest escape occurred as a positive value
  // and that some escape was negative; without an escape no value goes below -15.
  auto [lo, hi] = std::minmax_element(got.begin(), got.end());
  EXPECT_EQ(*hi, 8191);
  EXPECT_LE(*lo, -16);
}

// Nine prefix ones would mean at least 2^13 = 8192, the first value out of range.
TEST(CoreHuffman, RejectsAnEscapeLongerThan8191) {
  struct Case {
    const char *name;
    bool inZ;
    uint32_t ones; /* prefix length; 40 also fills the whole peek window */
    bool frameEndsInPrefix;
  };
  const Case cases[] = {
      {"nine ones in y", false, 9, false},
      {"nine ones in z", true, 9, false},
      {"ones across the whole window", false, 40, false},
      {"ones up to the end of the frame", true, 12, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    Encoded enc;
    // A valid pair ahead of the bad one, to check that values decoded before the error are still
    // delivered.
    put_group(&enc, 11, pair11(3, 5), rng);
    uint32_t index = c.inZ ? pair11(2, 16) : pair11(16, 0);
    enc.out.put(code_of(11, index), length_of(11, index));
    enc.out.put(0, 1); // sign of the first non-zero value
    // With y = 2 and z = 16 both values are non-zero, so a second sign bit precedes the prefix.
    if (c.inZ) enc.out.put(1, 1);
    for (uint32_t i = 0; i < c.ones; ++i) enc.out.put(1, 1);
    // Fills the last byte with ones, so the frame ends before any zero closes the prefix.
    if (c.frameEndsInPrefix) {
      while (enc.out.bits % 8) enc.out.put(1, 1);
    } else {
      enc.out.put(0, 1);
      enc.out.put(0xABCD, 16); // more than the 13 bits of w
    }
    std::vector<uint8_t> frame = enc.out.frame(enc.out.bytes.size());
    Bits bits;
    bits_init(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
    int16_t got[4];
    EXPECT_EQ(huff_spectrum_from_bits(&bits, 11, got, 4), -1);
    EXPECT_EQ(got[0], enc.values[0]);
    EXPECT_EQ(got[1], enc.values[1]);
  }
}

// Bad arguments must be refused before anything is read, hence the position of 0. The count 2 is a
// whole pair for book 11 but still not a multiple of 4.
TEST(CoreHuffman, RejectsBadBooksAndCounts) {
  const uint8_t frame[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  struct Case {
    uint32_t book, count;
  };
  const Case cases[] = {{0, 4}, {12, 4}, {13, 4}, {0xFFFFFFFFu, 4}, {1, 6}, {11, 2}, {5, 1023}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "book " << c.book << " count " << c.count);
    Bits bits;
    bits_init(&bits, frame, sizeof frame);
    int16_t got[1024] = {};
    EXPECT_EQ(huff_spectrum_from_bits(&bits, c.book, got, c.count), -1);
    EXPECT_EQ(bits.pos, 0u);
  }
}

/* A channel's spectral data in one call: every group, band and window in stream order, lines
   placed by window and band offset as sign(v) |v|^(4/3), lines of bands without values left
   alone. */
TEST(CoreHuffman, DecodesAChannelBandAfterBandAndWindowAfterWindow) {
  struct Case {
    const char *name;
    std::vector<uint8_t> groups; /* window group lengths; empty: one long window */
    uint8_t maxSfb;
    uint32_t samplingIndex;
  };
  const Case cases[] = {
      {"long window", {}, 49, 4},
      {"long window, all bands", {}, 41, 0},
      {"eight short windows in three groups", {3, 1, 4}, 14, 4},
      {"eight short windows, one each", {1, 1, 1, 1, 1, 1, 1, 1}, 12, 8},
      {"eight short windows in one group", {8}, 15, 11},
  };
  // Band types: values in books 1 to 11, none in 0, 13, 14, 15.
  const uint8_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BandTable &table = kBandTables[c.samplingIndex];
    const bool isShort = !c.groups.empty();
    IcsInfo ics{};
    ics.numWindows = isShort ? 8 : 1;
    ics.numWindowGroups = isShort ? uint8_t(c.groups.size()) : 1;
    for (uint32_t g = 0; g < ics.numWindowGroups; ++g)
      ics.groupLength[g] = isShort ? c.groups[g] : 1;
    ics.maxSfb = c.maxSfb;
    ics.numSwb = isShort ? table.numShort : table.numLong;
    ics.swbOffset = isShort ? table.shortOffsets : table.longOffsets;
    ASSERT_LE(ics.maxSfb, ics.numSwb);
    const uint32_t windowLines = isShort ? 128 : 1024;

    std::mt19937 rng(c.maxSfb);
    uint8_t bandType[kMaxWindows][kMaxBands] = {};
    // want holds the quantized values at their final line; lineBook marks, by a non-zero book,
    // which lines get one.
    std::vector<int16_t> want(1024, 0x7FFF);
    std::vector<uint8_t> lineBook(1024, 0);
    Encoded enc;
    uint32_t window = 0;
    for (uint32_t g = 0; g < ics.numWindowGroups; ++g) {
      for (uint32_t band = 0; band < ics.maxSfb; ++band) {
        // Runs of one type, as sections make them, with the types changing often.
        bandType[g][band] = band && rng() % 3 ? bandType[g][band - 1] : kTypes[rng() % 15];
        const uint32_t book = bandType[g][band];
        // These bands put no bits in the stream, and their lines must keep the initial -1.
        if (book == 0 || book > 11) continue;
        const uint32_t start = ics.swbOffset[band], width = ics.swbOffset[band + 1] - start;
        for (uint32_t w = 0; w < ics.groupLength[g]; ++w) {
          const size_t first = enc.values.size();
          // Band widths are multiples of 4, so whole codewords of two or four values fill the band
          // exactly.
          while (enc.values.size() - first < width)
            put_group(&enc, book, rng() % entries(book), rng);
          // Windows of a group are consecutive. With groups of 3, 1 and 4, the third starts at
          // window 4, so its first line is 512.
          std::copy(enc.values.begin() + first, enc.values.end(),
                    want.begin() + (window + w) * windowLines + start);
          std::fill_n(lineBook.begin() + (window + w) * windowLines + start, width, book);
        }
      }
      window += ics.groupLength[g];
    }
    // Exactly the bytes written, so that every read near the end is checked.
    std::vector<uint8_t> frame = enc.out.frame(enc.out.bytes.size());
    Bits bits;
    bits_init(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
    ElementReader reader = reader_start(&bits);
    std::vector<float> powers(1024, -1.0f);
    ASSERT_EQ(huff_spectral_data(&reader, &ics, bandType, powers.data()), 0);
    // Hands the reader's position back to bits, which the check of bits.pos relies on.
    reader_finish(&reader, &bits);
    EXPECT_EQ(bits.pos, enc.out.bits) << "bits taken";
    for (size_t i = 0; i < powers.size(); ++i) {
      const int v = want[i];
      // The table covers magnitudes only, so the sign is applied afterwards: -8 gives -16. The
      // comparison is exact, as the decoder should return the table's own floats.
      const float expected = !lineBook[i] ? -1.0f : v < 0 ? -kPow43[-v] : kPow43[v];
      ASSERT_EQ(powers[i], expected) << "line " << i;
    }
  }
}

TEST(CoreHuffman, DecodesEveryScalefactorCodeword) {
  std::mt19937 rng(60);
  std::vector<uint32_t> order(entries(0));
  ASSERT_EQ(order.size(), 121u);
  // Each codeword once, then 3000 random ones, shuffled so that they meet in many bit alignments.
  // Index 60 is difference 0.
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int i = 0; i < 3000; ++i) order.push_back(rng() % 121);
  std::shuffle(order.begin(), order.end(), rng);
  BitWriter out;
  for (uint32_t index : order) out.put(code_of(0, index), length_of(0, index));
  std::vector<uint8_t> frame = out.frame(out.bytes.size());
  Bits bits;
  bits_init(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
  for (size_t i = 0; i < order.size(); ++i)
    ASSERT_EQ(huff_scalefactor_from_bits(&bits), static_cast<int>(order[i]) - 60)
        << "codeword " << i;
  EXPECT_EQ(bits.pos, out.bits);
  EXPECT_FALSE(bits_overrun(&bits));
  // Past the end only zero bits remain: difference 0, and the overrun shows.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(huff_scalefactor_from_bits(&bits), 0);
  // At most 7 padding bits follow the last codeword, so 100 more codewords must pass the end.
  EXPECT_TRUE(bits_overrun(&bits));
}

TEST(CoreTables, BandTablesAreOrderedAndComplete) {
  const uint8_t kLong[13] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40, 40};
  const uint8_t kShort[13] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15};
  for (uint32_t sfi = 0; sfi < 13; ++sfi) {
    SCOPED_TRACE(sfi);
    const BandTable &t = kBandTables[sfi];
    EXPECT_EQ(t.numLong, kLong[sfi]);
    EXPECT_EQ(t.numShort, kShort[sfi]);
    struct Layout {
      const uint16_t *offsets;
      // slots is the length of the offset array, end the number of lines in the window.
      uint32_t num, slots, end, tns;
    };
    const Layout layouts[2] = {{t.longOffsets, t.numLong, 52, 1024, t.tnsMaxLong},
                               {t.shortOffsets, t.numShort, 16, 128, t.tnsMaxShort}};
    for (const Layout &l : layouts) {
      // Strictly less, because offsets[num] holds the end of the last band.
      ASSERT_LT(l.num, l.slots);
      EXPECT_EQ(l.offsets[0], 0);
      EXPECT_EQ(l.offsets[l.num], l.end);
      for (uint32_t b = 0; b < l.num; ++b) {
        EXPECT_LT(l.offsets[b], l.offsets[b + 1]) << "band " << b;
        // Codewords of four values must fill a band without running into the next.
        EXPECT_EQ((l.offsets[b + 1] - l.offsets[b]) % 4, 0) << "band " << b;
      }
      for (uint32_t b = l.num + 1; b < l.slots; ++b) EXPECT_EQ(l.offsets[b], 0);
      EXPECT_GT(l.tns, 0u);
      EXPECT_LE(l.tns, l.num);
    }
  }
  // Index 12 has no layout of its own and must repeat index 11 byte for byte.
  EXPECT_EQ(memcmp(&kBandTables[12], &kBandTables[11], sizeof(BandTable)), 0) << "7350 Hz";
}

// Covers each decodable magnitude, 0 to 8191, and some beyond. Equality is exact: every entry must
// be the double result rounded once to float.
TEST(CoreTables, Pow43IsPowRoundedToFloat) {
  for (uint32_t i = 0; i < 8208; ++i) {
    double exact = pow(static_cast<double>(i), 4.0 / 3.0);
    ASSERT_EQ(kPow43[i], static_cast<float>(exact)) << "i = " << i;
  }
}

} // namespace
