// aacdec as a user meets it: output files and their headers, input buffer sizes, sample
// depths, tagged, truncated, raw and unusable inputs, format changes.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace e2e;

namespace {

// The trailing "-" sends the samples to standard output, so the result is bare PCM with no header,
// in 16 bits unless the options hold another --depth. A failed run is recorded with EXPECT,
// because ASSERT cannot be used in a function that returns a value; the caller still gets whatever
// was written.
Bytes decode_raw(const std::string &input, const std::vector<std::string> &options = {}) {
  std::vector<std::string> args = options;
  args.push_back(input);
  args.push_back("-");
  RunResult r = run_aacdec(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The size test must come first: it keeps std::equal from reading past the end of the shorter
// whole. An empty part counts as a prefix, so callers also check how long the output is.
bool is_prefix(const Bytes &part, const Bytes &whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// --- WAV output ---------------------------------------------------------------------------

struct WavCase {
  const EncodedStream *stream;
  uint32_t depth;
  uint16_t tag;
  // Zero in the cases with tag 1; with tag 0xFFFE it has one bit per channel, 0x3 for two channels
  // and 0x3F for six.
  uint32_t mask;
};

class WavOutput : public ::testing::TestWithParam<WavCase> {};

// Runs aacdec twice on one input, once to a WAV file and once to standard output, so the header is
// checked against the case and the data chunk against the bare samples.
TEST_P(WavOutput, HeaderAndSamplesMatchTheStream) {
  const WavCase &c = GetParam();
  TempDir tmp;
  const std::string input = encoded(*c.stream), wav = tmp.path("out.wav");
  const std::string depth = std::to_string(c.depth);
  RunResult r = run_aacdec({"--depth", depth, input, wav});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WavInfo info;
  ASSERT_TRUE(parse_wav(read_file(wav), info));
  EXPECT_EQ(info.tag, c.tag);
  EXPECT_EQ(info.channels, c.stream->channels);
  EXPECT_EQ(info.rate, c.stream->rate);
  EXPECT_EQ(info.bits, c.depth);
  EXPECT_EQ(info.mask, c.mask);
  // Both runs must use the same depth, since this compares bytes and not sample values.
  EXPECT_EQ(info.data, decode_raw(input, {"--depth", depth}));
}

// Masks as FFmpeg writes them for the same channel configurations (checked below).
INSTANTIATE_TEST_SUITE_P(
    Encoded, WavOutput,
    ::testing::Values(WavCase{&kMono44, 16, 1, 0}, WavCase{&kStereo48, 16, 1, 0},
                      WavCase{&kStereo48, 24, 0xFFFE, 0x3}, WavCase{&kSurround48, 16, 0xFFFE, 0x3F},
                      WavCase{&kSurround48, 32, 0xFFFE, 0x3F}),
    [](const auto &info) {
      // The depth is part of the name because kStereo48 and kSurround48 each appear with two
      // depths, and GoogleTest requires unique names within a suite.
      return std::string(info.param.stream->name) + "_" + std::to_string(info.param.depth);
    });

class MultichannelWav : public ::testing::TestWithParam<const EncodedStream *> {};

// FFmpeg writes its WAV channel masks and orders for the AAC channel configurations; ours must
// agree. Every channel carries its own tone, so a misplaced channel would not match.
TEST_P(MultichannelWav, MaskAndOrderMatchFfmpegsWav) {
  TempDir tmp;
  const std::string input = encoded(*GetParam());
  ASSERT_EQ(run({FFMPEG_EXE, "-v", "error", "-i", input, tmp.path("ffmpeg.wav")}).exitCode, 0);
  // No --depth is given, so this also relies on 16 bits being the default: as_s16 below reads the
  // data as such.
  ASSERT_EQ(run_aacdec({input, tmp.path("ours.wav")}).exitCode, 0);
  WavInfo theirs, ours;
  ASSERT_TRUE(parse_wav(read_file(tmp.path("ffmpeg.wav")), theirs));
  ASSERT_TRUE(parse_wav(read_file(tmp.path("ours.wav")), ours));
  EXPECT_EQ(ours.tag, 0xFFFE);
  EXPECT_EQ(ours.mask, theirs.mask);
  const ExactComparison cmp =
      compare_exact(as_s16(ours.data), as_s16(theirs.data), GetParam()->channels);
  EXPECT_EQ(cmp.oursFrames, cmp.refFrames);
  // Two separate decoders may round a sample differently, so one step of difference is accepted; a
  // swapped channel would differ by far more.
  EXPECT_LE(cmp.maxDiff, 1);
}

INSTANTIATE_TEST_SUITE_P(Encoded, MultichannelWav,
                         ::testing::Values(&kThree48, &kFour48, &kFive48, &kSurround48),
                         [](const auto &info) { return std::string(info.param->name); });

// --- Input buffers and sample depths ---------------------------------------------------------

TEST(Depth, WiderSamplesCarryTheSixteenBitOnesShiftedUp) {
  for (const EncodedStream *stream : {&kMono44, &kStereo48}) {
    const std::string input = encoded(*stream);
    // The second argument is the bytes per sample: 2 here, and depth / 8 below, which is 3 or 4.
    const std::vector<int32_t> s16 = as_samples(decode_raw(input), 2);
    // With no samples the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(s16.empty()) << stream->name;
    for (uint32_t depth : {24u, 32u}) {
      const std::vector<int32_t> wide =
          as_samples(decode_raw(input, {"--depth", std::to_string(depth)}), depth / 8);
      // Has to stop the test on a mismatch, because the loop indexes both vectors up to the size
      // of s16.
      ASSERT_EQ(wide.size(), s16.size()) << stream->name << " depth " << depth;
      // Shifting right by depth - 16, which is 8 or 16, brings a wide sample back to the 16-bit
      // scale. The shift rounds down, so a 16-bit sample rounded to nearest can be one step away:
      // 0x0123FF >> 8 gives 0x0123, while rounding gives 0x0124.
      int worst = 0;
      for (size_t i = 0; i < s16.size(); ++i)
        worst = std::max(worst, std::abs((wide[i] >> (depth - 16)) - s16[i]));
      EXPECT_LE(worst, 1) << stream->name << " depth " << depth;
    }
  }
}

// --- Tagged, truncated and raw input ---------------------------------------------------------

// Bytes before the first frame: ID3v2 tags (the decoder skips them), zeros and the end of a
// frame cut off at the start (aacdec finds the first header and hands the decoder the
// stream from there).
TEST(LeadingBytes, DecodeLikeTheStreamBehindThem) {
  TempDir tmp;
  const std::vector<Bytes> frames = adts_frames(read_file(encoded(kStereo48)));
  ASSERT_GT(frames.size(), 2u);
  // The first frame is left out of the stream so that its tail can serve as the cut frame in front
  // of it. The count above ensures that at least two whole frames remain.
  const Bytes stream = concat(std::vector<Bytes>(frames.begin() + 1, frames.end()));
  const std::string plain = tmp.path("plain.aac");
  write_file(plain, stream);
  const Bytes reference = decode_raw(plain);
  // The cut frame is the last 100 bytes of frame 0, so that frame must be at least 100 bytes long.
  struct {
    const char *what;
    Bytes prefix;
  } cases[] = {
      {"short tag", id3_tag(200)},
      // Longer than the decoder's staging threshold: skipped over several calls.
      {"long tag", id3_tag(10000)},
      {"zeros", Bytes(6000, 0)},
      {"cut frame", Bytes(frames[0].end() - 100, frames[0].end())},
  };
  for (const auto &c : cases) {
    const std::string input = tmp.path("prefixed.aac");
    write_file(input, concat({c.prefix, stream}));
    // Equality with the plain decode means that a prefix may neither cost a frame nor add samples
    // of its own.
    EXPECT_EQ(decode_raw(input), reference) << c.what;
  }
}

TEST(TruncatedInput, DecodesEveryWholeFrameAndSucceeds) {
  TempDir tmp;
  const std::string input = encoded(kStereo48);
  const std::vector<Bytes> frames = adts_frames(read_file(input));
  // Frame number 20, counted from zero, is the one that gets cut, so there must be at least 21.
  ASSERT_GT(frames.size(), 20u);
  const Bytes full = decode_raw(input);
  const size_t keep = 20;
  // 1024 samples for each of 2 channels at 2 bytes, 4096 bytes for each frame.
  const size_t frameBytes = 1024 * 2 * 2;
  const Bytes whole = concat(std::vector<Bytes>(frames.begin(), frames.begin() + keep));
  const Bytes &next = frames[keep];
  // Cut inside the next frame's header, and inside its payload.
  for (size_t extra : {size_t(3), next.size() / 2}) {
    Bytes cut = whole;
    // Three bytes end within the ADTS header, which has at least seven; half the frame ends in the
    // payload.
    cut.insert(cut.end(), next.begin(), next.begin() + long(extra));
    write_file(tmp.path("cut.aac"), cut);
    RunResult r = run_aacdec({tmp.path("cut.aac"), "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(is_prefix(r.out, full)) << extra;
    // A lower bound of 20 * 4096 = 81920 bytes: the decoder may also give something for the cut
    // frame, as long as the prefix check above still holds.
    EXPECT_GE(r.out.size(), keep * frameBytes) << extra;
  }
}

// A frame whose header announces more bytes than the decoder can stage at once is lost; the
// frames before and after it are not.
TEST(DamagedInput, AnOversizedFrameCostsOnlyItself) {
  TempDir tmp;
  const std::vector<Bytes> frames = adts_frames(read_file(encoded(kStereo48)));
  ASSERT_GT(frames.size(), 20u);
  // Copying a real header keeps the profile, rate and channel count of the stream, so that only
  // the length sets this frame apart and no format change comes into play.
  Bytes oversized(frames[0].begin(), frames[0].begin() + 7);
  // The ADTS length field counts the header too, hence the added 7.
  const uint32_t length = 4608 + 7;
  // The 13-bit length is spread over three bytes: two bits here, eight in the next byte and three
  // at the top of the one after. For 4615 these are 2, 64 and 7, as 2 * 2048 + 64 * 8 + 7 = 4615.
  // The masks keep the neighbouring header bits as they were.
  oversized[3] = uint8_t((oversized[3] & 0xFC) | length >> 11);
  oversized[4] = uint8_t(length >> 3);
  oversized[5] = uint8_t((length & 7) << 5 | (oversized[5] & 0x1F));
  // The filler contains no 0xFF byte, so no sync word can be found inside the oversized frame.
  oversized.resize(length, 0x11);
  const size_t before = 10;
  std::vector<Bytes> parts(frames.begin(), frames.begin() + before);
  parts.push_back(oversized);
  parts.insert(parts.end(), frames.begin() + before, frames.end());
  write_file(tmp.path("damaged.aac"), concat(parts));
  RunResult r = run_aacdec({tmp.path("damaged.aac"), "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t frameBytes = 1024 * 2 * 2;
  // The expected size counts only the genuine frames: the inserted one adds nothing, and the ten
  // before it and all those after it still give their samples.
  EXPECT_EQ(r.out.size(), frames.size() * frameBytes) << r.err;
}

TEST(TruncatedInput, SharedTruncatedStreamIsAPrefixOfTheWholeOne) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const Bytes whole = decode_raw(stream_path("adts_lc_44k1_mono_exoplayer.adts"));
  const Bytes cut =
      decode_raw(stream_path("adts_lc_44k1_mono_last_frame_truncated_exoplayer.adts"));
  EXPECT_TRUE(is_prefix(cut, whole));
  // The prefix check would also pass for equal outputs, so the difference is pinned to one mono
  // frame of 2048 bytes.
  EXPECT_EQ(cut.size() + 1024 * 2, whole.size()); // all but the cut-off last frame
}

// Raw frames with the AudioSpecificConfig the ADTS headers describe, or its rate and channel
// count: one file per frame, and all of them in one file, also behind an ID3v2 tag.
TEST(RawInput, FramesDecodeLikeTheAdtsStream) {
  TempDir tmp;
  const std::string input = encoded(kStereo48);
  const std::vector<Bytes> frames = adts_frames(read_file(input));
  ASSERT_FALSE(frames.empty());
  // Taken from the first frame and used for all of them, which holds because the stream keeps one
  // format throughout.
  const std::string hex = codec_data_hex(frames[0]);
  const std::string dir = tmp.path("frames");
  std::filesystem::create_directory(dir);
  Bytes joined;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes payload = adts_payload(frames[i]);
    // The numbers are not padded, so the folder has to be read in numeric order: sorted as text,
    // 10.aac would come before 2.aac and the output would differ from the reference.
    write_file(dir + "/" + std::to_string(i) + ".aac", payload);
    joined.insert(joined.end(), payload.begin(), payload.end());
  }
  write_file(dir + "/1_empty.aac", {}); // between 1.aac and 2.aac, and passed over
  // Without the ADTS headers nothing in this file marks its format or where a frame ends, so the
  // runs below name the format and pass the configuration.
  write_file(tmp.path("joined.raw"), joined);
  // The decoder itself skips a tag before a raw stream.
  write_file(tmp.path("tagged.raw"), concat({id3_tag(5000), joined}));
  const Bytes reference = decode_raw(input);
  EXPECT_EQ(decode_raw(dir, {"--codec-data", hex}), reference);
  EXPECT_EQ(decode_raw(dir, {"--rate", "48000", "--channels", "2"}), reference);
  for (const char *file : {"joined.raw", "tagged.raw"})
    EXPECT_EQ(decode_raw(tmp.path(file), {"--format", "raw", "--codec-data", hex}), reference)
        << file;
}

TEST(RawInput, SharedFramesDecodeWithTheirCodecData) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const Bytes pcm =
      decode_raw(stream_path("raw_lc_44k1_mono_asc1208_frames"), {"--codec-data", "1208"});
  // Seven frames of 1024 mono samples.
  EXPECT_EQ(pcm.size(), 7u * 1024 * 2);
}

// --- Format changes --------------------------------------------------------------------------

TEST(FormatChange, ContinuesInANumberedFile) {
  TempDir tmp;
  const std::string joined = tmp.path("joined.aac");
  // ADTS files can simply be joined, since every frame header states its own rate and channel
  // count.
  write_file(joined, concat({read_file(encoded(kStereo48)), read_file(encoded(kMono44))}));
  RunResult r = run_aacdec({joined, tmp.path("out.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("format changes 1"), std::string::npos) << r.err;
  WavInfo first, second;
  ASSERT_TRUE(parse_wav(read_file(tmp.path("out.wav")), first));
  // The first part keeps the name given on the command line; the next one gets -2 before the
  // extension.
  ASSERT_TRUE(parse_wav(read_file(tmp.path("out-2.wav")), second));
  EXPECT_EQ(first.rate, 48000u);
  EXPECT_EQ(first.channels, 2u);
  EXPECT_EQ(second.rate, 44100u);
  EXPECT_EQ(second.channels, 1u);
  // One change of format must give exactly two files.
  EXPECT_FALSE(file_exists(tmp.path("out-3.wav")));
}

// --- Other outputs -----------------------------------------------------------------------

TEST(FlacOutput, HoldsTheSameSamples) {
  TempDir tmp;
  const std::string input = encoded(kSurround48), flac = tmp.path("out.flac");
  RunResult r = run_aacdec({input, flac});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // FLAC is lossless, so decoding it back to 16-bit little-endian PCM must give the very bytes
  // aacdec writes to standard output, with all six channels in the same order.
  RunResult back = run({FFMPEG_EXE, "-v", "error", "-i", flac, "-f", "s16le", "-"});
  EXPECT_EQ(back.out, decode_raw(input));
}

// --- Unusable input and bad usage ------------------------------------------------------------

enum class Source { Missing, Written, Shared };

struct UnusableCase {
  const char *what;
  // Decides how the input path is made: Missing names a file that is never created, Written stores
  // contents there first, and Shared takes the file from the streams folder.
  Source source;
  std::string input;   // a file name in the test's directory, or a shared stream
  Bytes contents;      // for Source::Written
  const char *message; // part of the message on standard error
};

// GoogleTest finds this by its name and argument type and prints the label for a failing case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const UnusableCase &c, std::ostream *os) {
  *os << c.what;
}

class UnusableInput : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableInput, FailsWithAMessageAndNoOutput) {
  const UnusableCase &c = GetParam();
  // Only the shared cases depend on the folder; the missing, empty and text inputs are tested
  // without it.
  if (c.source == Source::Shared && streams_dir().empty()) GTEST_SKIP() << "no shared streams";
  TempDir tmp;
  const std::string input = c.source == Source::Shared ? stream_path(c.input) : tmp.path(c.input);
  if (c.source == Source::Written) write_file(input, c.contents);
  RunResult r = run_aacdec({input, tmp.path("out.wav")});
  // Checked apart from the exit code, so that a crash is reported as one and not just as a wrong
  // status.
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Not even a WAV file holding only a header may be left behind.
  EXPECT_FALSE(file_exists(tmp.path("out.wav")));
}

// strlen leaves out the terminating zero, so the file holds just the visible text and its newline.
Bytes text_bytes(const char *text) {
  return Bytes(text, text + std::strlen(text));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableInput,
    ::testing::Values(UnusableCase{"missing", Source::Missing, "missing.aac", {}, "cannot open"},
                      UnusableCase{"empty", Source::Written, "empty.aac", {}, "is empty"},
                      UnusableCase{"text", Source::Written, "notes.aac",
                                   text_bytes("not an AAC stream at all\n"),
                                   "nor an ADTS or ADIF header"},
                      UnusableCase{"mp3",
                                   Source::Shared,
                                   "not_aac_mp3_behind_id3v23_tika.mp3",
                                   {},
                                   "with mp3 audio, not AAC"},
                      UnusableCase{"garbage",
                                   Source::Shared,
                                   "bad_garbage_31bytes_faad_poc.bin",
                                   {},
                                   "nor an ADTS or ADIF header"},
                      UnusableCase{"sf_index_15",
                                   Source::Shared,
                                   "bad_adts_sf_index_15_escape.aac",
                                   {},
                                   "nor an ADTS or ADIF header"},
                      UnusableCase{"ssr_profile",
                                   Source::Shared,
                                   "adts_profile_ssr_label_8k_mono_androidx.aac",
                                   {},
                                   "of another profile than LC"},
                      UnusableCase{"ltp_adif",
                                   Source::Shared,
                                   "adif_pce_ltp_48k_stereo_cbr128k_mutagen.aac",
                                   {},
                                   "no frame decoded"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(Usage, BadOptionsAndAMissingLibraryAreReported) {
  // A decodable input, so that each run below can fail only because of its arguments.
  const std::string input = encoded(kMono44);
  struct {
    std::vector<std::string> args;
    // 2 for a command line that is refused, 1 when the arguments are well formed but the library
    // cannot be loaded.
    int exitCode;
    const char *message;
  } cases[] = {
      {{"--depth", "20", input, "-"}, 2, "--depth"},
      {{"--format", "mp3", input, "-"}, 2, "--format"},
      {{"--codec-data", "12G8", input, "-"}, 2, "--codec-data"},
      {{"--chunk", "0", input, "-"}, 2, "--chunk"},
      {{"--bogus", input, "-"}, 2, "unknown option"},
      {{"-q", input, "-"}, 2, "unknown option -q"},
      {{input}, 2, "expected INPUT and OUTPUT"},
      {{"--framed", input, "-"}, 2, "--framed needs a directory"},
      {{"--depth", "32", input, "out.flac"}, 2, "FLAC output takes"},
      {{"--lib", "/nonexistent/libaacd_wrap.so", input, "-"}, 1, "cannot load"},
  };
  for (const auto &c : cases) {
    RunResult r = run_aacdec(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // With "-" as OUTPUT, samples or messages on standard output would mix with the PCM a caller
    // reads, so errors go to standard error alone.
    EXPECT_TRUE(r.out.empty()) << c.message;
  }
  RunResult help = run_aacdec({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help goes to standard output, which is captured as bytes, so it is turned into a string to be
  // searched.
  const std::string text(help.out.begin(), help.out.end());
  for (const char *option : {"--format", "--codec-data", "--rate", "--channels", "--framed",
                             "--chunk", "--depth", "--lib", "out-2.wav"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

} // namespace
