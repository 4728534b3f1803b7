// A host that follows the contract reaches the end of stream on any finite input, within a
// number of calls linear in the input size: bytes that can never yield a frame are dropped
// once no new input can reach them.
#include "host_loop.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using codec_api::api;
using codec_api::setWord;
using fake_core::Frame;
using fake_core::Use;
using namespace stream_bytes;

// Deterministic noise: plenty of 0xFF bytes and false syncwords.
Bytes noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run. The top
    // byte is taken because the low bits of such a generator repeat after short cycles.
    seed = seed * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

// The default fill of 0x11 must stay equal to the payload pattern that the end-of-stream test
// compares against, or its count of decoded frames drops to 0.
Bytes frames(int count, uint32_t payload, uint8_t fill = 0x11) {
  Bytes out;
  for (int i = 0; i < count; i++) {
    Bytes f = adtsFrame(payload, fill);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Splits a stream into host buffers of `chunk` bytes.
std::vector<Bytes> chunks(const Bytes &stream, size_t chunk) {
  std::vector<Bytes> out;
  // The last buffer takes what is left: 10000 bytes in chunks of 4096 give 4096, 4096 and 1808. An
  // empty stream gives no buffers, and chunk must not be 0 or the position would never advance.
  for (size_t at = 0; at < stream.size(); at += chunk)
    out.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk));
  return out;
}

// Builds one scripted answer of the core. With no channels the frame also carries no samples. By
// default bitsUsed is 0, so the core reports no progress through the input.
Frame coreFrame(Use use, int result = 0, uint32_t channels = 2, uint32_t bits = 0) {
  Frame f;
  f.use = use;
  f.result = result;
  f.channels = channels;
  f.frameSamples = channels == 0 ? 0 : 16;
  f.bitsUsed = bits;
  return f;
}

const uint32_t kSix[] = {7, 1, 2, 4, 5, 6};

// One scenario for the host loop. setUp runs on a created instance after format and framing are
// set, so it can set further parameters. A payloadFrames of 0 asks for nothing but reaching the
// end of the stream.
struct Case {
  const char *name;
  uint32_t format, framed;
  std::function<void(AACDecInstance *)> setUp; // scripts the core, sets parameters
  Bytes stream;
  size_t chunk;
  int payloadFrames; // decodes of a 100-byte ADTS payload expected at least
};

class NoStall : public codec_api::ContractTest {};

TEST_F(NoStall, HostLoopReachesEndOfStream) {
  const auto adtsCore = [](AACDecInstance *) {
    fake_core::script().whenEmpty = coreFrame(Use::AdtsPayload);
  };
  // A 100-byte payload with its 7-byte header makes 107 bytes, so the five frames take 535. The
  // framed case that uses chunks of 107 therefore gets one whole frame per buffer, then the
  // cut-off header alone.
  const Bytes adtsFrames = frames(5, 100);
  // The streams end in different kinds of remainder, such as noise, a cut frame or part of a
  // header. The ID3 case announces far more than it holds: with 7 bits per size byte, 0, 0x7F,
  // 0x7F, 0x7F stands for 2097151 bytes, against 535 bytes of frames.
  const Case cases[] = {
      {"declared ADTS: a staging buffer without a header, then frames", STREAM_ADTS, 0, adtsCore,
       cat({fill(10000, 0), adtsFrames}), 4096, 5},
      {"declared ADTS: noise, then frames", STREAM_ADTS, 0, adtsCore,
       cat({noise(12000, 7), adtsFrames}), 1000, 1},
      {"declared ADTS, framed: noise only", STREAM_ADTS, 1, adtsCore, noise(9000, 3), 700, 0},
      {"declared ADTS: a lone 0xFF at the end", STREAM_ADTS, 0, adtsCore, cat({adtsFrames, {0xFF}}),
       4096, 5},
      {"detected ADTS: noise falls back to raw", STREAM_AUTO, 0, adtsCore,
       cat({adtsFrames, noise(9000, 5)}), 4096, 5},
      {"last frame cut short", STREAM_ADTS, 0, adtsCore,
       cat({adtsFrames, Bytes(adtsFrames.begin(), adtsFrames.begin() + 60)}), 4096, 5},
      {"last header cut off after its syncword", STREAM_ADTS, 0, adtsCore,
       cat({adtsFrames, {0xFF, 0xF1, 0x50}}), 4096, 5},
      {"last header cut off, framed", STREAM_ADTS, 1, adtsCore,
       cat({adtsFrames, {0xFF, 0xF1, 0x50, 0x80}}), 107, 5},
      {"raw: core error without bits used", STREAM_RAW, 0,
       [](AACDecInstance *) {
         // An error with no bits used does not tell how much input to skip, so the end is reached
         // only if staged bytes are dropped without the core's help.
         fake_core::script().whenEmpty = coreFrame(Use::Scripted, AACD_ERROR_HUFFDECODE, 2, 0);
       },
       noise(10000, 11), 4096, 0},
      {"raw, framed: core error without bits used", STREAM_RAW, 1,
       [](AACDecInstance *) {
         fake_core::script().whenEmpty = coreFrame(Use::Scripted, AACD_ERROR_HUFFDECODE, 2, 0);
       },
       noise(3000, 13), 500, 0},
      {"detected ADIF: header rejected", STREAM_AUTO, 0, adtsCore,
       cat({{'A', 'D', 'I', 'F'}, fill(6000, 0)}), 4096, 0},
      {"raw: decoded frames that use no bytes", STREAM_RAW, 0,
       [](AACDecInstance *) {
         fake_core::script().whenEmpty = coreFrame(Use::Scripted, AACD_ERROR_EOF, 2, 0);
       },
       noise(10000, 17), 4096, 0},
      {"raw: the host's layout table refuses every frame", STREAM_RAW, 0,
       [](AACDecInstance *dec) {
         // Six channels meet a table with no layouts in it, and the core also reports no bits
         // used, so neither the refusal nor the core moves the input on.
         fake_core::script().whenEmpty = coreFrame(Use::Scripted, 0, 6, 0);
         LayoutTable table = {2, {}};
         EXPECT_EQ(api().setPara(dec, PARAM_LAYOUT_TABLE, &table), 0);
       },
       noise(10000, 19), 4096, 0},
      {"raw, framed: the layout table refuses frames that use bytes", STREAM_RAW, 1,
       [](AACDecInstance *dec) {
         // Unlike the unframed layout case, the core takes input here, so a refused frame and used
         // bytes come together.
         fake_core::script().whenEmpty = coreFrame(Use::AllInput, 0, 6, 0);
         static const LayoutTable table = {2, {nullptr, nullptr, kSix}};
         EXPECT_EQ(api().setPara(dec, PARAM_LAYOUT_TABLE, const_cast<LayoutTable *>(&table)), 0);
       },
       noise(3000, 23), 300, 0},
      {"declared ADIF: header rejected", STREAM_ADIF, 0, adtsCore, noise(10000, 29), 4096, 0},
      {"start-up fails in the core", STREAM_AUTO, 0,
       [](AACDecInstance *) {
         // Far more failures than the 10000-byte stream should need, so start-up keeps failing for
         // the whole run instead of recovering halfway.
         fake_core::script().queryResults = std::deque<int>(100000, AACD_ERROR_INIT);
       },
       noise(10000, 31), 4096, 0},
      {"an ID3 tag longer than the stream", STREAM_AUTO, 0, adtsCore,
       cat({id3Header(0, 0x7F, 0x7F, 0x7F), adtsFrames}), 4096, 0},
      {"a possible ID3 tag cut short, framed", STREAM_RAW, 1, adtsCore, {'I', 'D', '3', 4}, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's script and recorded decode calls, which would otherwise be
    // counted as payloads of this case.
    fake_core::reset();
    AACDecInstance *dec = codec_api::createQuiet(host_memory::ops());
    ASSERT_NE(dec, nullptr);
    setWord(dec, PARAM_STREAM_FORMAT, c.format);
    setWord(dec, PARAM_FRAMED_INPUT, c.framed);
    c.setUp(dec);

    const std::vector<Bytes> buffers = chunks(c.stream, c.chunk);
    host_loop::Outcome o = host_loop::run(dec, buffers);
    EXPECT_TRUE(o.ended) << "no end of stream after " << o.calls << " calls, last result "
                         << (o.results.empty() ? -1 : o.results.back());
    int payloads = 0;
    const Bytes payload(100, 0x11);
    for (const auto &d : fake_core::decodeCalls()) {
      // The length test comes before std::equal so that a shorter input is not read past its end.
      // Each match adds 1 to the count.
      payloads += d.header.payloadBytes == 100 && d.length >= 100 &&
                  std::equal(payload.begin(), payload.end(), d.input.begin());
    }
    // A lower bound, because noise can contain false syncwords that swallow real frames. The case
    // with noise in front of five frames therefore asks for one.
    EXPECT_GE(payloads, c.payloadFrames);
    EXPECT_EQ(api().destroy(dec), AACDEC_OK);
  }
}

} // namespace

namespace {

// A failed allocation says nothing about the staged bytes: they stay (an ADTS frame with its
// header, the bytes before it aside), and the next call, with memory again, decodes them.
TEST_F(NoStall, FailedAllocationKeepsTheFrame) {
  // Exactly the staging threshold, so a single unframed call has enough input to go on to start-up
  // and decoding.
  const Bytes raw = noise(AACD_STAGING_THRESHOLD, 41);
  const Bytes adts = cat({{1, 2, 3}, adtsFrame(100), fill(AACD_STAGING_THRESHOLD, 0)});
  // The last argument of 0 adds a CRC to the header, which grows from 7 to 9 bytes. After the
  // three leading bytes the payload thus starts at 3 + 9 = 12 instead of 3 + 7 = 10.
  const Bytes adtsCrc = cat({{1, 2, 3}, adtsFrame(100, 0x11, 0), fill(AACD_STAGING_THRESHOLD, 0)});
  const struct {
    const char *name;
    uint32_t format;
    const Bytes &stream;
    Use use;
    int failingAlloc;       // counted from the first decode call
    uint32_t keptFrom;      // first byte the retry hands to the core
    uint32_t usedOnFailure; // parameter 514 after the failed call
  } cases[] = {
      {"raw: a core block at start-up", STREAM_RAW, raw, Use::Scripted, 1, 0, 0},
      {"raw: the output buffer", STREAM_RAW, raw, Use::Scripted, 3, 0, 0},
      {"ADTS: the output buffer", STREAM_ADTS, adts, Use::AdtsPayload, 3, 10, 3},
      {"ADTS with crc_check: the output buffer", STREAM_ADTS, adtsCrc, Use::AdtsPayload, 3, 12, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_core::reset();
    // Two core blocks make allocations 1 and 2 of the first decode call, so the output buffer is
    // number 3, as the case table assumes.
    fake_core::script().memSizes = {64, 32};
    // 8 * 100 bits are the 100 bytes that the comparison below checks.
    fake_core::script().frames = {coreFrame(c.use, 0, 2, 8 * 100)};
    AACDecInstance *dec = codec_api::createQuiet(host_memory::ops());
    ASSERT_NE(dec, nullptr);
    setWord(dec, PARAM_STREAM_FORMAT, c.format);
    uint8_t *src = const_cast<uint8_t *>(c.stream.data());
    const uint32_t len = static_cast<uint32_t>(c.stream.size());
    uint32_t consumed = 0, outLen = 0;
    int32_t *out = nullptr;
    // Armed after creation so that the instance and staging buffer are not counted. It fails one
    // allocation, and the retry finds memory again.
    host_memory::failAt(c.failingAlloc);
    EXPECT_EQ(api().decode(dec, src, len, &consumed, &out, &outLen), AACDEC_ERR_NO_MEMORY);
    EXPECT_EQ(codec_api::getWord(dec, PARAM_CONSUMED_BYTES), c.usedOnFailure);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(api().decode(dec, src, len, &consumed, &out, &outLen), AACDEC_FORMAT_CHANGED);
    // One decode call over both attempts shows that the core was not run in the failed one: the
    // output buffer is obtained first, so no decoded frame is lost.
    ASSERT_EQ(fake_core::decodeCalls().size(), 1u);
    const Bytes &given = fake_core::decodeCalls().back().input;
    ASSERT_GE(given.size(), 100u);
    // The retry must begin with the bytes kept from the failed call. For ADTS these start behind
    // the header, at the payload.
    EXPECT_TRUE(std::equal(given.begin(), given.begin() + 100, c.stream.begin() + c.keptFrom));
    keep(out);
    EXPECT_EQ(api().destroy(dec), AACDEC_OK);
  }
}

} // namespace
