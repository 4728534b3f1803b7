// Damaged and unusual frames: crafted ones for each bound of the syntax, and
// the inputs in fixtures/ (see its README), refused or decoded by the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "aac/syntax.h"
#include "core_harness.h"
#include "frame_writer.h"

using namespace core_test;

namespace {

// A file that cannot be opened yields empty bytes, which is why the callers assert that the frame
// is not empty.
Bytes fixture(const std::string &name) {
  return read_file(std::string(AACD_CORE_FIXTURES_DIR) + "/" + name);
}

/* program_config_element of one front channel pair with tag 0, which ends on
   a byte boundary and so can stand in front of any frame. */
const Bytes kStereoPce = {0xA0, 0x98, 0x80, 0x00, 0x04, 0x00, 0x00};

struct InbandPceCase {
  const char *what;
  bool inFront;     /* the in-band PCE stands in front of a real frame */
  std::string file; /* or: the whole frame is this fixture */
  int result;
};

class InbandPce : public testing::TestWithParam<InbandPceCase> {};

// Two instances decode the same stream, and only core meets the odd frame. Comparing it with clean
// afterwards shows whether the in-band program config disturbed the set-up or the state carried
// between frames.
TEST_P(InbandPce, UnderAProgramConfigSetUp) {
  const InbandPceCase &c = GetParam();
  Bytes stream = read_file(streams_dir() + "/adts_lc_48k_stereo_gpac_enst.aac");
  if (stream.empty()) GTEST_SKIP() << "stream not available";
  std::vector<AdtsFrame> frames = adts_frames(stream);
  // The set-up describes one front pair at 48 kHz. Both headers keep a pointer to this local, so
  // it has to live through all the decode calls.
  ProgConfig pce{};
  pce.objectType = 1;
  pce.samplingFrequencyIndex = 3;
  pce.front.count = 1;
  pce.front.flags[0] = 1;
  CoreInstance core, clean;
  for (CoreInstance *instance : {&core, &clean}) {
    ASSERT_EQ(instance->start(), 0);
    instance->header.numProgConfigs = 1;
    instance->header.progConfigs = &pce;
  }
  // Calls the core directly, because decode_raw would reset numProgConfigs to 0 and lose this
  // set-up.
  auto decode = [](CoreInstance *instance, const uint8_t *data, size_t bytes) {
    return aacd_decode_frame(&instance->config, &instance->info, instance->output.data(), data,
                             uint32_t(bytes));
  };
  // The stream has to hold at least 40 frames, as the index is not checked against the list.
  for (size_t i = 0; i < 40; ++i) {
    const uint8_t *payload = &stream[frames[i].payloadOffset];
    size_t bytes = size_t(frames[i].payloadBytes);
    ASSERT_EQ(decode(&clean, payload, bytes), 0);
    // Three ordinary frames come first, so the odd one meets a decoder with history.
    if (i == 3) {
      Bytes frame = c.inFront ? kStereoPce : fixture(c.file);
      ASSERT_FALSE(frame.empty());
      // The real payload follows the program config in the same frame, so the output can be held
      // against clean's.
      if (c.inFront) frame.insert(frame.end(), payload, payload + bytes);
      EXPECT_EQ(decode(&core, frame.data(), frame.size()), c.result) << c.what;
      EXPECT_GE(core.info.bitsUsed, 8u) << c.what;
      if (c.inFront) {
        EXPECT_EQ(core.output, clean.output) << c.what << ": decoded as without it";
        // core has already decoded this payload behind the program config; decoding it again would
        // put it one frame ahead of clean.
        continue;
      }
    }
    // After the fixture, core still decodes the real frame 3, but on top of whatever the fixture
    // left behind. Frames 3 and 4 are therefore not compared here, and equality is demanded again
    // from frame 5.
    ASSERT_EQ(decode(&core, payload, bytes), 0) << c.what << " frame " << i;
    /* A frame's output depends on the one before it only. */
    if (i < 3 || i > 4) {
      EXPECT_EQ(core.output, clean.output) << c.what << ": frame " << i << " decoded as ever";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Guards, InbandPce,
    testing::Values(InbandPceCase{"the set-up's own PCE repeated", true, "", 0},
                    InbandPceCase{"a PCE of 93 channels", false, "inband_pce_93_channels.raw",
                                  AACD_ERROR_DATA_CHN}),
    [](const testing::TestParamInfo<InbandPceCase> &info) {
      // The suffix depends on inFront alone and test names must be unique, so another case needs
      // another way to be named.
      return info.param.inFront ? std::string("Matching") : std::string("Foreign");
    });

/* A fill element of `bytes` bytes, then one empty channel element, then
   AAC_ID_END; every field starts on the bit where the last one ended. */
Bytes fill_then_element(int elementId, uint32_t fillBytes) {
  // The count has 4 bits and 15 announces a further count byte, so fillBytes must stay at 14 or
  // below. With 3 fill bytes, 3 + 4 + 24 = 31 bits precede the channel element, which starts on
  // the last bit of the fourth byte.
  FrameWriter w;
  w.put(AAC_ID_FIL, 3);
  w.put(fillBytes, 4);
  for (uint32_t i = 0; i < fillBytes; ++i) w.put(i == 0 ? 0x10 : 0xA5, 8); // EXT_FILL_DATA
  w.put(uint32_t(elementId), 3);
  w.put(0, 4); // element_instance_tag
  // Element 1 is a channel pair and carries two channel streams; with common_window 0 each has its
  // own window info.
  for (int channel = 0; channel < (elementId == 1 ? 2 : 1); ++channel) {
    if (elementId == 1 && channel == 0) w.put(0, 1); // common_window
    w.put(100, 8);                                   // global_gain
    w.put(0, 1 + 2 + 1 + 6 + 1 + 3);                 // long window, max_sfb 0, no tools
  }
  w.put(AAC_ID_END, 3);
  return w.bytes();
}

// A pair under a mono set-up and a single channel under a stereo one are refused; the matching
// combinations decode. Both go through the same leading fill element, so the check has to find the
// first channel element behind it.
TEST(Guards, FirstChannelElementIsCheckedPastLeadingFillElements) {
  struct Case {
    int elementId;
    int32_t channelConfig;
    int result;
  };
  for (Case c : {Case{1, 1, AACD_ERROR_DATA_CHN}, Case{0, 2, AACD_ERROR_DATA_CHN},
                 Case{0, 1, AACD_ERROR_NO_ERROR}, Case{1, 2, AACD_ERROR_NO_ERROR}}) {
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    // A single channel takes 31 + 7 + 22 + 3 = 63 bits, so the 64 expected in bitsUsed include the
    // padding to a whole byte.
    Bytes frame = fill_then_element(c.elementId, 3);
    // The pattern makes sure that zeros found later were written by this call.
    std::fill(core.output.begin(), core.output.end(), 0x5555);
    EXPECT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 4, c.channelConfig, nullptr),
              c.result)
        << "element " << c.elementId << " under configuration " << c.channelConfig;
    EXPECT_EQ(core.info.bitsUsed, frame.size() * 8);
    /* A refused frame is a frame of silence. */
    EXPECT_EQ(core.info.channels, uint32_t(c.channelConfig));
    EXPECT_EQ(core.info.frameSamples, 1024u);
    // Only the words of this frame are counted: 1024 for mono, 2048 for stereo. The rest of the
    // buffer may keep the pattern.
    const auto words = core.output.begin() + 1024 * c.channelConfig;
    EXPECT_EQ(std::count(core.output.begin(), words, 0), 1024 * c.channelConfig)
        << "element " << c.elementId << " under configuration " << c.channelConfig;
  }
}

/* A pair of channels, short windows then a long one with a noise band, at
   rates whose spectrum holds that band eight times over or not: the band is
   filled once, in the second channel's own spectrum. */
TEST(Guards, NoiseBandOfALongChannelAfterAShortOne) {
  Bytes frame = fixture("pns_short_then_long_pair.raw");
  ASSERT_FALSE(frame.empty());
  // These indexes stand for 8, 16 and 24 kHz, and the band layout differs between them. A new
  // instance for each keeps one run's state out of the next.
  for (int32_t samplingIndex : {11, 8, 6}) {
    CoreInstance core;
    ASSERT_EQ(core.start(), 0);
    EXPECT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), samplingIndex, 2, nullptr), 0)
        << "sampling index " << samplingIndex;
    EXPECT_EQ(core.info.bitsUsed, frame.size() * 8) << "sampling index " << samplingIndex;
    bool noise = false;
    // Words are interleaved, so the odd ones belong to the second channel. One nonzero word proves
    // the band was filled.
    for (uint32_t i = 0; i < core.info.frameSamples; ++i) noise |= core.output[2 * i + 1] != 0;
    EXPECT_TRUE(noise) << "the second channel's noise band filled";
    // The first channel has to stay silent; noise written to the wrong spectrum would show up
    // here.
    for (uint32_t i = 0; i < core.info.frameSamples; ++i) ASSERT_EQ(core.output[2 * i], 0);
  }
}

// 1024 samples per channel, not 2048, show that the SBR data did not double the output, and three
// channels show that none was added.
TEST(Guards, SbrPayloadLeavesTheChannelElementsAsTheyAre) {
  Bytes frame = fixture("sbr_grid_pointer7_ps_3ch.raw");
  ASSERT_FALSE(frame.empty());
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  ASSERT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 7, 3, nullptr),
            AACD_ERROR_NO_ERROR);
  EXPECT_EQ(core.info.channels, 3u);
  EXPECT_EQ(core.info.frameSamples, 1024u);
  EXPECT_EQ(core.info.bitsUsed, frame.size() * 8) << "the payload is passed over exactly";
  for (size_t i = 0; i < 3 * 1024; ++i) ASSERT_EQ(core.output[i], 0) << "word " << i;
}

// The second frame carries the PS header. Its output must equal what clean gives for the plain
// first frame repeated, which also requires the same state to be carried over from the first
// frame.
TEST(Guards, PsHeaderInALaterFrameLeavesTheMonoChannelAsItIs) {
  Bytes frames = fixture("sbr_ps_header_in_second_frame_mono.raw");
  ASSERT_FALSE(frames.empty());
  CoreInstance core, clean;
  ASSERT_EQ(core.start(), 0);
  ASSERT_EQ(clean.start(), 0);
  ASSERT_EQ(core.decode_raw(frames.data(), uint32_t(frames.size()), 7, 1, nullptr), 0);
  // Both frames sit in one buffer, and the bits used by the first tell where the second begins.
  // The division is exact only because a frame ends on a byte boundary.
  uint32_t firstBytes = core.info.bitsUsed / 8;
  ASSERT_LT(firstBytes, frames.size());
  /* The clean instance sees the first frame, without PS, twice. */
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(clean.decode_raw(frames.data(), firstBytes, 7, 1, nullptr), 0);
  }
  ASSERT_EQ(core.decode_raw(frames.data() + firstBytes, uint32_t(frames.size() - firstBytes), 7, 1,
                            nullptr),
            0);
  // Applied PS would turn the mono channel into two.
  EXPECT_EQ(core.info.channels, 1u);
  EXPECT_EQ(core.info.frameSamples, 1024u);
  std::vector<int32_t> words(core.output.begin(), core.output.begin() + 1024);
  std::vector<int32_t> cleanWords(clean.output.begin(), clean.output.begin() + 1024);
  // Without this check, two silent outputs would agree and prove nothing.
  ASSERT_NE(cleanWords, std::vector<int32_t>(1024, 0)) << "the frames carry noise";
  EXPECT_EQ(words, cleanWords) << "the overlap from the first frame is kept";
}

} // namespace

namespace {

/* global_gain and a long window's ics_info with max_sfb bands. */
void put_long_start(FrameWriter *w, uint32_t maxSfb, uint32_t gain = 100) {
  w->put(gain, 8);
  // Reserved bit, window sequence 0 for a long window, and window shape.
  w->put(0, 1 + 2 + 1);
  w->put(maxSfb, 6);
  w->put(0, 1); // predictor_data_present
}

void put_no_tools(FrameWriter *w) {
  w->put(0, 3); // pulse, tns, gain control
}

// A frame written field by field and the code the core should return for it under channelConfig.
// The writers capture nothing, so plain function pointers can hold them.
struct CraftedCase {
  const char *what;
  int32_t channelConfig;
  void (*write)(FrameWriter *);
  int result;
};

// GoogleTest finds this by overload and prints the description instead of the raw bytes of the
// struct.
void PrintTo(const CraftedCase &c, std::ostream *os) {
  *os << c.what;
}

// Many refused frames stop right after the offending field, since the core is expected to give up
// there. Where a complete frame is refused, its syntax is valid and only its channel layout is
// wrong.
const CraftedCase kCrafted[] = {
    {"an empty single channel", 1,
     [](FrameWriter *w) {
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 0), put_no_tools(w),
           w->put(AAC_ID_END, 3);
     },
     AACD_ERROR_NO_ERROR},
    {"data stream, program config and fill elements before a pair", 2,
     [](FrameWriter *w) {
       w->put(AAC_ID_DSE, 3), w->put(0, 4), w->put(1, 1), w->put(2, 8); // aligned, 2 bytes
       w->align();
       w->put(0xABCD, 16);
       // One front element and zero counts for side, back, LFE, associated data and coupling: 4 +
       // 4 + 2 + 3 + 4 bits.
       w->put(AAC_ID_PCE, 3), w->put(0, 4 + 2), w->put(4, 4), w->put(1, 4),
           w->put(0, 4 + 4 + 2 + 3 + 4);
       w->put(0, 3), w->put(1, 1), w->put(0, 4); // no mixdowns, one front pair
       w->align();
       // A comment length of 1, then that one character. The length byte starts on a byte
       // boundary, hence the align before it.
       w->put(1, 8), w->put('x', 8); // comment
       w->put(AAC_ID_FIL, 3), w->put(2, 4), w->put(0, 16);
       w->put(AAC_ID_CPE, 3), w->put(0, 4), w->put(0, 1);
       for (int c = 0; c < 2; ++c) put_long_start(w, 0), put_no_tools(w);
       w->put(AAC_ID_END, 3);
     },
     AACD_ERROR_NO_ERROR},
    {"max_sfb beyond the bands", 1,
     [](FrameWriter *w) { w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 50); },
     AACD_ERROR_BLOCK_TYPE},
    {"reserved codebook", 1,
     [](FrameWriter *w) {
       // max_sfb 1 makes the core read a section, whose 4-bit codebook is the reserved 12.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 1), w->put(12, 4);
     },
     AACD_ERROR_HUFFDECODE},
    {"section past max_sfb", 1,
     [](FrameWriter *w) {
       // Codebook 1 over 3 bands, where max_sfb allows 2.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 2), w->put(1, 4), w->put(3, 5);
     },
     AACD_ERROR_HUFFDECODE},
    {"intensity in a single channel", 1,
     [](FrameWriter *w) {
       // Codebook 15 means intensity stereo, which needs a first channel to derive from.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 1), w->put(15, 4), w->put(1, 5);
     },
     AACD_ERROR_IS_STEREO},
    {"scale factor above 255", 1,
     [](FrameWriter *w) {
       // The first scale factor starts at global_gain 255, and a difference of 1 takes it to 256.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 1, 255), w->put(1, 4), w->put(1, 5);
       w->put_scale_difference(1);
     },
     AACD_ERROR_HUFFDECODE},
    {"prediction", 1,
     [](FrameWriter *w) {
       // The ten zero bits are the window fields and max_sfb; the 1 after them is
       // predictor_data_present.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), w->put(100, 8), w->put(0, 10), w->put(1, 1);
     },
     AACD_ERROR_HEADER_TYPES},
    {"pulses in short windows", 1,
     [](FrameWriter *w) {
       // Window sequence 2 selects eight short windows, which changes the layout that follows:
       // max_sfb shrinks to 4 bits and 7 grouping bits come next.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), w->put(100, 8), w->put(0, 1), w->put(2, 2),
           w->put(0, 1);
       w->put(0, 4), w->put(0, 7), w->put(1, 1); // max_sfb 0, eight groups, pulse
     },
     AACD_ERROR_BLOCK_TYPE},
    {"pulses from past the bands", 1,
     [](FrameWriter *w) {
       // Pulse data present, with a count field of 0, which means one pulse. At sampling index 4
       // the long bands are numbered 0 to 48, so starting at 49 is one too far.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 0), w->put(1, 1), w->put(0, 2);
       w->put(49, 6);
     },
     AACD_ERROR_HUFFDECODE},
    {"TNS order above 12", 1,
     [](FrameWriter *w) {
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 0), w->put(0, 1), w->put(1, 1);
       // One filter, low coefficient resolution, length 10, order 13. The 5-bit order field can
       // hold values that a long LC window does not allow.
       w->put(1, 2), w->put(0, 1), w->put(10, 6), w->put(13, 5);
     },
     AACD_ERROR_TNS_COEF_RES},
    {"gain control", 1,
     [](FrameWriter *w) {
       // Pulse and TNS flags off, gain control on.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 0), w->put(0, 2), w->put(1, 1);
     },
     AACD_ERROR_HEADER_TYPES},
    {"ms_mask_present 3", 2,
     [](FrameWriter *w) {
       // A common window puts the mask field right after the shared window info; 3 is the reserved
       // value of its two bits.
       w->put(AAC_ID_CPE, 3), w->put(0, 4), w->put(1, 1), w->put(0, 10), w->put(0, 1), w->put(3, 2);
     },
     AACD_ERROR_MS_STEREO},
    {"coupling channel", 1,
     [](FrameWriter *w) { w->put(AAC_ID_CCE, 3), w->put(0, 30), w->put(0, 30); }, AACD_ERROR_GETCC},
    {"frame ending inside the spectral data", 1,
     [](FrameWriter *w) {
       // One band with codebook 11 promises coefficients, but the frame stops after the tool
       // flags.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 1), w->put(11, 4), w->put(1, 5);
       w->put_scale_difference(0), put_no_tools(w);
     },
     AACD_ERROR_END_BLOCK},
    {"data stream longer than the frame", 1,
     [](FrameWriter *w) { w->put(AAC_ID_DSE, 3), w->put(0, 4), w->put(0, 1), w->put(200, 8); },
     AACD_ERROR_END_BLOCK},
    {"LFE under a stereo set-up", 2,
     [](FrameWriter *w) {
       // Well-formed to the end, and refused because a stereo set-up has no LFE channel.
       w->put(AAC_ID_LFE, 3), w->put(0, 4), put_long_start(w, 0), put_no_tools(w),
           w->put(AAC_ID_END, 3);
     },
     AACD_ERROR_DATA_CHN},
    {"channel pair missing", 3,
     [](FrameWriter *w) {
       // Configuration 3 is a single channel plus a pair, so the gap shows only when the end
       // marker arrives.
       w->put(AAC_ID_SCE, 3), w->put(0, 4), put_long_start(w, 0), put_no_tools(w),
           w->put(AAC_ID_END, 3);
     },
     AACD_ERROR_DATA_CHN},
};

class CraftedFrame : public testing::TestWithParam<CraftedCase> {};

// Both outcomes share the same checks, because the accepted frames have max_sfb 0 and decode to
// silence as well. A refusal still has to report the whole frame as used and fill in channels and
// frameSamples.
TEST_P(CraftedFrame, IsDecodedOrRefusedAsSilence) {
  const CraftedCase &c = GetParam();
  FrameWriter writer;
  c.write(&writer);
  Bytes frame = writer.bytes();
  CoreInstance core;
  ASSERT_EQ(core.start(), 0);
  // A nonzero fill, so silence has to be written and cannot be left over.
  std::fill(core.output.begin(), core.output.end(), 0x5555);
  EXPECT_EQ(core.decode_raw(frame.data(), uint32_t(frame.size()), 4, c.channelConfig, nullptr),
            c.result);
  EXPECT_EQ(core.info.bitsUsed, frame.size() * 8);
  EXPECT_EQ(core.info.channels, uint32_t(c.channelConfig));
  EXPECT_EQ(core.info.frameSamples, 1024u);
  const auto end = core.output.begin() + 1024 * c.channelConfig;
  EXPECT_EQ(std::count(core.output.begin(), end, 0), 1024 * c.channelConfig) << "silence";
}

INSTANTIATE_TEST_SUITE_P(Syntax, CraftedFrame, testing::ValuesIn(kCrafted),
                         [](const testing::TestParamInfo<CraftedCase> &info) {
                           // Test names allow no spaces or punctuation: "TNS order above 12"
                           // becomes TNS_order_above_12. Descriptions must stay distinct after
                           // this replacement.
                           std::string name = info.param.what;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

} // namespace
