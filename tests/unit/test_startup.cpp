/*
 * Checks start_up_stream: it decides whether the staged bytes are ADTS, ADIF or raw, fills the
 * header from codec data or the configured rate and channels, asks the core for its memory needs,
 * allocates the blocks and initialises the core. The fixture owns one Instance and resets the fake
 * core and the recording host allocator before each test; start() stages bytes, sets the declared
 * format and runs the start-up. Failures are scripted in the fakes, and a failed attempt has to
 * leave the stream ready for another, with no block lost or released twice.
 */
#include "dec_test_support.h"

#include "aacd_core.h"
#include "dec/startup.h"

#include <gtest/gtest.h>

namespace {

using dec_test::cat;
using dec_test::Instance;
using Bytes = std::vector<uint8_t>;

const Bytes kAdif = {0x41, 0x44, 0x49, 0x46, 0x00, 0x3E, 0x80, 0x00, 0x00,
                     0x00, 0x00, 0xA0, 0x80, 0x00, 0x04, 0x00, 0x00};
const Bytes kFrame = {0x21, 0x10, 0x05, 0x00, 0xA0, 0x19, 0x33};

class StartUp : public ::testing::Test {
protected:
  void SetUp() override {
    fake_core::reset();
    host_memory::reset();
  }
  // Every block still recorded is released once, as AACDecDelete releases them: none is left.
  void TearDown() override {
    // releaseOwned may already have run in the test body, so a second call must not release the
    // same blocks again.
    t.releaseOwned();
    EXPECT_EQ(host_memory::liveBlocks(), 0u);
    EXPECT_EQ(host_memory::badReleases(), 0);
  }
  int start(const Bytes &staged, uint32_t format = STREAM_AUTO) {
    t.stage(staged);
    t.dec.streamFormat = format;
    return start_up_stream(&t.dec);
  }
  // Sampling index and channel configuration are left out, because they depend on codec data or
  // settings rather than on the raw set-up alone.
  void expectRawHeader() {
    const HeaderInfo &h = t.dec.header;
    EXPECT_EQ(h.numProgConfigs, 0);
    EXPECT_EQ(h.vbrOrType, 0);
    EXPECT_EQ(h.bitRate, 0u);
    EXPECT_EQ(h.bufferFullness, 0u);
    EXPECT_EQ(h.protectionAbsent, 1);
    EXPECT_EQ(h.crcCheck, 0u);
  }
  Instance t;
};

struct Detection {
  const char *name;
  uint32_t format;
  Bytes staged;
  uint32_t isAdts, isAdif, isRaw;
  uint32_t skipped; // bytes the search passed over, counted in consumedThisCall
  uint32_t offset;  // read position afterwards
};

// Covers the declared formats and the automatic search. ADIF is recognised at the first byte
// alone: one byte late, all 18 bytes are passed over and the stream becomes raw. With 4 staged
// bytes no type is chosen, yet the start-up succeeds.
TEST_F(StartUp, Classification) {
  const Bytes noSync = {0x10, 0xFF, 0xE0, 0x00, 0x7F, 0xF0, 0x55};
  const Detection cases[] = {
      {"syncword after two bytes",
       STREAM_AUTO,
       {0x00, 0x00, 0xFF, 0xF1, 0x50, 0x80},
       1,
       0,
       0,
       2,
       2},
      {"ADIF one byte late", STREAM_AUTO, cat({0x00}, kAdif), 0, 0, 1, 18, 18},
      {"no syncword", STREAM_AUTO, noSync, 0, 0, 1, 7, 7},
      {"five bytes are classified", STREAM_AUTO, {1, 2, 3, 4, 5}, 0, 0, 1, 5, 5},
      {"four bytes are not", STREAM_AUTO, {1, 2, 3, 4}, 0, 0, 0, 0, 0},
      // The last staged 0xFF may begin a syncword that is still arriving: it stays staged.
      {"lone FF at the end", STREAM_AUTO, {1, 2, 3, 4, 0xFF}, 0, 0, 1, 4, 4},
      {"declared ADTS is not searched", STREAM_ADTS, noSync, 1, 0, 0, 0, 0},
      {"declared raw", STREAM_RAW, {0x00, 0x00, 0xFF, 0xF1, 0x50}, 0, 0, 1, 0, 0},
      {"unknown declaration", 7, {0x00, 0x00, 0xFF, 0xF1, 0x50}, 0, 0, 0, 0, 0},
      {"ADIF header", STREAM_AUTO, cat(kAdif, kFrame), 0, 1, 0, 0, 17},
      {"declared ADIF", STREAM_ADIF, cat(kAdif, kFrame), 0, 1, 0, 0, 17},
  };
  for (const Detection &c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    // A nonzero start shows that skipped bytes are added to the count, not written over it: two
    // bytes before a syncword give 5.
    t.dec.consumedThisCall = 3;
    ASSERT_EQ(start(c.staged, c.format), AACDEC_OK);
    EXPECT_EQ(t.dec.started, 1u);
    EXPECT_EQ(t.dec.isAdts, c.isAdts);
    EXPECT_EQ(t.dec.isAdif, c.isAdif);
    EXPECT_EQ(t.dec.isRaw, c.isRaw);
    // This counts bytes passed over by the search. An accepted ADIF header moves offset by 17 but
    // leaves this value at 3.
    EXPECT_EQ(t.dec.consumedThisCall, 3 + c.skipped);
    EXPECT_EQ(t.dec.inner.offset, c.offset);
    EXPECT_EQ(t.dec.inner.filled, c.staged.size() - c.offset);
    if (c.isRaw) expectRawHeader();
    if (c.isAdts && c.format == STREAM_AUTO) { // the reader now stands at the syncword
      EXPECT_EQ(bs_look_cache(&t.dec), 0xFFF15080u);
    }
    if (c.isAdif) {
      EXPECT_EQ(t.dec.bitRate, 128000u);
    }
  }
}

TEST_F(StartUp, RejectedAdifIsMetAgainWithNothingMoved) {
  Bytes bad = kAdif;
  bad[12] = 0xC0; // object_type 3
  for (uint32_t format : {STREAM_AUTO, STREAM_ADIF}) {
    SCOPED_TRACE(format);
    for (int attempt = 0; attempt < 2; attempt++) {
      t.dec.consumedThisCall = 0;
      ASSERT_EQ(start(bad, format), AACDEC_ERR_INVALID);
      EXPECT_EQ(t.dec.started, 0u);
      EXPECT_EQ(t.dec.isAdif, 0u);
      EXPECT_EQ(t.dec.inner.offset, 0u);
      EXPECT_EQ(t.dec.inner.filled, bad.size());
      EXPECT_EQ(t.dec.consumedThisCall, 0u);
      EXPECT_EQ(t.dec.header.progConfigs, nullptr);
    }
  }
  // Declared ADIF over bytes that are not ADIF.
  EXPECT_EQ(start(kFrame, STREAM_ADIF), AACDEC_ERR_INVALID);
}

// In these cases two bytes of codec data win over the settings: bits 5 to 8 give the sampling
// index and 9 to 12 the channels, so 12 10 yields 4 and 2 even with 8000 Hz mono configured.
// Without them the raw set-up maps the rate to a table index, 13 when it is not listed, while ADTS
// leaves both at -1.
TEST_F(StartUp, CodecDataAndConfiguredRate) {
  struct Case {
    const char *name;
    Bytes codecData;
    uint32_t format, sampleRate, channels;
    int32_t samplingIndex, channelConfig;
  };
  const Case cases[] = {
      {"codec data 12 10", {0x12, 0x10}, STREAM_ADTS, 44100, 2, 4, 2},
      {"codec data kept by the raw set-up", {0x12, 0x10}, STREAM_RAW, 8000, 1, 4, 2},
      {"escape values are not interpreted", {0xFF, 0xFF}, STREAM_RAW, 44100, 2, 15, 15},
      {"single byte leaves both unset", {0x12}, STREAM_ADTS, 44100, 2, -1, -1},
      {"48000 Hz stereo", {}, STREAM_RAW, 48000, 2, 3, 2},
      {"96000 Hz", {}, STREAM_RAW, 96000, 1, 0, 1},
      {"7350 Hz", {}, STREAM_RAW, 7350, 2, 12, 2},
      {"44000 Hz is not in the table", {}, STREAM_RAW, 44000, 2, 13, 2},
      {"eight channels stay 8", {}, STREAM_RAW, 44100, 8, 4, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    // The decoder is given a pointer into this local copy, so it must stay alive until start
    // returns; empty data is passed as null with size 0.
    Bytes codec = c.codecData;
    t.dec.codecData = codec.empty() ? nullptr : codec.data();
    t.dec.codecDataSize = static_cast<uint32_t>(codec.size());
    t.dec.sampleRate = c.sampleRate;
    t.dec.channels = c.channels;
    ASSERT_EQ(start(kFrame, c.format), AACDEC_OK);
    EXPECT_EQ(t.dec.header.samplingIndex, c.samplingIndex);
    EXPECT_EQ(t.dec.header.channelConfig, c.channelConfig);
  }
}

// The SBR and parametric stereo flags the codec data announces, as the core finds them in its
// word of CoreConfig; a word left from before is replaced.
TEST_F(StartUp, CodecDataAnnouncesSbrAndPsToTheCore) {
  struct Case {
    const char *name;
    Bytes codecData;
    uint32_t word;
    int32_t samplingIndex, channelConfig;
  };
  const uint32_t kSbr = AACD_STREAM_SBR, kPs = AACD_STREAM_PS;
  // samplingIndex stays the core's when an extension rate is present: a 24 kHz core with 48 kHz
  // output gives 6, not 3. Cut data keeps what was read up to the cut, so a missing PS flag leaves
  // SBR alone set, and a missing sbrPresentFlag sets neither.
  const Case cases[] = {
      {"AAC-LC", {0x12, 0x10}, 0, 4, 2},
      {"none", {}, 0, -1, -1},
      {"one byte", {0x2B}, 0, -1, -1},
      // Object type 5 or 29 first, then the extension rate and the core's object type.
      {"object type 5, 24 kHz core, 48 kHz", {0x2B, 0x11, 0x88, 0x00}, kSbr, 6, 2},
      {"object type 29, 24 kHz core, 48 kHz", {0xEB, 0x09, 0x88, 0x00}, kSbr | kPs, 6, 1},
      {"object type 5 cut after the rate", {0x2B, 0x11}, kSbr, 6, 2},
      {"object type 1", {0x0A, 0x10}, 0, 4, 2},
      // Object type 2, then the 0x2b7 sync extension (object type 5, sbrPresentFlag, rate)
      // and the 0x548 one with the PS flag.
      {"SBR and PS", {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}, kSbr | kPs, 7, 1},
      {"SBR, PS flag 0", {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x00}, kSbr, 7, 1},
      {"SBR without the PS extension", {0x13, 0x10, 0x56, 0xE5, 0x98}, kSbr, 6, 2},
      {"escaped extension rate, then PS",
       {0x13, 0x88, 0x56, 0xE5, 0xF8, 0x05, 0x62, 0x25, 0x48, 0x80},
       kSbr | kPs,
       7,
       1},
      {"core coder delay before the extension",
       {0x13, 0x12, 0x91, 0xA1, 0x5B, 0x96, 0x60},
       kSbr,
       6,
       2},
      {"sbrPresentFlag 0", {0x13, 0x10, 0x56, 0xE5, 0x00}, 0, 6, 2},
      {"object type 2 in the extension", {0x13, 0x10, 0x56, 0xE2, 0x98}, 0, 6, 2},
      {"program config: extension not read", {0x13, 0x00, 0x56, 0xE5, 0x98}, 0, 6, 0},
      {"cut before the PS flag", {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48}, kSbr, 7, 1},
      {"cut before sbrPresentFlag", {0x13, 0x88, 0x56, 0xE5}, 0, 7, 1},
      {"cut within the sync extension", {0x13, 0x88, 0x56}, 0, 7, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    Bytes codec = c.codecData;
    t.dec.codecData = codec.empty() ? nullptr : codec.data();
    t.dec.codecDataSize = static_cast<uint32_t>(codec.size());
    uint8_t *word = reinterpret_cast<uint8_t *>(&t.dec.coreConfig) + AACD_STREAM_WORD_OFFSET;
    // The pattern makes a skipped write visible: without any announcement the word has to become
    // 0, not stay 0xA5A5A5A5.
    memset(word, 0xA5, 4);
    ASSERT_EQ(start(kFrame, STREAM_ADTS), AACDEC_OK); // the header keeps the codec data's fields
    uint32_t got;
    memcpy(&got, word, 4);
    EXPECT_EQ(got, c.word);
    EXPECT_EQ(t.dec.header.samplingIndex, c.samplingIndex);
    EXPECT_EQ(t.dec.header.channelConfig, c.channelConfig);
  }
}

// One unset field is enough to replace both: index 3 is already set here, but the -1 channels
// bring in 22050 Hz as 7 together with 6 channels. Once both are set, a new rate of 8000 changes
// nothing.
TEST_F(StartUp, SettingsReplaceBothFieldsWhenEitherIsUnset) {
  CoreConfig &config = t.dec.coreConfig;
  config.headerPtr = &t.dec.header;
  t.dec.sampleRate = 22050;
  t.dec.channels = 6;
  t.dec.header.samplingIndex = 3;
  t.dec.header.channelConfig = -1;
  EXPECT_EQ(get_samplerate_channel(&t.dec, &config), 0);
  EXPECT_EQ(t.dec.header.samplingIndex, 7);
  EXPECT_EQ(t.dec.header.channelConfig, 6);
  t.dec.sampleRate = 8000;
  get_samplerate_channel(&t.dec, &config);
  EXPECT_EQ(t.dec.header.samplingIndex, 7);
}

TEST_F(StartUp, RawSetUpClearsTheCoreWord) {
  ASSERT_EQ(start(kFrame, STREAM_RAW), AACDEC_OK);
  uint32_t *word = t.dec.coreConfig.coreWordPtr;
  ASSERT_NE(word, nullptr);
  *word = 0xDEADBEEF;
  t.dec.header.bitRate = 99;
  setup_raw_stream(&t.dec);
  EXPECT_EQ(*word, 0u);
  expectRawHeader();

  t.dec.coreConfig.coreWordPtr = nullptr; // a core that hands out no word
  setup_raw_stream(&t.dec);
  EXPECT_EQ(t.dec.isRaw, 1u);
}

TEST_F(StartUp, CoreBlocksAndInitialisation) {
  fake_core::script().memSizes = {4096, 0, 1024};
  t.dec.depth = 24;
  ASSERT_EQ(start(kFrame, STREAM_RAW), AACDEC_OK);
  const CoreConfig &config = t.dec.coreConfig;
  ASSERT_EQ(host_memory::allocCalls(), 2); // no call for the empty request
  EXPECT_EQ(host_memory::events()[0].size, 4096u);
  EXPECT_EQ(host_memory::events()[1].size, 1024u);
  EXPECT_EQ(config.memRequests[1].base, nullptr);
  // The blocks have to be zeroed; request 1 asked for 0 bytes and keeps a null base.
  for (int i : {0, 2}) {
    const uint8_t *block = static_cast<const uint8_t *>(config.memRequests[i].base);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(block, block + config.memRequests[i].size),
              Bytes(config.memRequests[i].size, 0));
  }
  EXPECT_EQ(config.pcmBits, 24);
  EXPECT_EQ(config.headerPtr, &t.dec.header);
  ASSERT_EQ(fake_core::initCalls(), 1);
  EXPECT_EQ(fake_core::initConfigs()[0], &t.dec.coreConfig);
}

// Each failure is retried by the next attempt; blocks of the failed attempt are released then,
// and the successful attempt's blocks are all recorded.
TEST_F(StartUp, FailedAttemptsAreRetriedWithoutLeaks) {
  struct Case {
    const char *name;
    // Zero means the step succeeds; failAlloc is the 1-based number of the allocation to fail. The
    // program configs are allocation 1 and the two core blocks 2 and 3, as the empty request makes
    // no call.
    int queryResult, initResult, failAlloc;
    int result;
    uint32_t lastError;
  };
  const Case cases[] = {
      {"memory query", 7, 0, 0, AACDEC_ERR_MEM_QUERY, 7},
      {"ADIF program configs", 0, 0, 1, AACDEC_ERR_NO_MEMORY, 0},
      {"first block", 0, 0, 2, AACDEC_ERR_NO_MEMORY, 0},
      {"second block", 0, 0, 3, AACDEC_ERR_NO_MEMORY, 0},
      {"core initialisation", 0, AACD_ERROR_INIT, 0, AACDEC_ERR_CORE_INIT, AACD_ERROR_INIT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    fake_core::reset();
    host_memory::reset();
    fake_core::script().memSizes = {4096, 0, 1024};
    // One scripted result covers the first attempt alone, so the retry meets a core that succeeds.
    if (c.queryResult) fake_core::script().queryResults.push_back(c.queryResult);
    if (c.initResult) fake_core::script().initResults.push_back(c.initResult);
    if (c.failAlloc) host_memory::failAt(c.failAlloc);

    ASSERT_EQ(start(cat(kAdif, kFrame)), c.result);
    // lastError carries the core's own code; a failed allocation leaves it at 0.
    EXPECT_EQ(t.dec.lastError, c.lastError);
    EXPECT_EQ(t.dec.started, 0u);
    if (c.queryResult) {
      EXPECT_EQ(host_memory::allocCalls(), 1); // the program configs, read before the query
    }
    if (c.failAlloc == 1) {
      EXPECT_EQ(t.dec.coreConfig.memRequests[2].base, nullptr);
    }

    // Called without staging again, so the failed attempt must have left the ADIF header at the
    // read position for the retry to parse.
    ASSERT_EQ(start_up_stream(&t.dec), AACDEC_OK);
    EXPECT_EQ(t.dec.isAdif, 1u);
    // More than 3 would mean that blocks of the failed attempt were replaced in the record without
    // being released.
    EXPECT_EQ(host_memory::liveBlocks(), 3u); // two core blocks and the program configs
    t.releaseOwned();
    EXPECT_EQ(host_memory::liveBlocks(), 0u);
    EXPECT_EQ(host_memory::badReleases(), 0);
  }
}

TEST_F(StartUp, MoreRequestsThanTheRecordHolds) {
  // Nine requests exceed the record. The start-up has to refuse before allocating and leave the
  // request count at 0, so that no later loop over the requests runs past the entries.
  fake_core::script().memSizes = std::vector<uint32_t>(9, 16);
  EXPECT_EQ(start(kFrame), AACDEC_ERR_MEM_QUERY);
  EXPECT_EQ(t.dec.coreConfig.numMemRequests, 0u);
  EXPECT_EQ(host_memory::allocCalls(), 0);
}

} // namespace
