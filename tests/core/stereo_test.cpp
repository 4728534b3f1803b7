// Intensity stereo against M/S signalling, on crafted channel pairs: the sign of an intensity
// band is that of its codebook, inverted only where a per-band M/S mask marks the band;
// ms_mask_present 2 (M/S on every band) leaves it as it is.
#include <gtest/gtest.h>

#include <vector>

#include "aac/syntax.h"
#include "core_harness.h"
#include "frame_writer.h"

using namespace core_test;

namespace {

/* A channel pair with a common long window and one band: the left channel carries one line
   of book 1, the right is an intensity band at position 0 with `book`. */
Bytes intensity_pair(uint32_t msMaskPresent, uint32_t msUsed, uint32_t book) {
  FrameWriter w;
  w.put(AAC_ID_CPE, 3), w.put(0, 4), w.put(1, 1); // tag, common_window
  w.put(0, 1 + 2 + 1), w.put(1, 6), w.put(0, 1);  // ics_info: long, max_sfb 1
  w.put(msMaskPresent, 2);
  if (msMaskPresent == 1) w.put(msUsed, 1);
  w.put(180, 8);                     // left: global_gain
  w.put(1, 4), w.put(1, 5);          // book 1 over band 0
  w.put_code(0, 60);                 // scale factor difference 0
  w.put(0, 3);                       // pulse, tns, gain control
  w.put_code(1, 27 * 2 + 9 + 3 + 1); // values 1, 0, 0, 0
  w.put(100, 8);                     // right: global_gain
  w.put(book, 4), w.put(1, 5);       // intensity over band 0
  w.put_code(0, 60);                 // position 0
  w.put(0, 3);
  w.put(AAC_ID_END, 3);
  return w.bytes();
}

struct IntensityCase {
  uint32_t msMaskPresent, msUsed, book;
  int sign;
};

TEST(IntensityStereo, SignFollowsTheCodebookAndAPerBandMaskOnly) {
  const IntensityCase cases[] = {
      {0, 0, 15, +1}, {0, 0, 14, -1}, {1, 0, 15, +1}, {1, 1, 15, -1},
      {1, 1, 14, +1}, {2, 0, 15, +1}, {2, 0, 14, -1},
  };
  for (const IntensityCase &c : cases) {
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    Bytes frame = intensity_pair(c.msMaskPresent, c.msUsed, c.book);
    ASSERT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 4, 2, nullptr), 0);
    int32_t loudest = 0;
    for (uint32_t i = 0; i < 1024; ++i) {
      const int32_t left = core.output[2 * i], right = core.output[2 * i + 1];
      ASSERT_EQ(right, c.sign * left) << "ms_mask_present " << c.msMaskPresent << " used "
                                      << c.msUsed << " book " << c.book << " sample " << i;
      loudest = std::max(loudest, std::abs(left));
    }
    EXPECT_GT(loudest, 100) << "the left channel carries the line";
  }
}

} // namespace
