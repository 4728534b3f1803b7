// aacddec in gst-launch-1.0 pipelines (the i386 GStreamer, this build's plugin) against
// FFmpeg's decode of the same file: ADTS through aacparse, MP4 through qtdemux (raw access
// units with codec_data), ADIF, LATM in MPEG-TS through tsdemux, a stream that changes format;
// HE-AAC against aacdec's decode with the same library; and gst-inspect-1.0.
#include "gst_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace e2e;
using namespace gsttest;

namespace {

// The PCM of a WAV file written by wavenc; fails the test when it is not one.
WavInfo read_wav(const std::string &path) {
  WavInfo wav;
  EXPECT_TRUE(parse_wav(read_file(path), wav)) << path;
  return wav;
}

uint64_t channel_mask(const std::string &caps) {
  const std::string mask = caps_field(caps, "channel-mask");
  return mask.empty() ? 0 : std::strtoull(mask.c_str(), nullptr, 16);
}

// Decodes `input` with `demux` in front of aacddec into a WAV file; returns its PCM and the
// caps aacddec announced.
struct Decoded {
  WavInfo wav;
  std::vector<std::string> caps;
};

Decoded decode_to_wav(const std::string &input, const std::string &demux, const TempDir &tmp) {
  const std::string wav = tmp.path("out.wav");
  RunResult r = gst_launch("filesrc location=" + input + " ! " + demux +
                               " ! aacddec ! wavenc ! filesink location=" + wav,
                           true);
  EXPECT_EQ(r.exitCode, 0) << r.err << std::string(r.out.begin(), r.out.end());
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
  const std::string out(r.out.begin(), r.out.end());
  EXPECT_EQ((out + r.err).find("WARNING"), std::string::npos) << out << r.err;
  Decoded d;
  d.caps = source_caps(out);
  d.wav = read_wav(wav);
  return d;
}

// --- ADTS ------------------------------------------------------------------------------------

struct LayoutCase {
  const EncodedStream *stream;
  uint64_t mask; // the channel mask FFmpeg gives the layout; 0 for mono, which has none
};

void PrintTo(const LayoutCase &c, std::ostream *os) {
  *os << c.stream->name;
}

class Adts : public ::testing::TestWithParam<LayoutCase> {};

// Every channel count the core decodes: the samples in GStreamer's order, which for these
// layouts is FFmpeg's, and the positions announced as the caps' channel mask.
TEST_P(Adts, MatchesFfmpegWithTheLayoutsChannelMask) {
  const LayoutCase &c = GetParam();
  const std::string adts = encoded(*c.stream);
  ASSERT_FALSE(adts.empty());
  TempDir tmp;
  const Decoded d = decode_to_wav(adts, "aacparse", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  EXPECT_EQ(caps_field(d.caps[0], "format"), "S16LE");
  EXPECT_EQ(caps_field(d.caps[0], "rate"), std::to_string(c.stream->rate));
  EXPECT_EQ(caps_field(d.caps[0], "channels"), std::to_string(c.stream->channels));
  EXPECT_EQ(channel_mask(d.caps[0]), c.mask);
  expect_matches(as_s16(d.wav.data), ffmpeg_decode(adts), c.stream->channels, c.stream->name);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Adts,
                         ::testing::Values(LayoutCase{&kMono44, 0}, LayoutCase{&kStereo48, 0x3},
                                           LayoutCase{&kStereo22, 0x3}, LayoutCase{&kThree48, 0x7},
                                           LayoutCase{&kFour48, 0x107}, LayoutCase{&kFive48, 0x37},
                                           LayoutCase{&kSurround48, 0x3F}),
                         [](const auto &info) { return test_name(info.param.stream->name); });

class SharedAdts : public ::testing::TestWithParam<std::string> {};

// Streams of other encoders, MPEG-2 and MPEG-4 ADTS.
TEST_P(SharedAdts, MatchesFfmpeg) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const std::string path = stream_path(GetParam());
  TempDir tmp;
  const Decoded d = decode_to_wav(path, "aacparse", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  expect_matches(as_s16(d.wav.data), ffmpeg_decode(path), d.wav.channels, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shared, SharedAdts,
                         ::testing::Values("derived_adts_lc_96k_mono_fdk.adts",
                                           "adts_lc_48k_stereo_cbr_mp4parser.aac",
                                           "adts_lc_48k_stereo_mpeg2_mp4parser.aac",
                                           "derived_adts_lc_16k_5.1_fdk.adts"),
                         [](const auto &info) { return test_name(info.param); });

// The depth property: the library's 24- and 32-bit words as they are, as aacdec writes them.
TEST(Depth, GivesTheLibrarysWordsAsS24AndS32) {
  const std::string adts = encoded(kSurround48);
  ASSERT_FALSE(adts.empty());
  for (const char *depth : {"24", "32"}) {
    TempDir tmp;
    const std::string raw = tmp.path("out.raw");
    RunResult r = gst_launch("filesrc location=" + adts + " ! aacparse ! aacddec depth=" + depth +
                                 " ! filesink location=" + raw,
                             true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> caps = source_caps(std::string(r.out.begin(), r.out.end()));
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps_field(caps[0], "format"), std::string("S") + depth + "LE");
    RunResult ref = run_aacdec({"--quiet", "--depth", depth, adts, "-"});
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    const Bytes ours = read_file(raw);
    EXPECT_EQ(ours.size(), ref.out.size()) << depth << " bits";
    EXPECT_TRUE(ours == ref.out) << depth << " bits";
  }
}

// --- MP4 and ADIF ----------------------------------------------------------------------------

class Mp4 : public ::testing::TestWithParam<const EncodedStream *> {};

// qtdemux hands over raw access units with the AudioSpecificConfig as codec_data. FFmpeg's
// remux of an ADTS stream has no edit list, so both decoders give every frame.
TEST_P(Mp4, RawAccessUnitsMatchFfmpeg) {
  const std::string adts = encoded(*GetParam());
  ASSERT_FALSE(adts.empty());
  TempDir tmp;
  const std::string mp4 = remux_to_mp4(adts, tmp.path("in.m4a"));
  ASSERT_FALSE(mp4.empty());
  const Decoded d = decode_to_wav(mp4, "qtdemux", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  EXPECT_EQ(caps_field(d.caps[0], "channels"), std::to_string(GetParam()->channels));
  expect_matches(as_s16(d.wav.data), ffmpeg_decode(mp4), GetParam()->channels, mp4);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mp4, ::testing::Values(&kMono44, &kStereo22, &kSurround48),
                         [](const auto &info) { return test_name(info.param->name); });

class EditListMp4 : public ::testing::TestWithParam<std::string> {};

// An edit list that cuts the encoder's priming and the padding of the last frame: qtdemux
// turns it into a segment, and the decoder base class cuts the decoded frames to it by their
// timestamps, so what comes out is the container's duration and the samples FFmpeg gives at
// the same positions (FFmpeg cuts the priming only).
TEST_P(EditListMp4, CutToTheContainersDurationByTimestamps) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const std::string mp4 = stream_path(GetParam());
  TempDir tmp;
  const Decoded d = decode_to_wav(mp4, "qtdemux", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  const long samples = container_samples(mp4);
  ASSERT_GT(samples, 0);
  std::vector<int16_t> ref = ffmpeg_decode(mp4);
  ASSERT_GE(ref.size(), size_t(samples) * d.wav.channels);
  ref.resize(size_t(samples) * d.wav.channels);
  expect_matches(as_s16(d.wav.data), ref, d.wav.channels, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Shared, EditListMp4,
    ::testing::Values("derived_sources/aac_lc_sr16k_br48k_6c_16b_libfdk_aac.m4a",
                      "derived_sources/aac_lc_sr96k_br96k_1c_16b_libfdk_aac.m4a"),
    [](const auto &info) { return test_name(info.param); });

// ADIF through aacparse, which passes the stream on unframed: the library stages it itself.
TEST(Adif, MatchesFfmpegOnTheSameFrames) {
  const std::string adts = encoded(kStereo48);
  ASSERT_FALSE(adts.empty());
  TempDir tmp;
  const std::string adif = tmp.path("in.aac");
  write_file(adif, as_adif(read_file(adts)));
  const Decoded d = decode_to_wav(adif, "aacparse", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  expect_matches(as_s16(d.wav.data), ffmpeg_decode(adts), kStereo48.channels, adif);
}

// --- LATM and HE-AAC --------------------------------------------------------------------------

class TsLatm : public ::testing::TestWithParam<const EncodedStream *> {};

// tsdemux hands over PES payloads of several LOAS frames each, which the element splits into
// access units itself: every frame comes out, as FFmpeg decodes it.
TEST_P(TsLatm, MatchesFfmpeg) {
  const std::string ts = encoded_in(*GetParam(), "mpegts", "ts", {"-mpegts_flags", "latm"});
  ASSERT_FALSE(ts.empty());
  TempDir tmp;
  const Decoded d = decode_to_wav(ts, "tsdemux", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  EXPECT_EQ(caps_field(d.caps[0], "rate"), std::to_string(GetParam()->rate));
  EXPECT_EQ(caps_field(d.caps[0], "channels"), std::to_string(GetParam()->channels));
  expect_matches(as_s16(d.wav.data), ffmpeg_decode(ts), GetParam()->channels, ts);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TsLatm, ::testing::Values(&kMono44, &kStereo22, &kSurround48),
                         [](const auto &info) { return test_name(info.param->name); });

class HeAacAdts : public ::testing::TestWithParam<std::string> {};

// HE-AAC in ADTS (implicit signalling) through aacparse: the source caps are the format the
// library announces, which aacdec writes into its WAV header, and the samples are aacdec's.
TEST_P(HeAacAdts, CapsAreTheLibrarysFormat) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const std::string path = stream_path(GetParam());
  TempDir tmp;
  RunResult ref = run_aacdec({"--quiet", path, tmp.path("ref.wav")});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  const WavInfo expected = read_wav(tmp.path("ref.wav"));
  const Decoded d = decode_to_wav(path, "aacparse", tmp);
  ASSERT_EQ(d.caps.size(), 1u);
  EXPECT_EQ(caps_field(d.caps[0], "rate"), std::to_string(expected.rate));
  EXPECT_EQ(caps_field(d.caps[0], "channels"), std::to_string(expected.channels));
  EXPECT_EQ(d.wav.data.size(), expected.data.size());
  EXPECT_TRUE(d.wav.data == expected.data);
}

INSTANTIATE_TEST_SUITE_P(Shared, HeAacAdts,
                         ::testing::Values("heaac/he1_48k_stereo_48k.aac",
                                           "heaac/he1_44k1_mono_32k.aac", "heaac/he2_48k_24k.aac"),
                         [](const auto &info) { return test_name(info.param); });

// --- Format change ----------------------------------------------------------------------------

// Two ADTS streams back to back: the source pad takes the caps of each in turn, and the raw
// PCM is each stream as FFmpeg decodes it alone.
TEST(FormatChange, EachPartMatchesFfmpegUnderItsOwnCaps) {
  const EncodedStream first = tone_stream(16000, 1, "32k", 1),
                      second = tone_stream(44100, 6, "320k", 1);
  const std::string a = encoded(first), b = encoded(second);
  ASSERT_FALSE(a.empty() || b.empty());
  TempDir tmp;
  const std::string joined = tmp.path("joined.aac"), raw = tmp.path("out.raw");
  write_file(joined, concat({read_file(a), read_file(b)}));
  RunResult r = gst_launch(
      "filesrc location=" + joined + " ! aacparse ! aacddec ! filesink location=" + raw, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> caps = source_caps(std::string(r.out.begin(), r.out.end()));
  ASSERT_EQ(caps.size(), 2u);
  const std::vector<int16_t> ours = as_s16(read_file(raw)), refA = ffmpeg_decode(a),
                             refB = ffmpeg_decode(b);
  ASSERT_GE(ours.size(), refA.size());
  const struct {
    const EncodedStream &stream;
    std::vector<int16_t> ours;
    const std::vector<int16_t> &ref;
  } parts[] = {{first, std::vector<int16_t>(ours.begin(), ours.begin() + long(refA.size())), refA},
               {second, std::vector<int16_t>(ours.begin() + long(refA.size()), ours.end()), refB}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(caps_field(caps[i], "rate"), std::to_string(parts[i].stream.rate));
    EXPECT_EQ(caps_field(caps[i], "channels"), std::to_string(parts[i].stream.channels));
    expect_matches(parts[i].ours, parts[i].ref, parts[i].stream.channels, parts[i].stream.name);
  }
}

// --- The element itself ----------------------------------------------------------------------

TEST(Inspect, ListsTheElementItsCapsAndProperties) {
  RunResult r = gst_tool(GST_INSPECT_EXE, {"aacddec"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string out(r.out.begin(), r.out.end());
  for (const char *text :
       {"aacddec", "Codec/Decoder/Audio", "none (0)", "GstAudioDecoder", "audio/mpeg",
        "mpegversion: { (int)2, (int)4 }",
        "stream-format: { (string)adts, (string)adif, "
        "(string)raw, (string)loas }",
        "audio/x-raw", "format: { (string)S16LE, (string)S24LE, (string)S32LE }",
        "layout: interleaved", "channels: [ 1, 6 ]", "depth", "failed-frames", "concealed-frames"})
    EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Origin URL +https://[a-z0-9.-]+/"))) << out;
}

// A library that cannot be loaded stops the pipeline with an error that names it.
TEST(Library, MissingOneIsAnErrorNamingIt) {
  const std::string adts = encoded(kMono44);
  ASSERT_FALSE(adts.empty());
  const std::string missing = "/nonexistent/libaacd_wrap.so";
  RunResult r = gst_launch("filesrc location=" + adts + " ! aacparse ! aacddec library=" + missing +
                           " ! fakesink");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("cannot load " + missing), std::string::npos) << r.err;
}

} // namespace
