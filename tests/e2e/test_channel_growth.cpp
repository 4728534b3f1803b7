// Streams whose frames name more channels than the memory the library set the core up with:
// an ADTS header that changes mid-stream sets the core up again (the blocks sized anew), and
// frames of a raw stream, or with an in-band program config element, that carry more channels
// than the stream's configuration are refused, the decode going on with the next frame.
#include "e2e_support.h"
#include "library_run.h"

#include <gtest/gtest.h>

namespace {

using namespace e2e;

// The instance and its staging block, which every run asks for once.
constexpr uint64_t kLibraryBytes = AACD_INSTANCE_SIZE + AACD_STAGING_CAPACITY;

// The field of `width` bits at bit `pos` (most significant first).
uint32_t bits_at(const Bytes &b, size_t pos, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i, ++pos) v = v << 1 | ((b[pos / 8] >> (7 - pos % 8)) & 1u);
  return v;
}

void set_bits(Bytes &b, size_t pos, uint32_t width, uint32_t value) {
  for (uint32_t i = 0; i < width; ++i, ++pos) {
    const uint8_t mask = uint8_t(0x80u >> (pos % 8));
    b[pos / 8] = (value >> (width - 1 - i)) & 1u ? b[pos / 8] | mask : b[pos / 8] & ~mask;
  }
}

// The frames of an ADTS stream without CRC, each with its 7-byte header.
std::vector<Bytes> adts_frames(const Bytes &stream) {
  std::vector<Bytes> frames;
  for (size_t at = 0; at + 7 <= stream.size();) {
    const Bytes head(stream.begin() + at, stream.begin() + at + 7);
    EXPECT_EQ(bits_at(head, 0, 12), 0xFFFu) << "ADTS frame at " << at;
    EXPECT_EQ(bits_at(head, 15, 1), 1u) << "no CRC";
    const size_t length = bits_at(head, 30, 13);
    if (length < 7 || at + length > stream.size()) break;
    frames.emplace_back(stream.begin() + at, stream.begin() + at + length);
    at += length;
  }
  return frames;
}

Bytes joined(const std::vector<Bytes> &parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each part decodes as it does alone, in its own format, and the core's blocks of the first
// part make way for those of the second.
class AdtsHeaderChange : public ::testing::TestWithParam<StreamPair> {};

TEST_P(AdtsHeaderChange, SetsTheCoreUpAgain) {
  const Bytes first = read_file(encoded(GetParam().first));
  const Bytes second = read_file(encoded(GetParam().second));
  const HostRun a = decode_through_library(first);
  const HostRun b = decode_through_library(second);
  const HostRun both = decode_through_library(joined({first, second}));
  ASSERT_FALSE(a.pcm.empty());
  ASSERT_FALSE(b.pcm.empty());
  EXPECT_TRUE(both.pcm == joined({a.pcm, b.pcm})) << "the parts decode unlike each alone";
  EXPECT_EQ(both.format.channels, GetParam().second.channels);
  EXPECT_EQ(both.bytesAskedFor, a.bytesAskedFor + b.bytesAskedFor - kLibraryBytes);
}

INSTANTIATE_TEST_SUITE_P(Library, AdtsHeaderChange, ::testing::ValuesIn(format_change_pairs()),
                         [](const auto &info) { return test_name(info.param); });

const EncodedStream kMono = tone_stream(48000, 1, "64k", 1);
const EncodedStream kSurround = tone_stream(48000, 6, "384k", 1);
constexpr size_t kMonoFrameBytes = 1024 * 2; // 16-bit samples

// program_config_element of 5.1 (front: centre and a pair, back: a pair, one LFE), from its id
// on, byte-aligned, without comment: 8 bytes.
Bytes surround_pce() {
  Bytes pce(8, 0);
  size_t pos = 0;
  auto put = [&](uint32_t width, uint32_t value) {
    set_bits(pce, pos, width, value);
    pos += width;
  };
  put(3, 5);    // id_syn_ele: PCE
  put(4, 0);    // element_instance_tag
  put(2, 1);    // object type: LC
  put(4, 3);    // 48 kHz
  put(4, 2);    // front elements
  put(4, 0);    // side
  put(4, 1);    // back
  put(2, 1);    // LFE
  put(3, 0);    // assoc data
  put(4, 0);    // coupling
  put(3, 0);    // no mono, stereo or matrix mixdown
  put(5, 0);    // front: SCE 0
  put(5, 0x10); // front: CPE 0
  put(5, 0x11); // back: CPE 1
  put(4, 0);    // LFE 0
  EXPECT_EQ(pos, 56u);
  return pce; // then comment_field_bytes 0
}

// Raw frames configured by an AudioSpecificConfig for mono at 48 kHz, with frames of a 5.1
// stream among them, as they are or behind a program config element of 5.1 (which the core reads
// over): those are refused, the mono ones before and after decode.
class RawCodecData : public ::testing::TestWithParam<bool> {};

TEST_P(RawCodecData, FramesOfMoreChannelsAreRefused) {
  const bool withPce = GetParam();
  const std::vector<Bytes> mono = adts_frames(read_file(encoded(kMono)));
  const std::vector<Bytes> surround = adts_frames(read_file(encoded(kSurround)));
  ASSERT_GE(mono.size(), 6u);
  ASSERT_GE(surround.size(), 3u);
  auto payload = [](const Bytes &frame) { return Bytes(frame.begin() + 7, frame.end()); };
  std::vector<Bytes> frames;
  for (size_t i = 0; i < 3; ++i) frames.push_back(payload(mono[i]));
  for (size_t i = 0; i < 3; ++i)
    frames.push_back(withPce ? joined({surround_pce(), payload(surround[i])})
                             : payload(surround[i]));
  for (size_t i = 3; i < 6; ++i) frames.push_back(payload(mono[i]));
  LibrarySettings raw;
  raw.streamFormat = STREAM_RAW;
  raw.codecData = {0x11, 0x88}; // AAC-LC, 48 kHz, channel configuration 1
  raw.framed = true;
  const HostRun r = decode_through_library(frames, raw);
  ASSERT_EQ(r.results.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const bool surroundFrame = i >= 3 && i < 6;
    EXPECT_EQ(r.results[i] == AACDEC_ERR_FRAME, surroundFrame) << r.results[i];
    if (surroundFrame) {
      EXPECT_EQ(r.lastErrors[i], "AACD_ERROR_DATA_CHN");
    }
  }
  EXPECT_EQ(r.format.channels, 1u);
  EXPECT_EQ(r.pcm.size(), 6 * kMonoFrameBytes);
  const HostRun alone = decode_through_library(read_file(encoded(kMono)));
  EXPECT_LE(r.bytesAskedFor, alone.bytesAskedFor) << "asked for more than mono needs";
}

INSTANTIATE_TEST_SUITE_P(Library, RawCodecData, ::testing::Bool(), [](const auto &info) {
  return std::string(info.param ? "behind_a_program_config" : "as_they_are");
});

// An ADTS stream of mono frames, then 5.1 frames whose header says mono and whose raw data
// block starts with a program config element of 5.1: those frames are silence of the mono
// format, which stays (FFmpeg sets itself up for the element's channels instead).
TEST(InBandProgramConfig, NamingMoreChannelsGivesSilenceOfTheConfiguration) {
  const std::vector<Bytes> mono = adts_frames(read_file(encoded(kMono)));
  const std::vector<Bytes> surround = adts_frames(read_file(encoded(kSurround)));
  ASSERT_GE(mono.size(), 4u);
  ASSERT_GE(surround.size(), 4u);
  std::vector<Bytes> stream(mono.begin(), mono.begin() + 4);
  const Bytes pce = surround_pce();
  for (size_t i = 0; i < 4; ++i) {
    Bytes frame(surround[i].begin(), surround[i].begin() + 7);
    frame.insert(frame.end(), pce.begin(), pce.end());
    frame.insert(frame.end(), surround[i].begin() + 7, surround[i].end());
    set_bits(frame, 23, 3, 1);                       // channel_configuration
    set_bits(frame, 30, 13, uint32_t(frame.size())); // frame_length
    stream.push_back(frame);
  }
  const HostRun r = decode_through_library(joined(stream));
  const HostRun alone = decode_through_library(joined({mono.begin(), mono.begin() + 4}));
  EXPECT_EQ(r.format.channels, 1u);
  ASSERT_EQ(r.pcm.size(), 8 * kMonoFrameBytes);
  EXPECT_TRUE(Bytes(r.pcm.begin(), r.pcm.begin() + 4 * kMonoFrameBytes) == alone.pcm);
  EXPECT_TRUE(Bytes(r.pcm.begin() + 4 * kMonoFrameBytes, r.pcm.end()) ==
              Bytes(4 * kMonoFrameBytes, 0))
      << "the frames naming 5.1 are not silence";
  EXPECT_EQ(r.bytesAskedFor, alone.bytesAskedFor);
}

} // namespace
