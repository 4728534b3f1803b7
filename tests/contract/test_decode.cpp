// The frame decode driver against the scripted core: codec data, ID3v2 tags, ADTS framing,
// concealment and errors, consumption, output length and packing, buffer ownership and
// format announcements.
#include "codec_api.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using codec_api::api;
using codec_api::getWord;
using codec_api::setWord;
using fake_core::Frame;
using fake_core::Use;
using namespace stream_bytes;

// What one decode call gave back, together with the two byte counts the tests compare: the host's
// counter, which covers bytes taken into staging, and the library's count for the call, which
// covers bytes that left it.
struct Call {
  int result;
  uint32_t consumed; // host counter after the call
  uint32_t outLen;
  int32_t *out;
  uint32_t thisCall; // parameter 514
};

// Fixture of all tests here: an instance made on the test allocator and driven through the queried
// operations, with the scripted core behind it. A test scripts the core's reports, makes calls,
// then looks at the results, the recorded decode calls and the allocation log.
class Decode : public codec_api::ContractTest {
protected:
  void SetUp() override {
    ContractTest::SetUp();
    create();
  }

  // One call with the host's counter at `consumed`; the output buffer is the library's unless
  // `hostOut` is given. Buffers handed over are released by the fixture.
  Call call(Bytes *src, uint32_t consumed = 0, int32_t *hostOut = nullptr) {
    Call c{};
    // The counter goes in and comes out: the driver starts reading the source at this offset and
    // moves it on by what it takes. Passing c.consumed back in continues the same buffer.
    c.consumed = consumed;
    c.out = hostOut;
    c.result =
        api().decode(dec_, src ? src->data() : nullptr,
                     src ? static_cast<uint32_t>(src->size()) : 0, &c.consumed, &c.out, &c.outLen);
    c.thisCall = getWord(dec_, PARAM_CONSUMED_BYTES);
    // A buffer that is not the host's own was allocated by the library and now belongs to the
    // caller, so it is noted for release.
    if (c.out != hostOut) keep(c.out);
    return c;
  }
  Call end() {
    // A NULL source with length 0 is the end of input: from then on staged bytes are used up
    // without waiting for more.
    return call(nullptr);
  }

  void declare(uint32_t format, uint32_t framed) {
    // Declaring ADTS also turns the tag check off for the rest of the instance's life, which is
    // why cases that declare different formats begin with fresh().
    EXPECT_EQ(setWord(dec_, PARAM_STREAM_FORMAT, format), 0);
    EXPECT_EQ(setWord(dec_, PARAM_FRAMED_INPUT, framed), 0);
  }

  // A new instance over a clean scripted core.
  void fresh() {
    // The old instance is destroyed before the new one takes its place, so its blocks are back in
    // the allocator and do not disturb later counts of live blocks.
    fake_core::reset();
    api().destroy(dec_);
    dec_ = codec_api::createQuiet(host_memory::ops());
  }

  const fake_core::DecodeCall &lastDecode() {
    // Needs at least one recorded call, since back() on an empty list is undefined. Where a decode
    // might not have happened, tests check the size first.
    return fake_core::decodeCalls().back();
  }
};

// A report for the scripted core. Use is given in bits, so 8 makes the driver drop one byte;
// samples are per channel, so 1024 samples in 2 channels are 2048 words.
Frame frame(uint32_t bits, uint32_t samples = 0, uint32_t channels = 2, int result = 0) {
  Frame f;
  f.result = result;
  f.bitsUsed = bits;
  f.frameSamples = samples;
  f.channels = channels;
  return f;
}

// ---- Codec data ----

TEST_F(Decode, CodecDataAnnouncedBySizeIsTakenFromTheFirstBuffer) {
  uint32_t value[2] = {2, 0}; // count 2, NULL pointer
  ASSERT_EQ(api().setPara(dec_, PARAM_CODEC_DATA, value), 0);
  Bytes input = fill(100, 0x5A);
  input[0] = 0x12;
  input[1] = 0x10;
  Call c = call(&input);
  EXPECT_EQ(c.result, 0);
  // Only the two announced bytes are taken; the call ends there without PCM or an output buffer.
  // The other 98 are staged by the next call, which brings the counter to 100 but is still too
  // little to start the core.
  EXPECT_EQ(c.consumed, 2u);
  EXPECT_EQ(c.outLen, 0u);
  EXPECT_EQ(c.out, nullptr);
  c = call(&input, c.consumed);
  EXPECT_EQ(c.result, 0x100);
  EXPECT_EQ(c.consumed, 100u);
  EXPECT_EQ(fake_core::queryCalls(), 0);
}

TEST_F(Decode, CodecDataCaptureNeverReadsPastTheHostBuffer) {
  // Announced 8 bytes; the first buffer holds 5 and is taken whole as the codec data. With
  // no buffer at all the capture does not run.
  uint32_t value[2] = {8, 0};
  ASSERT_EQ(api().setPara(dec_, PARAM_CODEC_DATA, value), 0);
  EXPECT_EQ(end().result, AACDEC_END_OF_STREAM);
  Bytes empty;
  Bytes shortBuffer = {0x12, 0x10, 3, 4, 5};
  // With the counter at 5 of 5 bytes nothing is left to read, so the announced codec data stays
  // pending for the next call.
  EXPECT_EQ(call(&shortBuffer, 5).result, AACDEC_NEED_MORE_DATA); // nothing offered
  Call c = call(&shortBuffer);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.consumed, 5u);
  bool found = false;
  // The allocation log gives the length of the copy: an entry of 5 bytes, though 8 were announced.
  for (const auto &e : host_memory::events()) found |= e.isAlloc && e.size == 5;
  EXPECT_TRUE(found) << "the copy is as long as what the host offered";
}

TEST_F(Decode, CodecDataSetAgainReleasesTheOwnedCopyOnce) {
  uint32_t announce[2] = {2, 0};
  ASSERT_EQ(api().setPara(dec_, PARAM_CODEC_DATA, announce), 0);
  Bytes input = fill(10, 1);
  ASSERT_EQ(call(&input).result, 0);
  const int releasesBefore = host_memory::releaseCalls();
  uint8_t hostBytes[2] = {0x12, 0x10};
  uint8_t *ptr = hostBytes;
  uint32_t byPointer[2] = {2, 0};
  // The record is a count followed by a pointer, so the pointer's bytes go into the second word.
  std::memcpy(&byPointer[1], &ptr, sizeof ptr);
  ASSERT_EQ(api().setPara(dec_, PARAM_CODEC_DATA, byPointer), 0);
  EXPECT_EQ(host_memory::releaseCalls(), releasesBefore + 1);
  ASSERT_EQ(api().setPara(dec_, PARAM_CODEC_DATA, byPointer), 0);
  // The first set released the captured copy and cleared the ownership flag. This one replaces a
  // host pointer, so the count must not move.
  EXPECT_EQ(host_memory::releaseCalls(), releasesBefore + 1);
  // Delete (in TearDown) must not release the host's bytes: badReleases stays 0.
}

// ---- ID3v2 tags ----

TEST_F(Decode, UnframedTagLongerThanStagedPartIsSkippedOverTwoCalls) {
  // The size bytes give 0x0F * 128 + 0x76 = 2038, and with the ten header bytes the tag is 2048
  // long. The first call stages 4608 bytes and drops the tag, which leaves 2560, too few to start
  // the core.
  Bytes input = cat({id3Header(0, 0, 0x0F, 0x76), fill(8000 - 10, 0)});
  Call c = call(&input);
  EXPECT_EQ(c.result, 0x100);
  EXPECT_EQ(c.consumed, 4608u);
  EXPECT_EQ(c.thisCall, 2048u);
  EXPECT_EQ(fake_core::queryCalls(), 0);
  c = call(&input, c.consumed);
  // The second call fills the 2048 freed bytes, so the counter goes from 4608 to 6656, and the
  // core is now queried and initialised.
  EXPECT_EQ(c.consumed, 6656u);
  EXPECT_EQ(fake_core::queryCalls(), 1);
  EXPECT_EQ(fake_core::initCalls(), 1);
}

TEST_F(Decode, TagSizeBytesOverlapAndFramedInputStartsInTheSameCall) {
  const struct {
    const char *name;
    Bytes size;
    uint32_t skipped;
  } cases[] = {
      {"00 00 01 80", {0, 0, 1, 0x80}, 138},
      {"00 00 0F 76", {0, 0, 0x0F, 0x76}, 2048},
      {"empty tag", {0, 0, 0, 0}, 10},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    fresh();
    declare(STREAM_RAW, 1);
    // The core reports no bits used, so the count for the call is the tag alone.
    fake_core::script().frames = {frame(0)};
    Bytes input = cat({id3Header(t.size[0], t.size[1], t.size[2], t.size[3]),
                       fill(t.skipped - 10, 0x49),
                       {0xA1, 0xA2, 0xA3}});
    Call c = call(&input);
    EXPECT_EQ(fake_core::queryCalls(), 1);
    ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
    EXPECT_EQ(lastDecode().input, Bytes({0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(c.thisCall, t.skipped);
  }
}

TEST_F(Decode, PossibleTagWithFewerThanTenStagedBytes) {
  // Framed input: "ID3" and four more bytes could still be a tag, so the call waits; at the
  // end of input they are stream data.
  declare(STREAM_RAW, 1);
  Bytes partial = {'I', 'D', '3', 4, 0, 0, 0};
  Call c = call(&partial);
  EXPECT_EQ(c.result, 0x100);
  EXPECT_EQ(c.consumed, 7u);
  EXPECT_EQ(fake_core::queryCalls(), 0);
  // At the end of input no further byte can complete a tag header, so the seven bytes go to the
  // core. 56 bits use all of them, and the next call finds nothing left.
  fake_core::script().frames = {frame(7 * 8)};
  c = end();
  EXPECT_EQ(fake_core::queryCalls(), 1);
  ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
  EXPECT_EQ(lastDecode().input, partial);
  EXPECT_EQ(end().result, AACDEC_END_OF_STREAM);
}

TEST_F(Decode, PossibleTagCompletedByTheNextFramedBuffer) {
  declare(STREAM_RAW, 1);
  Bytes head = {'I', 'D', '3', 4, 0};
  // Joined with the first buffer, the ten header bytes give a tag size of 2. The two 0x77 bytes
  // are its body, and 0xB0 is the first byte of the stream.
  Bytes rest = cat({{0, 0, 0, 0, 2}, {0x77, 0x77}, {0xB0}});
  EXPECT_EQ(call(&head).result, 0x100);
  fake_core::script().frames = {frame(8)};
  call(&rest);
  ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
  EXPECT_EQ(lastDecode().input, Bytes({0xB0}));
}

TEST_F(Decode, DeclaredAdtsSwitchesTheTagSearchOff) {
  declare(STREAM_ADTS, 1);
  // Going back to automatic detection does not bring the tag check back, because setting ADTS has
  // already switched it off.
  EXPECT_EQ(setWord(dec_, PARAM_STREAM_FORMAT, STREAM_AUTO), 0);
  // A tag skip would pass over 110 bytes; detection instead finds the frame right behind the
  // ten tag bytes.
  Bytes input = cat({id3Header(0, 0, 0, 100), adtsFrame(20), fill(100, 0)});
  fake_core::script().frames = {frame(20 * 8)};
  Call c = call(&input);
  ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
  // The core is offered all that is staged behind the frame header: 137 - 10 - 7 = 120 bytes. The
  // call counts only what was dropped or used: 37.
  EXPECT_EQ(lastDecode().input.size(), 20u + 100u);
  EXPECT_EQ(c.thisCall, 10u + 7u + 20u);
}

// ---- ADTS framing ----

TEST_F(Decode, AdtsPayloadNotYetStagedGivesTheHeaderBack) {
  for (uint32_t protectionAbsent : {1u, 0u}) {
    SCOPED_TRACE(protectionAbsent);
    fresh();
    declare(STREAM_ADTS, 1);
    // Three stray bytes stand before the header, and the cut falls 200 bytes into the payload of
    // 364. The header is 7 bytes long, or 9 when a checksum follows it.
    Bytes whole = cat({{0, 0, 0}, adtsFrame(364, 0x11, protectionAbsent)});
    const uint32_t headerBytes = protectionAbsent ? 7 : 9;
    Bytes first(whole.begin(), whole.begin() + 3 + headerBytes + 200);
    Bytes second(whole.begin() + 3 + headerBytes + 200, whole.end());
    Call c = call(&first);
    EXPECT_EQ(c.result, 0x100);
    // Only the stray bytes have gone. The header is put back in front of the 200 payload bytes, so
    // that the next call can read it again with the payload complete.
    EXPECT_EQ(c.thisCall, 3u);
    EXPECT_TRUE(fake_core::decodeCalls().empty());
    fake_core::script().frames = {frame(364 * 8, 1024, 2)};
    c = call(&second);
    EXPECT_EQ(c.result & 0xFF, 0);
    ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
    EXPECT_EQ(lastDecode().length, 364u);
    EXPECT_EQ(lastDecode().input, fill(364, 0x11));
    EXPECT_EQ(lastDecode().header.payloadBytes, 364);
    EXPECT_EQ(lastDecode().adtsHeaderFlag, 1u);
    EXPECT_EQ(c.thisCall, headerBytes + 364);
  }
}

TEST_F(Decode, NonLcFrameIsSkippedAndTheNextLcFrameDecodes) {
  declare(STREAM_ADTS, 1);
  Adts main;
  main.profile = 0;
  main.frameLength = 7 + 30;
  Bytes input = cat({adtsHeader(main), fill(30, 0), adtsFrame(40, 0x22)});
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_ERR_UNSUPPORTED);
  // The refused frame costs only its header in this call. Its 30 payload bytes are passed over by
  // the next search for a syncword, which is why they are counted in the second call.
  EXPECT_EQ(c.thisCall, 7u);
  fake_core::script().frames = {frame(40 * 8, 1024, 2)};
  c = call(&input, c.consumed);
  EXPECT_EQ(c.result & 0xFF, 0);
  ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
  EXPECT_EQ(lastDecode().input, fill(40, 0x22));
  EXPECT_EQ(c.thisCall, 30u + 7u + 40u);
  EXPECT_GT(c.outLen, 0u);
}

TEST_F(Decode, PayloadLengthOutOfRangeSkipsOneUncountedByte) {
  declare(STREAM_ADTS, 1);
  Adts shortFrame;
  shortFrame.frameLength = 5; // payloadBytes -2
  Bytes input = cat({adtsHeader(shortFrame), adtsFrame(16, 0x33)});
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_ERR_INVALID);
  // The frame length of 5 is shorter than the 7-byte header. One byte is dropped so that the next
  // search cannot stop at the same header, but it does not show in the count: the second call
  // reports 6 + 7 + 16 = 29.
  EXPECT_EQ(c.thisCall, 0u);
  fake_core::script().frames = {frame(16 * 8, 1024, 2)};
  c = call(&input, c.consumed);
  ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
  EXPECT_EQ(lastDecode().input, fill(16, 0x33));
  EXPECT_EQ(c.thisCall, 6u + 7u + 16u); // the rest of the bad header, the header, the payload
}

TEST_F(Decode, DeclaredAdtsFullStagingWithoutHeaderResynchronises) {
  // A full staging buffer without an acceptable header can never yield a frame: the call still
  // returns 1, drops the bytes up to the next possible syncword and counts them.
  declare(STREAM_ADTS, 0);
  // FF F1 74: a syncword whose sampling index 13 is refused.
  Bytes input = cat({fill(4000, 0), {0xFF, 0xF1, 0x74}, fill(605, 0), adtsFrame(100, 0x11)});
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_ERR_FRAME);
  EXPECT_EQ(c.consumed, 4608u);
  EXPECT_EQ(c.thisCall, 4000u); // up to the refused candidate, which stays first
  EXPECT_TRUE(fake_core::decodeCalls().empty());
  fake_core::script().frames = {frame(100 * 8, 16, 2)};
  // 608 bytes stayed staged, and with these 107 there are 715, not enough for an unframed call to
  // go on. The end of input then lets the search pass the refused candidate and reach the frame.
  EXPECT_EQ(call(&input, c.consumed).result, AACDEC_NEED_MORE_DATA); // the last 107 bytes
  end();
  ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
  EXPECT_EQ(lastDecode().input.size(), 100u);
  EXPECT_EQ(lastDecode().input, fill(100, 0x11));
}

// One ADTS frame per call. Concealed frames come out only in the announced format, as silence
// of the frame's length; a call without PCM leaves no buffer of the library's in *out.
struct PcmStep {
  const char *what;
  Frame core;           // the scripted core's report; unused when the allocation fails
  uint32_t depth;       // PARAM_DEPTH set before the call; 0 leaves it
  bool failAlloc;       // the call's first allocation fails
  int result;           // expected
  uint32_t outLen;      // expected
  uint32_t channels;    // OutputFormat after the call
  uint32_t formatDepth; // OutputFormat after the call
};

Frame concealed(uint32_t channels) {
  // The error comes with samples, a rate and non-zero words, so any of them getting through to the
  // host would show in the checks.
  Frame f = frame(50 * 8, 1024, channels, AACD_ERROR_HEADER_TYPES);
  f.sampleRate = 8000;                         // never handed out
  f.words.assign(1024 * channels, 0x00012345); // what the core left in the buffer
  return f;
}

TEST_F(Decode, ConcealmentAndFailuresGivePcmOnlyInTheAnnouncedFormat) {
  // Expected lengths are samples * channels * bytes per sample: 1024 * 2 * 2 = 4096, and 1024 * 6
  // * 2 = 12288 for six channels. At 24 and 32 bits stereo gives 6144 and 8192.
  const Frame stereo = frame(50 * 8, 1024, 2), six = frame(50 * 8, 1024, 6);
  const struct {
    const char *name;
    bool hostBuffer;
    uint32_t maxChannels; // a layout table covering this many channels; 0 for none
    std::vector<PcmStep> steps;
  } cases[] = {
      {"the first frames fail",
       false,
       0,
       {{"concealed, nothing announced", concealed(1), 0, false, AACDEC_OK, 0, 0, 0},
        {"concealed again", concealed(2), 0, false, AACDEC_OK, 0, 0, 0},
        {"decoded", stereo, 0, false, AACDEC_FORMAT_CHANGED, 4096, 2, 16},
        {"concealed, announced", concealed(1), 0, false, AACDEC_OK, 4096, 2, 16}}},
      {"the first frame fails, host buffer",
       true,
       0,
       {{"concealed, nothing announced", concealed(1), 0, false, AACDEC_OK, 0, 0, 0},
        {"decoded", stereo, 0, false, AACDEC_FORMAT_CHANGED, 4096, 2, 16}}},
      {"5.1, a failed allocation, then a concealed frame",
       false,
       0,
       {{"decoded", six, 0, false, AACDEC_FORMAT_CHANGED, 12288, 6, 16},
        {"no output buffer", six, 0, true, AACDEC_ERR_NO_MEMORY, 0, 6, 16},
        {"concealed as mono by the core", concealed(1), 0, false, AACDEC_OK, 12288, 6, 16},
        {"concealed without samples", frame(50 * 8, 0, 0, AACD_ERROR_HUFFDECODE), 0, false,
         AACDEC_OK, 0, 6, 16}}},
      {"depth changes between calls",
       false,
       0,
       {{"decoded", stereo, 0, false, AACDEC_FORMAT_CHANGED, 4096, 2, 16},
        {"concealed at 24 bits", concealed(1), 24, false, AACDEC_FORMAT_CHANGED, 6144, 2, 24},
        {"decoded at 24 bits", stereo, 0, false, AACDEC_OK, 6144, 2, 24},
        {"decoded at 32 bits", stereo, 32, false, AACDEC_FORMAT_CHANGED, 8192, 2, 32},
        {"concealed at 32 bits", concealed(2), 0, false, AACDEC_OK, 8192, 2, 32}}},
      {"the layout table refuses the frame",
       false,
       1,
       {{"stereo refused", stereo, 0, false, AACDEC_ERR_FRAME, 0, 0, 0}}},
  };
  std::vector<int32_t> hostOut(AACD_OUTPUT_BUFFER_SIZE / 4);
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    // Each case has its own instance, but its steps share it: what a concealed frame may give out
    // depends on the format an earlier step announced.
    fresh();
    declare(STREAM_ADTS, 1);
    LayoutTable table = {t.maxChannels, {}};
    ASSERT_EQ(api().setPara(dec_, PARAM_LAYOUT_TABLE, &table), 0);
    for (const PcmStep &step : t.steps) {
      SCOPED_TRACE(step.what);
      if (step.depth != 0) {
        ASSERT_EQ(setWord(dec_, PARAM_DEPTH, step.depth), 0);
      }
      if (step.failAlloc) {
        // No frame is scripted for this step, because the call fails before the core decodes and a
        // leftover report would shift the steps that follow.
        host_memory::failAt(1);
      } else {
        fake_core::script().frames.push_back(step.core);
      }
      Bytes input = adtsFrame(50);
      const size_t eventsBefore = host_memory::events().size();
      int32_t *passed = t.hostBuffer ? hostOut.data() : nullptr;
      Call c = call(&input, 0, passed);
      EXPECT_EQ(c.result, step.result);
      EXPECT_EQ(c.outLen, step.outLen);
      int outputAllocs = 0, outputReleases = 0; // the core's blocks come at the first call
      for (size_t i = eventsBefore; i < host_memory::events().size(); i++) {
        const host_memory::Event &e = host_memory::events()[i];
        if (e.size == AACD_OUTPUT_BUFFER_SIZE) ++(e.isAlloc ? outputAllocs : outputReleases);
      }
      // A failed attempt is logged as well, so the count is 1 even in the step without memory.
      // With a host buffer the library must not allocate one at all.
      EXPECT_EQ(outputAllocs, t.hostBuffer ? 0 : 1);
      // The library takes its buffer back only if it got one and the call made no PCM.
      const bool givenBack = !t.hostBuffer && !step.failAlloc && c.outLen == 0;
      EXPECT_EQ(outputReleases, givenBack ? 1 : 0);
      if (c.outLen == 0) {
        // Without PCM the host finds in *out what it passed: NULL, or its own buffer.
        EXPECT_EQ(c.out, passed);
      } else {
        ASSERT_NE(c.out, nullptr);
        if (step.core.result != 0) {
          const uint8_t *pcm = reinterpret_cast<const uint8_t *>(c.out);
          EXPECT_EQ(std::count(pcm, pcm + c.outLen, 0), static_cast<long>(c.outLen))
              << "not silence";
        }
      }
      const OutputFormat f = codec_api::outputFormat(dec_);
      EXPECT_EQ(f.channels, step.channels);
      EXPECT_EQ(f.depth, step.formatDepth);
      EXPECT_EQ(f.width, step.formatDepth);
      // Zero channels mean that no format has been announced yet, so there is no rate to compare.
      if (f.channels != 0) {
        EXPECT_EQ(f.sampleRate, 44100u);
        EXPECT_EQ(getWord(dec_, PARAM_CHANNELS), f.channels);
        EXPECT_EQ(getWord(dec_, PARAM_SAMPLE_RATE), 44100u);
      }
    }
    EXPECT_STREQ(api().lastError(dec_), "AACD_ERROR_NO_ERROR"); // concealment names no error
  }
}

TEST_F(Decode, CoreErrorsAreReportedAndTheLibraryBufferReleased) {
  const struct {
    const char *name;
    uint32_t format;
    int coreResult;
  } cases[] = {
      {"ADTS, initialisation error", STREAM_ADTS, AACD_ERROR_INIT},
      {"raw, decode error", STREAM_RAW, AACD_ERROR_HUFFDECODE},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    fresh();
    declare(t.format, 1);
    Bytes input = adtsFrame(50);
    // 57 bytes cover the header and the payload, so the raw case uses up its whole input. Neither
    // case is concealed: raw streams report their errors, and so does ADTS for an initialisation
    // error.
    fake_core::script().frames = {frame(57 * 8, 1024, 2, t.coreResult)};
    const size_t liveBefore = host_memory::liveBlocks();
    Call c = call(&input);
    EXPECT_EQ(c.result, AACDEC_ERR_FRAME);
    EXPECT_EQ(c.out, nullptr);
    EXPECT_EQ(c.outLen, 0u);
    EXPECT_EQ(host_memory::liveBlocks(), liveBefore + 2u); // the core's two blocks, no output
    EXPECT_EQ(
        api().lastError(dec_),
        std::string(t.coreResult == AACD_ERROR_INIT ? "AACD_ERROR_INIT" : "AACD_ERROR_HUFFDECODE"));
  }
}

TEST_F(Decode, RawErrorWithoutBitsUsedKeepsTheBytesWhileInputCanArrive) {
  declare(STREAM_RAW, 1);
  Bytes input = fill(30, 0x44);
  // The failed frame reports no bits used, so the 30 bytes stay staged. The second call adds
  // nothing and the core must see the same bytes again.
  fake_core::script().frames = {frame(0, 0, 0, AACD_ERROR_HUFFDECODE), frame(30 * 8, 1024, 2)};
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_ERR_FRAME);
  EXPECT_EQ(c.thisCall, 0u);
  Bytes none;
  c = call(&none);
  ASSERT_EQ(fake_core::decodeCalls().size(), 2u);
  EXPECT_EQ(lastDecode().input, input);
  EXPECT_EQ(c.thisCall, 30u);
}

TEST_F(Decode, ZeroBytesAfterAFramedRawFrame) {
  for (uint32_t framed : {1u, 2u}) {
    SCOPED_TRACE(framed);
    fresh();
    declare(STREAM_RAW, framed);
    Bytes input = cat({fill(125, 0x55), fill(3, 0), {0x66}, fill(4, 0)});
    fake_core::script().frames = {frame(1000, 1024, 2)};
    Call c = call(&input);
    // 1000 bits are 125 bytes. With framing value 1 the three zero bytes behind them go too, up to
    // 0x66, which makes 128; with value 2 they stay.
    EXPECT_EQ(c.thisCall, framed == 1 ? 128u : 125u);
  }
  // bitsUsed beyond the staged bytes (8 left from above and 40 new): exactly those go.
  fake_core::script().frames = {frame(4000, 1024, 2)};
  Bytes input = fill(40, 0x55);
  EXPECT_EQ(call(&input).thisCall, 48u);
}

// ---- Output ----

struct DepthCase {
  uint32_t depth;
  // The words lie outside the 16-bit range on purpose: packing keeps the low bytes, lowest first,
  // and does not clip, so 0x7FFF8000 becomes 00 80.
  std::vector<int32_t> words; // as the core delivers them at pcmBits = depth
  Bytes packed;
};

TEST_F(Decode, OutputLengthAndPackedBytesAtEveryDepth) {
  const DepthCase cases[] = {
      {16,
       {0x00012345, -1, static_cast<int32_t>(0x7FFF8000), 0x0000007F},
       {0x45, 0x23, 0xFF, 0xFF, 0x00, 0x80, 0x7F, 0x00}},
      {24,
       {0x00123456, -1, -0x800000, 0x7FFFFF},
       {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}},
      {32,
       {0x12345678, -1, INT32_MIN, 5},
       {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 5, 0, 0, 0}},
  };
  for (const DepthCase &t : cases) {
    SCOPED_TRACE(t.depth);
    fresh();
    declare(STREAM_RAW, 1);
    ASSERT_EQ(setWord(dec_, PARAM_DEPTH, t.depth), 0);
    // Two samples in two channels make the four words of each case, hence 8, 12 and 16 packed
    // bytes.
    Frame f = frame(8, 2, 2);
    f.words = t.words;
    fake_core::script().frames = {f};
    Bytes input = {1};
    Call c = call(&input);
    EXPECT_EQ(lastDecode().pcmBits, t.depth);
    EXPECT_EQ(c.result, AACDEC_FORMAT_CHANGED);
    ASSERT_EQ(c.outLen, t.packed.size());
    ASSERT_NE(c.out, nullptr);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(c.out);
    EXPECT_EQ(Bytes(bytes, bytes + c.outLen), t.packed);
    OutputFormat fmt = codec_api::outputFormat(dec_);
    EXPECT_EQ(fmt.width, t.depth);
    EXPECT_EQ(fmt.depth, t.depth);
  }
}

TEST_F(Decode, OutputLengthOfAWholeFrame) {
  for (uint32_t depth : {16u, 24u, 32u}) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(setWord(dec_, PARAM_DEPTH, depth), 0);
    declare(STREAM_RAW, 1);
    fake_core::script().frames = {frame(8, 1024, 2)};
    Bytes input = {1};
    // The same instance runs through all three depths: 4096, 6144 and 8192 bytes.
    EXPECT_EQ(call(&input).outLen, 1024u * 2 * depth / 8);
  }
}

TEST_F(Decode, DepthChangeIsAnnounced) {
  declare(STREAM_RAW, 1);
  // This report is used whenever no frame is scripted, so the calls decode identical frames and
  // the depth is the only thing that changes.
  fake_core::script().whenEmpty = frame(8, 16, 2);
  Bytes input = {1, 2, 3};
  EXPECT_EQ(call(&input).result, AACDEC_FORMAT_CHANGED);
  EXPECT_EQ(call(&input).result, AACDEC_OK);
  ASSERT_EQ(setWord(dec_, PARAM_DEPTH, 24), 0);
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_FORMAT_CHANGED);
  EXPECT_EQ(c.outLen, 16u * 2 * 3);
  EXPECT_EQ(codec_api::outputFormat(dec_).depth, 24u);
}

TEST_F(Decode, OutputBufferOwnership) {
  const struct {
    const char *name;
    bool hostBuffer;
    Frame f;
    // For a host buffer this has no effect: it is neither allocated nor released, whatever the
    // frame gives.
    bool keepsOutput; // the call returns a buffer with PCM
  } cases[] = {
      {"library buffer, frame", false, frame(8, 64, 2), true},
      {"library buffer, no samples", false, frame(8, 0, 2), false},
      {"library buffer, error", false, frame(8, 64, 2, AACD_ERROR_HUFFDECODE), false},
      {"host buffer, frame", true, frame(8, 64, 2), true},
      {"host buffer, no samples", true, frame(8, 0, 2), true},
      {"host buffer, error", true, frame(8, 64, 2, AACD_ERROR_HUFFDECODE), true},
  };
  std::vector<int32_t> hostOut(AACD_OUTPUT_BUFFER_SIZE / 4);
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    declare(STREAM_RAW, 1);
    fake_core::script().frames = {t.f};
    Bytes input = {1, 2};
    // The host buffer cases come last, after the core has its blocks. In a first call those
    // allocations would be counted here as well.
    const int allocsBefore = host_memory::allocCalls();
    const int releasesBefore = host_memory::releaseCalls();
    Call c = call(&input, 0, t.hostBuffer ? hostOut.data() : nullptr);
    if (t.hostBuffer) {
      EXPECT_EQ(c.out, hostOut.data());
      EXPECT_EQ(host_memory::allocCalls(), allocsBefore);
      EXPECT_EQ(host_memory::releaseCalls(), releasesBefore);
    } else if (t.keepsOutput) {
      ASSERT_NE(c.out, nullptr);
      EXPECT_EQ(host_memory::sizeOf(c.out), 24576u);
    } else {
      EXPECT_EQ(c.out, nullptr);
      EXPECT_EQ(host_memory::releaseCalls(), releasesBefore + 1);
    }
  }
}

TEST_F(Decode, FormatAnnouncementsAndTheHostRecord) {
  declare(STREAM_RAW, 1);
  Frame stereo = frame(8, 32, 2);
  Frame stereo48 = stereo;
  stereo48.sampleRate = 48000;
  Frame six = frame(8, 32, 6);
  six.sampleRate = 48000;
  fake_core::script().frames = {stereo, stereo, stereo48, six, stereo48};
  Bytes input = {1};
  EXPECT_EQ(call(&input).result, AACDEC_FORMAT_CHANGED);
  OutputFormat f = codec_api::outputFormat(dec_);
  EXPECT_EQ(f.sampleRate, 44100u);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.marker, 1u);
  // A stereo stream on a new instance leaves the channel map at zero.
  EXPECT_EQ(f.channelMap[0] | f.channelMap[1], 0u);
  EXPECT_EQ(call(&input).result, AACDEC_OK);
  EXPECT_EQ(call(&input).result, AACDEC_FORMAT_CHANGED); // rate alone
  EXPECT_EQ(call(&input).result, AACDEC_FORMAT_CHANGED);
  f = codec_api::outputFormat(dec_);
  EXPECT_EQ(std::vector<uint32_t>(f.channelMap, f.channelMap + 6),
            std::vector<uint32_t>({7, 1, 2, 4, 5, 6}));
  // Setting back the record just read announces nothing.
  ASSERT_EQ(api().setPara(dec_, PARAM_OUTPUT_FORMAT, &f), 0);
  // This replaces the script, so the stereo frame left over from the first list is never decoded.
  fake_core::script().frames = {six, stereo48};
  EXPECT_EQ(call(&input).result, AACDEC_OK);
  EXPECT_EQ(call(&input).result, AACDEC_FORMAT_CHANGED);
  f = codec_api::outputFormat(dec_);
  // Announcing stereo does not write the map: 7 and 1 are still the first two entries of the
  // six-channel record.
  EXPECT_EQ(f.channelMap[0], 7u);
  EXPECT_EQ(f.channelMap[1], 1u);
}

TEST_F(Decode, FramesTheBuffersCannotHoldAreRefused) {
  const struct {
    const char *name;
    uint32_t samples, channels;
  } cases[] = {
      {"nine channels", 16, 9},
      {"more words than the buffer holds", 4097, 2},
      {"sample count near the u32 limit", 0x80000001u, 2},
  };
  uint32_t tableCodes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The table covers twelve channels, so it is not what refuses nine; 16 * 9 = 144 words would fit
  // the buffer too.
  LayoutTable table = {12, {}};
  for (auto &l : table.layouts) l = tableCodes;
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    declare(STREAM_RAW, 1);
    ASSERT_EQ(api().setPara(dec_, PARAM_LAYOUT_TABLE, &table), 0);
    fake_core::script().frames = {frame(16, t.samples, t.channels)};
    Bytes input = {1, 2, 3};
    OutputFormat before = codec_api::outputFormat(dec_);
    Call c = call(&input);
    EXPECT_EQ(c.result, AACDEC_ERR_FRAME);
    EXPECT_EQ(c.outLen, 0u);
    EXPECT_EQ(c.out, nullptr);
    // The frame's 16 bits are used up although it is refused, since no later call could hold it
    // either. A refusal by the layout table keeps the bytes instead.
    EXPECT_EQ(c.thisCall, 2u);
    OutputFormat after = codec_api::outputFormat(dec_);
    // A refused frame must not leave any trace in the record the host reads, so the whole of it is
    // compared.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  }
  // 6144 words exactly fill the buffer.
  fake_core::script().frames = {frame(8, 3072, 2)};
  Bytes input = {1};
  EXPECT_EQ(call(&input).outLen, 3072u * 2 * 2);
}

TEST_F(Decode, LayoutTableRejectionKeepsTheFrameForANewTable) {
  declare(STREAM_RAW, 1);
  // The library copies only the pointer to this list, so the list has to outlive the calls that
  // use it.
  static const uint32_t swapped[2] = {2, 1};
  LayoutTable table = {2, {}};
  table.layouts[2] = swapped;
  ASSERT_EQ(api().setPara(dec_, PARAM_LAYOUT_TABLE, &table), 0);
  Frame six = frame(16, 8, 6);
  // The six-channel frame is scripted twice because the core decodes the same bytes again after
  // the refusal.
  fake_core::script().frames = {six, six};
  Bytes input = {1, 2, 3};
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_ERR_FRAME);
  EXPECT_EQ(c.thisCall, 0u);
  EXPECT_EQ(c.out, nullptr); // allocated in this call and released
  // A maximum of 0 means no host table, so the default layout for six channels applies and the
  // kept frame comes out.
  table.maxChannels = 0;
  ASSERT_EQ(api().setPara(dec_, PARAM_LAYOUT_TABLE, &table), 0);
  Bytes none;
  c = call(&none);
  EXPECT_EQ(c.result, AACDEC_FORMAT_CHANGED);
  EXPECT_EQ(lastDecode().input, input);
  EXPECT_EQ(c.thisCall, 2u);
}

TEST_F(Decode, HostLayoutReordersTheChannels) {
  declare(STREAM_RAW, 1);
  static const uint32_t swapped[2] = {2, 1};
  LayoutTable table = {2, {}};
  table.layouts[2] = swapped;
  ASSERT_EQ(api().setPara(dec_, PARAM_LAYOUT_TABLE, &table), 0);
  Frame f = frame(8, 2, 2);
  // Two sample pairs, (1, 2) and (3, 4). The host's order 2, 1 swaps within each pair, giving 2,
  // 1, 4, 3.
  f.words = {1, 2, 3, 4};
  fake_core::script().frames = {f, f};
  Bytes input = {1};
  Call c = call(&input);
  EXPECT_EQ(c.result, AACDEC_FORMAT_CHANGED);
  const int16_t *pcm = reinterpret_cast<const int16_t *>(c.out);
  EXPECT_EQ(std::vector<int16_t>(pcm, pcm + 4), std::vector<int16_t>({2, 1, 4, 3}));
  OutputFormat fmt = codec_api::outputFormat(dec_);
  EXPECT_EQ(fmt.mapFromHost, 1u);
  EXPECT_EQ(fmt.channelMap[0], 2u);
  // The same frame under the same table is no new format, so the host's layout is announced just
  // once.
  EXPECT_EQ(call(&input).result, AACDEC_OK);
}

TEST_F(Decode, EndOfInputDrainsThenEnds) {
  declare(STREAM_RAW, 0);
  Bytes input = fill(300, 0x10);
  // The input is unframed, and 300 bytes are too few to decode while more may come. After the end
  // of input the same bytes are decoded at once, 100 and then 200.
  Call c = call(&input);
  EXPECT_EQ(c.result, 0x100);
  fake_core::script().frames = {frame(100 * 8, 16, 2), frame(200 * 8, 16, 2)};
  EXPECT_EQ(end().thisCall, 100u);
  EXPECT_EQ(end().thisCall, 200u);
  const int allocs = host_memory::allocCalls();
  EXPECT_EQ(end().result, AACDEC_END_OF_STREAM);
  // The end is recognised before an output buffer is allocated, so the last call leaves the
  // allocator untouched.
  EXPECT_EQ(host_memory::allocCalls(), allocs);
}

TEST_F(Decode, ResetOfAStartedAdtsStreamSkipsDetection) {
  declare(STREAM_AUTO, 1);
  Bytes input = cat({{0, 0}, adtsFrame(20), adtsFrame(20)});
  fake_core::script().frames = {frame(20 * 8, 16, 2), frame(20 * 8, 16, 2)};
  // Two stray bytes and the first frame of 27 go; the second frame stays staged until the reset
  // drops it.
  EXPECT_EQ(call(&input).thisCall, 2u + 27u);
  /* Once, with the first ADTS header known; a header like it asks for nothing new. */
  EXPECT_EQ(fake_core::queryCalls(), 1);
  EXPECT_EQ(api().reset(dec_), 0);
  Bytes next = adtsFrame(20, 0x42);
  Call c = call(&next);
  // The result is 0 and not a format change: the announced format outlives the reset. The 0x42
  // payload below shows that the old staged frame is gone.
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(fake_core::queryCalls(), 1);
  EXPECT_EQ(lastDecode().input, fill(20, 0x42));
}

} // namespace
