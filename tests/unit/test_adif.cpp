/*
 * Tests the ADIF header parser by building headers bit by bit, parsing them and checking the
 * resulting header and its array of program config records. A description made of Adif and Pce
 * values goes through the builder into bytes, the fixture stages those bytes and runs the parser,
 * and the checks compare the records with the same description. Literal headers anchor the
 * builder, so that it and the parser cannot simply agree on a mistake. The fixture also checks the
 * host memory counts after each test.
 */
#include "dec_test_support.h"

#include "dec/adif.h"

#include <gtest/gtest.h>

namespace {

using dec_test::BitWriter;
using dec_test::Instance;
using Bytes = std::vector<uint8_t>;

struct Entry {
  uint32_t flag, tag;
};

// The defaults form an element the parser accepts, so a test changes only the fields it is about.
struct Pce {
  uint32_t tag = 0, objectType = 1, samplingIndex = 4;
  std::vector<Entry> front = {{1, 0}}, side, back, lfe, assoc, cc;
  uint32_t mono = 0, monoIndex = 0, stereo = 0, stereoIndex = 0;
  uint32_t matrix = 0, matrixIndex = 0, pseudo = 0;
  uint32_t commentBytes = 0;
  uint32_t fullness = 0; // adif_buffer_fullness before the element, when bitstream_type is 0
};

struct Adif {
  bool copyright = false;
  uint32_t bitstreamType = 0, bitrate = 128000;
  std::vector<Pce> pces = {Pce()};
};

// LFE and associated data entries are a bare 4-bit tag; the other lists put a flag bit before it,
// making five bits per entry.
void putList(BitWriter &w, const std::vector<Entry> &list, bool withFlags) {
  for (const Entry &e : list) {
    if (withFlags) w.put(e.flag, 1);
    w.put(e.tag, 4);
  }
}

void putMixdown(BitWriter &w, uint32_t present, uint32_t index, int indexBits) {
  w.put(present, 1);
  if (present) w.put(index, indexBits);
}

// Writes the fields in stream order without checking limits, so it can also build headers the
// parser must refuse. The list must not be empty, because its size is written minus one: 16
// elements are stored as 15 in four bits.
Bytes adif(const Adif &a) {
  BitWriter w;
  w.bytes({'A', 'D', 'I', 'F'}).put(a.copyright, 1);
  if (a.copyright) w.bytes(Bytes(9, 0xC5));
  w.put(0, 2).put(a.bitstreamType, 1).put(a.bitrate, 23).put(a.pces.size() - 1, 4);
  for (const Pce &p : a.pces) {
    if (a.bitstreamType == 0) w.put(p.fullness, 20);
    w.put(p.tag, 4).put(p.objectType, 2).put(p.samplingIndex, 4);
    w.put(p.front.size(), 4).put(p.side.size(), 4).put(p.back.size(), 4);
    w.put(p.lfe.size(), 2).put(p.assoc.size(), 3).put(p.cc.size(), 4);
    putMixdown(w, p.mono, p.monoIndex, 4);
    putMixdown(w, p.stereo, p.stereoIndex, 4);
    putMixdown(w, p.matrix, p.matrixIndex, 2);
    if (p.matrix) w.put(p.pseudo, 1);
    putList(w, p.front, true);
    putList(w, p.side, true);
    putList(w, p.back, true);
    putList(w, p.lfe, false);
    putList(w, p.assoc, false);
    putList(w, p.cc, true);
    // The comment length starts on a byte boundary. In the default header the fields end at bit
    // 122, so six padding bits lead to byte 16 and the length byte makes 17 bytes in all.
    w.align().put(p.commentBytes, 8);
    for (uint32_t i = 0; i < p.commentBytes; i++) w.put('c', 8);
  }
  return w.data();
}

template <typename F> Bytes adifWith(F change) {
  Adif a;
  change(a);
  return adif(a);
}

const Bytes kStereo = {0x41, 0x44, 0x49, 0x46, 0x00, 0x3E, 0x80, 0x00, 0x00,
                       0x00, 0x00, 0xA0, 0x80, 0x00, 0x04, 0x00, 0x00};
const Bytes kVbr = {0x41, 0x44, 0x49, 0x46, 0x10, 0x00, 0x00,
                    0x00, 0x09, 0x88, 0x00, 0x00, 0x40, 0x00};
const Bytes k51 = {0x41, 0x44, 0x49, 0x46, 0x00, 0x9C, 0x40, 0x00, 0x02,
                   0x46, 0x80, 0x99, 0x00, 0xA0, 0x00, 0x21, 0x10, 0x00};

class AdifHeader : public ::testing::Test {
protected:
  void SetUp() override {
    host_memory::reset();
  }
  void TearDown() override {
    // Must precede the counts, as the destructor of t runs only after TearDown and its blocks
    // would show up as leaks.
    t.releaseOwned();
    EXPECT_EQ(host_memory::liveBlocks(), 0u);
    EXPECT_EQ(host_memory::badReleases(), 0);
  }
  int parse(const Bytes &bytes) {
    t.readFrom(bytes);
    // The fill makes untouched fields recognisable. It goes in after readFrom and before the
    // parser runs.
    std::memset(&t.dec.header, 0x5A, sizeof t.dec.header);
    // The fill would otherwise leave a wild pointer for releaseOwned to release. An array from an
    // earlier parse is lost here too, so it has to be released before parsing again.
    t.dec.header.progConfigs = nullptr;
    return get_adif_header(&t.dec, &t.dec.header);
  }
  // A rejected header stores nothing and keeps no block.
  void expectRejected(const char *name, const Bytes &bytes, int result = -1) {
    SCOPED_TRACE(name);
    ASSERT_EQ(parse(bytes), result);
    HeaderInfo unchanged;
    std::memset(&unchanged, 0x5A, sizeof unchanged);
    unchanged.progConfigs = nullptr;
    // Comparing raw memory is sound because both structs were filled with the same byte, padding
    // included.
    EXPECT_EQ(std::memcmp(&t.dec.header, &unchanged, sizeof unchanged), 0);
    EXPECT_EQ(host_memory::liveBlocks(), 0u);
  }
  // Valid only after a parse that returned 1, and for i below numProgConfigs.
  const ProgConfig &record(int i) {
    return t.dec.header.progConfigs[i];
  }
  Instance t;
};

void expectList(const EleList &list, const std::vector<Entry> &entries) {
  // An assertion, so that a wrong count ends the check before the loop compares entries that do
  // not match up.
  ASSERT_EQ(list.count, static_cast<int32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(list.flags[i], static_cast<int32_t>(entries[i].flag)) << i;
    EXPECT_EQ(list.tags[i], static_cast<int32_t>(entries[i].tag)) << i;
  }
}

// The tests below rely on the builder, so it is first held against literal bytes, once with the
// fullness field and once without.
TEST_F(AdifHeader, BuilderMatchesTheReferenceBytes) {
  EXPECT_EQ(adif(Adif()), kStereo);
  EXPECT_EQ(adifWith([](Adif &a) {
              a.bitstreamType = 1, a.bitrate = 0;
              a.pces[0].samplingIndex = 3;
            }),
            kVbr);
}

TEST_F(AdifHeader, ReferenceHeaders) {
  struct Case {
    const char *name;
    Bytes bytes;
    int32_t vbrOrType;
    uint32_t bitRate, fullness;
    int32_t samplingIndex;
    std::vector<Entry> front, back, lfe;
  };
  const Case cases[] = {
      {"stereo, constant rate", kStereo, 0, 128000, 0, 4, {{1, 0}}, {}, {}},
      {"stereo, variable rate", kVbr, 1, 0, 0, 3, {{1, 0}}, {}, {}},
      {"5.1", k51, 0, 320000, 0x1234, 3, {{0, 0}, {1, 0}}, {{1, 1}}, {{0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t.releaseOwned();
    ASSERT_EQ(parse(c.bytes), 1);
    // The reader must stop exactly at the end of the header, padding and comment length included.
    EXPECT_EQ(t.dec.headerBits, static_cast<int32_t>(8 * c.bytes.size()));
    const HeaderInfo &h = t.dec.header;
    EXPECT_EQ(h.numProgConfigs, 1);
    EXPECT_EQ(h.vbrOrType, c.vbrOrType);
    EXPECT_EQ(h.bitRate, c.bitRate);
    // The header was filled with 0x5A, so a zero here shows that the parser wrote the field.
    EXPECT_EQ(h.protectionAbsent, 0);
    // Fields the ADIF header does not carry are left alone.
    EXPECT_EQ(h.channelConfig, 0x5A5A5A5A);
    EXPECT_EQ(h.samplingIndex, 0x5A5A5A5A);
    EXPECT_EQ(h.bufferFullness, 0x5A5A5A5Au);
    EXPECT_EQ(h.crcCheck, 0x5A5A5A5Au);
    EXPECT_EQ(h.payloadBytes, 0x5A5A5A5A);
    ASSERT_EQ(host_memory::events().back().size, sizeof(ProgConfig));
    const ProgConfig &r = record(0);
    EXPECT_EQ(r.objectType, 1);
    EXPECT_EQ(r.samplingFrequencyIndex, c.samplingIndex);
    // The variable-rate header carries no fullness, and the records come from malloc, so the
    // parser cannot count on finding the expected 0 already there.
    EXPECT_EQ(r.adifBufferFullness, c.fullness);
    EXPECT_EQ(r.elementTag, 0);
    expectList(r.front, c.front);
    expectList(r.back, c.back);
    expectList(r.lfe, c.lfe);
    EXPECT_EQ(r.side.count, 0);
    EXPECT_EQ(r.assocData.count, 0);
    EXPECT_EQ(r.cc.count, 0);
    EXPECT_EQ(r.monoMixdown.present, 0);
    EXPECT_EQ(r.stereoMixdown.present, 0);
    EXPECT_EQ(r.matrixMixdown.present, 0);
    EXPECT_EQ(r.comment[0], 0);
  }
}

TEST_F(AdifHeader, LargestAcceptedElement) {
  Adif a;
  a.copyright = true; // nine bytes longer, not stored
  Pce &p = a.pces[0];
  p.tag = 9;
  p.samplingIndex = 11;
  // Three front, two back, one LFE and seven associated data entries are the most accepted; one
  // more front, back or LFE entry is refused in Rejections. Side and coupling lists stay empty
  // because a single entry there is refused.
  p.front = {{1, 1}, {0, 2}, {1, 3}};
  p.back = {{1, 4}, {0, 5}};
  p.lfe = {{0, 6}};
  p.assoc = {{0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {0, 13}};
  p.mono = 1, p.monoIndex = 14, p.stereo = 1, p.stereoIndex = 15;
  p.matrix = 1, p.matrixIndex = 3, p.pseudo = 1;
  p.commentBytes = 255;
  const Bytes bytes = adif(a);
  ASSERT_EQ(parse(bytes), 1);
  EXPECT_EQ(t.dec.headerBits, static_cast<int32_t>(8 * bytes.size()));
  const ProgConfig &r = record(0);
  EXPECT_EQ(r.elementTag, 9);
  EXPECT_EQ(r.samplingFrequencyIndex, 11);
  expectList(r.front, p.front);
  expectList(r.back, p.back);
  expectList(r.lfe, p.lfe);
  expectList(r.assocData, p.assoc);
  EXPECT_EQ(r.monoMixdown.present, 1);
  EXPECT_EQ(r.monoMixdown.index, 14);
  EXPECT_EQ(r.stereoMixdown.present, 1);
  EXPECT_EQ(r.stereoMixdown.index, 15);
  EXPECT_EQ(r.matrixMixdown.present, 1);
  EXPECT_EQ(r.matrixMixdown.index, 3);
  EXPECT_EQ(r.matrixMixdown.pseudoSurround, 1);
  // The element carried 255 comment bytes, so an empty string here means they were skipped and not
  // stored.
  EXPECT_EQ(r.comment[0], 0);
}

TEST_F(AdifHeader, SixteenRecordsWithTheirOwnFullness) {
  Adif a;
  // Sixteen is the most that the 4-bit count can announce.
  a.pces.assign(16, Pce());
  for (uint32_t i = 0; i < 16; i++) {
    a.pces[i].tag = i;
    // A different value for each element shows that the field is read before every one of them,
    // not once for the header.
    a.pces[i].fullness = 0x1000 + i;
  }
  ASSERT_EQ(parse(adif(a)), 1);
  ASSERT_EQ(t.dec.header.numProgConfigs, 16);
  EXPECT_EQ(host_memory::events().back().size, 16 * sizeof(ProgConfig));
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(record(i).elementTag, i);
    EXPECT_EQ(record(i).adifBufferFullness, 0x1000u + i);
  }
}

// Copyright, 16 elements with every list at its limit, all mixdowns and 255 comment bytes.
Bytes longestHeader() {
  Adif a;
  a.copyright = true;
  Pce p;
  p.front.assign(3, {1, 15});
  p.back.assign(2, {1, 15});
  p.lfe.assign(1, {0, 15});
  p.assoc.assign(7, {0, 15});
  p.mono = p.stereo = p.matrix = p.pseudo = 1;
  p.commentBytes = 255;
  a.pces.assign(16, p);
  return adif(a);
}

TEST_F(AdifHeader, LongestHeaderAndEveryCutOfIt) {
  const Bytes whole = longestHeader();
  // The fixed part takes 135 bits and each element 122 before its comment. The first element
  // therefore ends at bit 257, padded to 33 bytes, and 256 comment bytes make 289. The other
  // fifteen take 16 + 256 = 272 bytes each, and 289 + 15 * 272 = 4369.
  ASSERT_EQ(whole.size(), 4369u);
  ASSERT_EQ(parse(whole), 1);
  EXPECT_EQ(t.dec.headerBits, 8 * 4369);
  t.releaseOwned();
  // A header that runs past the staged bytes is rejected without a read outside them.
  for (size_t keep : {size_t(4368), size_t(4000), size_t(100), size_t(12), size_t(3)})
    expectRejected("longest, cut", Bytes(whole.begin(), whole.begin() + keep));
  // The cuts run from no bytes at all to 17 of 18, where only the comment length byte is absent.
  for (size_t keep = 0; keep < k51.size(); keep++)
    expectRejected("5.1, cut", Bytes(k51.begin(), k51.begin() + keep));
}

TEST_F(AdifHeader, Rejections) {
  struct Case {
    const char *name;
    void (*change)(Pce &);
  };
  // Each case spoils one property of an otherwise accepted element, so a rejection can be traced
  // to that property.
  const Case cases[] = {
      {"object type 0", [](Pce &p) { p.objectType = 0; }},
      {"object type 2", [](Pce &p) { p.objectType = 2; }},
      {"object type 3", [](Pce &p) { p.objectType = 3; }},
      {"sampling index 12", [](Pce &p) { p.samplingIndex = 12; }},
      {"four front elements",
       [](Pce &p) {
         p.front.assign(4, {0, 0});
       }},
      {"a side element",
       [](Pce &p) {
         p.side.assign(1, {0, 0});
       }},
      {"three back elements",
       [](Pce &p) {
         p.back.assign(3, {0, 0});
       }},
      {"two LFE elements",
       [](Pce &p) {
         p.lfe.assign(2, {0, 0});
       }},
      {"a coupling element",
       [](Pce &p) {
         p.cc.assign(1, {0, 0});
       }},
  };
  for (const Case &c : cases) {
    Adif a;
    c.change(a.pces[0]);
    expectRejected(c.name, adif(a));
    // The same fault in the second element: the first one is not kept either.
    a.pces.insert(a.pces.begin(), Pce());
    expectRejected(c.name, adif(a));
  }
  // The builder always writes the right magic, so a literal header is altered instead.
  Bytes notAdif = kStereo;
  notAdif[3] = 'G';
  expectRejected("magic", notAdif);
}

TEST_F(AdifHeader, AllocationFailureStoresNothing) {
  // Staging the bytes uses new and not the host table, so the next host allocation is the one the
  // parser makes for its records.
  host_memory::failAt(1);
  expectRejected("no memory", kStereo, AACD_ADIF_NO_MEMORY);
}

} // namespace
