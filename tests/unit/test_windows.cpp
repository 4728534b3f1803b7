// Random windows of every length from 0 to 300 bytes, each in its own exactly-sized heap block,
// run through the reader, both header parsers and start-up: under AddressSanitizer any read
// outside the staged bytes fails the run, and the results must stay within the window.
#include "dec_test_support.h"

#include "dec/adif.h"
#include "dec/adts.h"
#include "dec/startup.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using dec_test::Instance;
using Bytes = std::vector<uint8_t>;

const Bytes kAdts = {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
const Bytes kAdif = {0x41, 0x44, 0x49, 0x46, 0x00, 0x9C, 0x40, 0x00, 0x02,
                     0x46, 0x80, 0x99, 0x00, 0xA0, 0x00, 0x21, 0x10, 0x00};

// Random bytes, seeded with header fragments so that the parsers get past their first tests.
class Windows {
public:
  // The generator's state carries over from call to call, so the contents of a window depend on
  // every draw made before it, next() included.
  Bytes make(size_t length) {
    Bytes w(length);
    for (uint8_t &b : w) b = static_cast<uint8_t>(rng_());
    // Must come before the switch: case 0 takes a remainder by length, which would divide by zero
    // here.
    if (length == 0) return w;
    switch (rng_() % 4) {
    case 0: // ADTS headers, some with a flipped bit, at random places
      for (int n = 0; n < 3; n++) plant(w, kAdts, rng_() % length);
      break;
    case 1: // an ADIF header at the start, with a flipped bit
      plant(w, kAdif, 0);
      break;
    case 2: // syncword halves everywhere
      for (size_t i = 0; i < length; i++)
        if (rng_() % 4 == 0) w[i] = rng_() % 2 ? 0xFF : 0xF0 | (rng_() & 0xF);
      // Half of the chosen bytes become 0xFF and half 0xF0 to 0xFF, so both halves often land side
      // by side.
      break;
    default:
      break;
    }
    return w;
  }
  uint32_t next(uint32_t bound) {
    return rng_() % bound;
  }

private:
  // Copies as much of the header as fits, then may flip one bit, counted from the top bit of its
  // first byte: bit 10 is mask 0x20 in byte 1.
  void plant(Bytes &w, const Bytes &header, size_t at) {
    for (size_t i = 0; i < header.size() && at + i < w.size(); i++) w[at + i] = header[i];
    // The 8 extra values mean no flip: a 7-byte header draws from 64 values, so one in eight stays
    // intact.
    size_t bit = rng_() % (8 * header.size() + 8);
    if (bit < 8 * header.size() && at + bit / 8 < w.size())
      w[at + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  // The seed is fixed and gtest builds a new fixture for each test, so a failing window comes back
  // on the next run whichever tests run with it.
  std::mt19937 rng_{20261231};
};

const size_t kLongest = 300;
const int kPerLength = 12;

class WindowBounds : public ::testing::Test {
protected:
  void SetUp() override {
    fake_core::reset();
    host_memory::reset();
  }
  void TearDown() override {
    EXPECT_EQ(host_memory::liveBlocks(), 0u);
    EXPECT_EQ(host_memory::badReleases(), 0);
  }
  Windows windows;
};

TEST_F(WindowBounds, BitReader) {
  for (size_t len = 0; len <= kLongest; len++) {
    for (int k = 0; k < kPerLength; k++) {
      Instance t;
      t.readFrom(windows.make(len));
      const uint8_t *start = t.dec.inner.data;
      // Goes on for at least 64 bits beyond the window, so reads at and after its end are
      // exercised too; an empty window still gets 64 bits of them.
      while (t.dec.headerBits < static_cast<int32_t>(8 * len + 64)) {
        if (windows.next(8) == 0)
          bs_byte_align(&t.dec);
        else
          bs_read_bits(&t.dec, 1 + static_cast<int>(windows.next(32)));
        ASSERT_GE(t.dec.reader.cursor, start);
        // Equality is allowed: one past the last byte is where the cursor rests once all is
        // consumed.
        ASSERT_LE(t.dec.reader.cursor, start + len);
      }
    }
  }
}

// Header after header, consumed as the decode driver consumes them.
TEST_F(WindowBounds, AdtsHeaders) {
  for (size_t len = 0; len <= kLongest; len++) {
    for (int k = 0; k < kPerLength; k++) {
      Instance t;
      t.stage(windows.make(len));
      uint32_t offset = 0;
      for (;;) {
        uint32_t left = static_cast<uint32_t>(len) - offset;
        t.dec.inner.offset = offset;
        t.dec.inner.filled = left;
        // Zeroed for each header so that q below counts this call's bytes only.
        t.dec.headerBits = 0;
        bs_readinit(&t.dec, t.dec.inner.data + offset, left);
        int r = get_adts_header(&t.dec, &t.dec.header);
        if (r == AACD_ADTS_NOT_FOUND) break;
        uint32_t q = static_cast<uint32_t>(t.dec.headerBits) / 8;
        // Also keeps offset from passing len, which would wrap the unsigned left on the next
        // round.
        ASSERT_LE(q, left);
        if (r == AACD_ADTS_CUT_OFF) {
          ASSERT_EQ(t.dec.inner.data[offset + q], 0xFF);
          // With 20 bytes left and 96 bits counted, q is 12 and 8 bytes remain, which passes; 9
          // remaining would fail.
          ASSERT_LT(left - q, 9u);
          break;
        }
        ASSERT_EQ(r, 0);
        // Guarantees progress: a 300-byte window yields at most 42 headers before the loop ends.
        ASSERT_GE(q, 7u);
        offset += q;
      }
    }
  }
}

TEST_F(WindowBounds, AdifHeaders) {
  for (size_t len = 0; len <= kLongest; len++) {
    for (int k = 0; k < kPerLength; k++) {
      Instance t;
      t.readFrom(windows.make(len));
      int r = get_adif_header(&t.dec, &t.dec.header);
      if (r == 1) {
        EXPECT_LE(static_cast<uint32_t>(t.dec.headerBits) / 8, len);
        EXPECT_EQ(t.dec.headerBits % 8, 0);
        EXPECT_GE(t.dec.header.numProgConfigs, 1);
        EXPECT_LE(t.dec.header.numProgConfigs, 16);
      } else {
        EXPECT_EQ(r, -1);
        // A refused header must leave no program configs behind.
        EXPECT_EQ(t.dec.header.progConfigs, nullptr);
      }
    }
  }
}

TEST_F(WindowBounds, StartUp) {
  for (size_t len = 0; len <= kLongest; len++) {
    for (int k = 0; k < kPerLength; k++) {
      // Drawn outside the format loop so that all four formats start from the same bytes.
      Bytes window = windows.make(len);
      for (uint32_t format : {STREAM_AUTO, STREAM_ADTS, STREAM_ADIF, STREAM_RAW}) {
        Instance t;
        t.stage(window);
        t.dec.streamFormat = format;
        int r = start_up_stream(&t.dec);
        const InnerBuf &in = t.dec.inner;
        // Start-up may move offset forward, but filled must shrink by as much: 12 bytes passed
        // over in 300 leave 288.
        ASSERT_EQ(in.offset + in.filled, len);
        if (r != AACDEC_OK) {
          ASSERT_EQ(r, AACDEC_ERR_INVALID);
          // With the sum above, a refusal leaves the whole window still staged.
          ASSERT_EQ(in.offset, 0u);
          continue;
        }
        ASSERT_LE(t.dec.isAdts + t.dec.isAdif + t.dec.isRaw, 1u);
        if (format == STREAM_AUTO && t.dec.isAdts) {
          // Checked first because the next two lines read two bytes at offset.
          ASSERT_GE(in.filled, 2u);
          ASSERT_EQ(in.data[in.offset], 0xFF);
          ASSERT_EQ(in.data[in.offset + 1] & 0xF0, 0xF0);
        }
      }
    }
  }
}

} // namespace
