// What aacdec says and does for input it should not or cannot decode as asked: a directory of
// ordinary files, audio that is not AAC, a start past the end, a channel count it cannot give;
// libavformat's log under --quiet; the core's error names in words.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

const EncodedStream kStereo44 = tone_stream(44100, 2, "128k", 1);

// The raw frames of an ADTS stream, one file each, in `dir`.
std::vector<Bytes> write_frame_files(const std::string &adts, const std::string &dir) {
  fs::create_directory(dir);
  std::vector<Bytes> payloads;
  for (const Bytes &frame : adts_frames(read_file(adts))) payloads.push_back(adts_payload(frame));
  for (size_t i = 0; i < payloads.size(); ++i)
    write_file(dir + "/" + std::to_string(i) + ".aac", payloads[i]);
  return payloads;
}

// A folder of ordinary AAC files is refused; asked for as frames, a folder of frames decodes
// as the stream they came from (a stereo stream at 44.1 kHz, the raw defaults).
TEST(FrameDirectory, OnlyWhenAskedFor) {
  TempDir tmp;
  const std::string input = encoded(kStereo44);
  fs::create_directory(tmp.path("files"));
  fs::copy_file(input, tmp.path("files/a.aac"));
  fs::copy_file(encoded(kMono44), tmp.path("files/b.aac"));
  const RunResult refused = run_aacdec({tmp.path("files"), tmp.path("out.wav")});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_TRUE(contains(refused.err, "is a directory") && contains(refused.err, "--framed"))
      << refused.err;
  EXPECT_FALSE(file_exists(tmp.path("out.wav")));

  write_frame_files(input, tmp.path("frames"));
  const RunResult whole = run_aacdec({input, "-"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  for (const std::vector<std::string> &asked :
       {std::vector<std::string>{"--framed"}, {"--format", "raw"}, {"--codec-data", "1210"}}) {
    std::vector<std::string> args = asked;
    args.insert(args.end(), {tmp.path("frames"), "-"});
    const RunResult r = run_aacdec(args);
    EXPECT_EQ(r.exitCode, 0) << asked[0] << ": " << r.err;
    EXPECT_EQ(r.out, whole.out) << asked[0];
  }
}

struct NotAacCase {
  const char *what;
  std::vector<std::string> encode; // FFmpeg's output options
  const char *extension;
  const char *message;
};

class NotAac : public ::testing::TestWithParam<NotAacCase> {};

// Audio in another format is named, with its codec where the header gives it.
TEST_P(NotAac, IsNamedInTheMessage) {
  const NotAacCase &c = GetParam();
  TempDir tmp;
  const std::string input = tmp.path(std::string("in.") + c.extension);
  std::vector<std::string> args = {FFMPEG_EXE, "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5"};
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  args.push_back(input);
  ASSERT_EQ(run(args).exitCode, 0) << c.what;
  const RunResult r = run_aacdec({input, tmp.path("out.wav")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, c.message) && contains(r.err, "not AAC")) << r.err;
  EXPECT_FALSE(file_exists(tmp.path("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, NotAac,
    ::testing::Values(NotAacCase{"opus", {"-c:a", "libopus"}, "opus", "Ogg with opus audio"},
                      NotAacCase{"vorbis", {"-c:a", "libvorbis"}, "ogg", "Ogg with vorbis audio"},
                      NotAacCase{"flac", {"-c:a", "flac"}, "flac", "FLAC with flac audio"},
                      NotAacCase{"wav", {"-c:a", "pcm_s16le"}, "wav", "with pcm_s16le audio"}),
    [](const auto &info) { return std::string(info.param.what); });

// A start past the end writes nothing and says so with exit status 3, whether the input is
// decoded from its start or sought in.
TEST(StartPastTheEnd, WarnsAndExitsWithThree) {
  for (const std::string &input : {encoded(kStereo44), encoded_in(kStereo44, "ipod", "m4a")}) {
    TempDir tmp;
    const RunResult r = run_aacdec({"--quiet", "--start", "5", input, tmp.path("out.wav")});
    EXPECT_EQ(r.exitCode, 3) << input << ": " << r.err;
    EXPECT_TRUE(contains(r.err, "warning: --start 5.000 s lies past the end of the output (1.0"))
        << r.err;
    WavInfo wav;
    EXPECT_TRUE(parse_wav(read_file(tmp.path("out.wav")), wav));
    EXPECT_TRUE(wav.data.empty());
  }
}

TEST(Channels, OnlyCountsTheOutputHolds) {
  const std::string input = encoded(kMono44);
  for (const char *count : {"0", "7", "8"}) {
    const RunResult r = run_aacdec({"--format", "raw", "--channels", count, input, "-"});
    EXPECT_EQ(r.exitCode, 2) << count;
    EXPECT_TRUE(contains(r.err, "for --channels")) << r.err;
  }
  const RunResult help = run_aacdec({"--help"});
  EXPECT_TRUE(contains(std::string(help.out.begin(), help.out.end()), "--codec-data: 1-6\n"));
}

// libavformat logs what it finds wrong in a damaged file; --quiet keeps it off standard error.
TEST(Quiet, SilencesLibavformat) {
  TempDir tmp;
  Bytes mkv = read_file(encoded_in(kStereo44, "matroska", "mkv"));
  ASSERT_GT(mkv.size(), 4000u);
  std::fill(mkv.begin() + long(mkv.size() / 3), mkv.begin() + long(mkv.size() / 3 + 400), 0xFF);
  write_file(tmp.path("damaged.mkv"), mkv);
  const RunResult loud = run_aacdec({tmp.path("damaged.mkv"), tmp.path("loud.wav")});
  EXPECT_TRUE(contains(loud.err, "[matroska")) << loud.err;
  const RunResult quiet = run_aacdec({"--quiet", tmp.path("damaged.mkv"), tmp.path("quiet.wav")});
  EXPECT_EQ(quiet.exitCode, loud.exitCode);
  EXPECT_FALSE(contains(quiet.err, "[matroska")) << quiet.err;
  EXPECT_EQ(read_file(tmp.path("quiet.wav")), read_file(tmp.path("loud.wav")));
}

// Raw frames with damaged payloads fail; the warning names the core's error and says what it
// means.
TEST(CoreErrors, AreNamedInWords) {
  TempDir tmp;
  const std::vector<Bytes> payloads = write_frame_files(encoded(kStereo44), tmp.path("frames"));
  ASSERT_GT(payloads.size(), 20u);
  for (size_t i = 5; i < 15; ++i) {
    Bytes damaged = payloads[i];
    for (size_t b = 2; b < damaged.size(); b += 3) damaged[b] ^= 0x5A;
    write_file(tmp.path("frames") + "/" + std::to_string(i) + ".aac", damaged);
  }
  const RunResult r = run_aacdec({"--codec-data", "1210", tmp.path("frames"), "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("could not be decoded \\(last "
                                                  "AACD_ERROR_[A-Z_]+ \\([a-z][^)]+\\)\\)")))
      << r.err;
}

} // namespace
