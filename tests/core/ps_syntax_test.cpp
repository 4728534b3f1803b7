// ps_data() read from hand-built bit strings: every codeword of every book, the header and its
// persistence, borders, deltas across bands and in time, the phase extension, the mapping to
// the layout's bands, and damaged data, which leaves the state as it was.
#include <gtest/gtest.h>

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "frame_writer.h"
#include "ps/ps.h"
#include "tables/ps_huffman_codes.h"
#include "tables/ps_tables.h"

namespace {

using core_test::FrameWriter;

struct PsWriter : FrameWriter {
  void symbol(uint32_t book, int value) {
    const uint32_t entry = kPsHuffCodes[book][value - kPsHuffOffset[book]];
    put(entry >> 5, int(entry & 31));
  }
  /* One envelope's values, across the bands (inTime false) or from prev. */
  void values(uint32_t dfBook, bool inTime, const std::vector<int> &v,
              const std::vector<int> &prev = {}) {
    put(inTime, 1);
    for (size_t b = 0; b < v.size(); ++b) {
      const int from = inTime ? prev[b] : (b ? v[b - 1] : 0);
      symbol(dfBook + inTime, v[b] - from);
    }
  }
  void header(int iidMode, int iccMode, bool ext) {
    put(1, 1);
    put(1, 1), put(uint32_t(iidMode), 3);
    put(1, 1), put(uint32_t(iccMode), 3);
    put(ext, 1);
  }
};

struct Reader {
  PsState state;
  PsFrame frame;
  Reader() {
    ps_reset(&state);
  }
  /* Reads the writer's bits from bit 5 of a buffer whose other bits are ones. */
  bool read(const PsWriter &w, int trim = 0) {
    std::vector<int> bits(5, 1);
    bits.insert(bits.end(), w.bits.begin(), w.bits.end());
    bits.resize(bits.size() + 40, 1);
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0xFF);
    for (size_t i = 0; i < bits.size(); ++i) {
      if (!bits[i]) bytes[i / 8] &= uint8_t(~(0x80 >> (i % 8)));
    }
    Bits reader;
    bits_init(&reader, bytes.data(), uint32_t(bytes.size()));
    return ps_read(&state, &reader, 5, uint32_t(w.bits.size()) - trim, &frame);
  }
};

std::vector<int> ramp(int count, int (*f)(int)) {
  std::vector<int> v(count);
  for (int b = 0; b < count; ++b) v[b] = f(b);
  return v;
}

TEST(PsHuffman, EveryCodewordOfEveryBook) {
  for (uint32_t book = 0; book < kPsHuffBooks; ++book) {
    for (uint32_t i = 0; i < 61 && kPsHuffCodes[book][i]; ++i) {
      for (uint32_t after : {0u, 0xFFFFFFFFu}) {
        PsWriter w;
        w.put(kPsHuffCodes[book][i] >> 5, int(kPsHuffCodes[book][i] & 31));
        w.put(after, 32);
        std::vector<uint8_t> bytes = w.bytes();
        Bits bits;
        bits_init(&bits, bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(ps_read_symbol(&bits, book), int(i) + kPsHuffOffset[book])
            << "book " << book << " symbol " << i;
        EXPECT_EQ(bits.pos, kPsHuffCodes[book][i] & 31) << "book " << book << " symbol " << i;
      }
    }
  }
}

TEST(PsRead, HeaderBordersAndDeltas) {
  const std::vector<int> iid0 = ramp(20, [](int b) { return b % 5 - 2; });
  const std::vector<int> iid1 = ramp(20, [](int b) { return b % 5 - 1; });
  const std::vector<int> icc0 = ramp(20, [](int b) { return b % 8; });
  PsWriter w;
  w.header(1, 1, false);
  w.put(0, 1), w.put(2, 2); /* fixed borders, two envelopes */
  w.values(PS_IID_DF, false, iid0);
  w.values(PS_IID_DF, true, iid1, iid0);
  w.values(PS_ICC_DF, false, icc0);
  w.values(PS_ICC_DF, true, icc0, icc0);
  Reader r;
  ASSERT_TRUE(r.read(w));
  EXPECT_EQ(r.frame.envelopes, 2);
  EXPECT_EQ(r.frame.border[0], 15);
  EXPECT_EQ(r.frame.border[1], 31);
  EXPECT_FALSE(r.frame.layout34);
  EXPECT_FALSE(r.frame.procedureB);
  EXPECT_FALSE(r.frame.phases);
  for (int b = 0; b < 20; ++b) {
    EXPECT_EQ(r.frame.iid[0][b], iid0[b]);
    EXPECT_EQ(r.frame.iid[1][b], iid1[b]);
    EXPECT_EQ(r.frame.icc[0][b], icc0[b]);
    EXPECT_EQ(r.frame.icc[1][b], icc0[b]);
  }

  /* The next frame keeps the header and takes its deltas in time from the last envelope. */
  const std::vector<int> iid2 = ramp(20, [](int b) { return b % 5; });
  PsWriter next;
  next.put(0, 1);
  next.put(1, 1), next.put(0, 2); /* variable borders, one envelope ending at slot 9 */
  next.put(9, 5);
  next.values(PS_IID_DF, true, iid2, iid1);
  next.values(PS_ICC_DF, true, icc0, icc0);
  ASSERT_TRUE(r.read(next));
  ASSERT_EQ(r.frame.envelopes, 2); /* the last holds to the frame's end */
  EXPECT_EQ(r.frame.border[0], 9);
  EXPECT_EQ(r.frame.border[1], 31);
  for (int b = 0; b < 20; ++b) {
    EXPECT_EQ(r.frame.iid[0][b], iid2[b]);
    EXPECT_EQ(r.frame.iid[1][b], iid2[b]);
  }
}

TEST(PsRead, ResolutionsMapToTheLayout) {
  /* Ten IID bands and 34 ICC bands: the 34-band layout; fine IID, procedure B. */
  std::vector<int> iid(10, 0);
  iid[0] = 9;
  const std::vector<int> icc = ramp(34, [](int b) { return b < 17 ? 2 : 6; });
  PsWriter w;
  w.header(3, 5, false);
  w.put(0, 1), w.put(1, 2);
  w.values(PS_IID_FINE_DF, false, iid);
  w.values(PS_ICC_DF, false, icc);
  Reader r;
  ASSERT_TRUE(r.read(w));
  EXPECT_TRUE(r.frame.layout34);
  EXPECT_TRUE(r.frame.procedureB);
  EXPECT_TRUE(r.frame.iidFine);
  /* The lowest of ten bands spans the lowest three of 34. */
  for (int b = 0; b < 34; ++b) EXPECT_EQ(r.frame.iid[0][b], b < 3 ? 9 : 0) << b;
  for (int b = 0; b < 34; ++b) EXPECT_EQ(r.frame.icc[0][b], icc[b]) << b;

  /* 34 bands of IID in the 20-band layout would be their means; the layout follows the
     finest resolution sent, so 34 IID bands give the 34-band layout whatever the ICC. */
  PsWriter w2;
  w2.header(2, 0, false);
  w2.put(0, 1), w2.put(1, 2);
  w2.values(PS_IID_DF, false, ramp(34, [](int b) { return b / 5 - 3; }));
  w2.values(PS_ICC_DF, false, std::vector<int>(10, 3));
  Reader r2;
  ASSERT_TRUE(r2.read(w2));
  EXPECT_TRUE(r2.frame.layout34);
  for (int b = 0; b < 34; ++b) EXPECT_EQ(r2.frame.iid[0][b], b / 5 - 3);
  for (int b = 0; b < 34; ++b) EXPECT_EQ(r2.frame.icc[0][b], 3);
}

TEST(PsRead, PhasesFromTheExtension) {
  PsWriter ext;
  ext.put(0, 2); /* id 0 */
  ext.put(1, 1); /* enable_ipdopd */
  const std::vector<int> ipd = {7, 6, 5, 0, 1, 3, 2, 4, 4, 0, 7};
  const std::vector<int> opd = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  /* Deltas modulo 8: each IPD from the band below. */
  ext.put(0, 1);
  for (size_t b = 0; b < ipd.size(); ++b) {
    ext.symbol(PS_IPD_DF, (ipd[b] - (b ? ipd[b - 1] : 0)) & 7);
  }
  ext.values(PS_OPD_DF, false, opd);
  ext.put(0, 1); /* reserved */
  while (ext.bits.size() % 8) ext.put(0, 1);

  PsWriter w;
  w.header(1, 1, true);
  w.put(0, 1), w.put(1, 2);
  w.values(PS_IID_DF, false, std::vector<int>(20, 0));
  w.values(PS_ICC_DF, false, std::vector<int>(20, 0));
  w.put(uint32_t(ext.bits.size() / 8), 4);
  w.bits.insert(w.bits.end(), ext.bits.begin(), ext.bits.end());
  Reader r;
  ASSERT_TRUE(r.read(w));
  EXPECT_TRUE(r.frame.phases);
  for (size_t b = 0; b < ipd.size(); ++b) {
    EXPECT_EQ(r.frame.ipd[0][b], ipd[b]) << b;
    EXPECT_EQ(r.frame.opd[0][b], opd[b]) << b;
  }
}

/* Damaged frames, each after a good one; the state must be what the good one left. */
TEST(PsRead, DamagedDataFails) {
  struct Case {
    const char *what;
    void (*write)(PsWriter *);
    int trim;
  };
  const Case cases[] = {
      {"reserved IID mode",
       [](PsWriter *w) {
         w->header(6, 0, false);
         w->put(0, 3);
       },
       0},
      {"borders not increasing",
       [](PsWriter *w) {
         w->put(0, 1);
         w->put(1, 1), w->put(1, 2), w->put(12, 5), w->put(12, 5);
       },
       0},
      {"IID beyond the coarse range",
       [](PsWriter *w) {
         w->put(0, 1);
         w->put(0, 1), w->put(1, 2);
         std::vector<int> iid(20, 0);
         iid[3] = 7, iid[4] = 8; /* reachable by deltas of +7 and +1 */
         w->put(0, 1);
         for (size_t b = 0; b < iid.size(); ++b)
           w->symbol(PS_IID_DF, iid[b] - (b ? iid[b - 1] : 0));
         w->values(PS_ICC_DF, false, std::vector<int>(20, 0));
       },
       0},
      {"cut short",
       [](PsWriter *w) {
         w->put(0, 1);
         w->put(0, 1), w->put(1, 2);
         w->values(PS_IID_DF, false, std::vector<int>(20, 1));
         w->values(PS_ICC_DF, false, std::vector<int>(20, 1));
       },
       1},
      {"extension longer than the data",
       [](PsWriter *w) {
         w->header(1, 1, true);
         w->put(0, 1), w->put(0, 2); /* no envelope */
         w->put(15, 4), w->put(200, 8);
       },
       0},
  };
  for (const Case &c : cases) {
    PsWriter good;
    good.header(1, 1, false);
    good.put(0, 1), good.put(1, 2);
    good.values(PS_IID_DF, false, std::vector<int>(20, 2));
    good.values(PS_ICC_DF, false, std::vector<int>(20, 1));
    Reader r;
    ASSERT_TRUE(r.read(good)) << c.what;
    const PsState before = r.state;
    PsWriter bad;
    c.write(&bad);
    EXPECT_FALSE(r.read(bad, c.trim)) << c.what;
    EXPECT_EQ(r.frame.envelopes, 0) << c.what;
    EXPECT_EQ(memcmp(&before, &r.state, offsetof(PsState, layout34)), 0) << c.what;
  }
}

TEST(PsRead, NoHeaderYetFails) {
  PsWriter w;
  w.put(0, 1);
  w.put(0, 1), w.put(1, 2);
  w.values(PS_IID_DF, false, std::vector<int>(10, 0));
  w.values(PS_ICC_DF, false, std::vector<int>(10, 0));
  Reader r;
  EXPECT_FALSE(r.read(w));
  EXPECT_EQ(r.frame.envelopes, 0);
}

/* Random data: whatever ps_read accepts is within every bound, the same whatever follows the
   given bits, and ps_apply takes it. */
TEST(PsRead, RandomDataStaysInBounds) {
  std::mt19937 rng(7);
  Reader ones, zeros;
  Dsp dsp;
  dsp_init(&dsp);
  std::vector<QmfSlot> left(kQmfFrameSlots + kPsLookAhead), right(kQmfFrameSlots);
  int accepted = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const uint32_t count = rng() % 400;
    std::vector<uint8_t> a(count / 8 + 9), b(count / 8 + 9);
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(rng());
    if (trial % 2) a[0] |= 0x80; /* a header */
    b[0] = a[0];
    for (size_t bit = count; bit < a.size() * 8; ++bit) {
      a[bit / 8] |= uint8_t(0x80 >> (bit % 8));
      b[bit / 8] &= uint8_t(~(0x80 >> (bit % 8)));
    }
    Bits ba, bb;
    bits_init(&ba, a.data(), uint32_t(a.size()));
    bits_init(&bb, b.data(), uint32_t(b.size()));
    const bool okA = ps_read(&ones.state, &ba, 0, count, &ones.frame);
    const bool okB = ps_read(&zeros.state, &bb, 0, count, &zeros.frame);
    ASSERT_EQ(okA, okB) << trial;
    ASSERT_EQ(memcmp(&ones.frame, &zeros.frame, sizeof(PsFrame)), 0) << trial;
    const PsFrame &f = ones.frame;
    if (!okA) {
      ASSERT_EQ(f.envelopes, 0);
      continue;
    }
    ++accepted;
    ASSERT_LE(f.envelopes, kPsMaxEnvelopes);
    const int limit = f.iidFine ? 15 : 7;
    for (uint32_t e = 0; e < f.envelopes; ++e) {
      ASSERT_LT(f.border[e], kQmfFrameSlots);
      if (e) {
        ASSERT_GT(f.border[e], f.border[e - 1]);
      }
      for (uint32_t k = 0; k < kPsMaxParBands; ++k) {
        ASSERT_LE(abs(f.iid[e][k]), limit);
        ASSERT_LE(f.icc[e][k], 7);
      }
      for (uint32_t k = 0; k < kPsMaxPhaseBands; ++k) {
        ASSERT_LE(f.ipd[e][k], 7);
        ASSERT_LE(f.opd[e][k], 7);
      }
    }
    if (f.envelopes) {
      ASSERT_EQ(f.border[f.envelopes - 1], kQmfFrameSlots - 1);
    }
    for (auto &slot : left) {
      for (uint32_t k = 0; k < kQmfBands; ++k) slot.re[k] = slot.im[k] = float(rng() % 2001) - 1000;
    }
    ps_apply(&ones.state, &dsp, &f, left.data(), right.data(), 5 + rng() % 60);
    for (const auto &slot : right) ASSERT_TRUE(std::isfinite(slot.re[3] + slot.im[20]));
  }
  EXPECT_GT(accepted, 100);
}

} // namespace
