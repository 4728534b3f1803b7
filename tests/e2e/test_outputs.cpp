// Where aacdec's output goes: standard output and FIFOs in every output format, with WAV
// headers that give their sizes only where the output can seek; FLAC channel layouts as FFmpeg
// reads them.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace e2e;

namespace {

enum class Destination { StdoutFile, StdoutPipe, Fifo };

struct OutputCase {
  const char *format; // --output-format
  Destination destination;
  uint32_t depth;
};

std::string case_name(const OutputCase &c) {
  static const char *const kDestinations[] = {"StdoutFile", "StdoutPipe", "Fifo"};
  return std::string(c.format) + "_" + kDestinations[int(c.destination)] + "_" +
         std::to_string(c.depth);
}

void PrintTo(const OutputCase &c, std::ostream *os) {
  *os << case_name(c);
}

// Everything a FIFO delivers until its writer closes it, read beside the writer.
class FifoReader {
public:
  explicit FifoReader(const std::string &path) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    thread_ = std::thread([this, path] {
      const int fd = open(path.c_str(), O_RDONLY); // waits for the writer
      uint8_t block[65536];
      ssize_t n;
      while (fd >= 0 && (n = read(fd, block, sizeof block)) > 0)
        bytes_.insert(bytes_.end(), block, block + n);
      if (fd >= 0) close(fd);
    });
  }
  // The bytes read; only after the writer has closed the FIFO.
  Bytes take() {
    // A writer that never came leaves the reader waiting in open: one that writes nothing
    // releases it.
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

private:
  std::string path_;
  std::thread thread_;
  Bytes bytes_;
};

// aacdec's output in `format` at `destination`.
RunResult decode_to(const OutputCase &c, const std::string &input, const TempDir &tmp) {
  const std::vector<std::string> options = {"--output-format", c.format, "--depth",
                                            std::to_string(c.depth), input};
  if (c.destination == Destination::StdoutFile) {
    std::vector<std::string> args = options;
    args.push_back("-");
    return run_aacdec(args);
  }
  if (c.destination == Destination::StdoutPipe) {
    std::string command = std::string("'") + AACDEC_EXE + "'";
    for (const std::string &arg : options) command += " '" + arg + "'";
    return run({"/bin/sh", "-c", command + " - | cat"});
  }
  FifoReader fifo(tmp.path("fifo"));
  std::vector<std::string> args = options;
  args.push_back(tmp.path("fifo"));
  RunResult r = run_aacdec(args);
  r.out = fifo.take();
  return r;
}

// What FFmpeg decodes the FLAC bytes to, as little-endian samples of the depth.
Bytes ffmpeg_pcm_of_flac(const Bytes &flac, uint32_t depth, const TempDir &tmp) {
  write_file(tmp.path("out.flac"), flac);
  return run({FFMPEG_EXE, "-v", "error", "-i", tmp.path("out.flac"), "-f",
              depth == 16 ? "s16le" : "s24le", "-"})
      .out;
}

class OutputDestinations : public ::testing::TestWithParam<OutputCase> {};

// The same samples in every format and at every destination; WAV sizes as FFmpeg writes them:
// 0xFFFFFFFF where the output cannot seek, the real ones where it can; FLAC's length likewise.
TEST_P(OutputDestinations, CarryTheSamplesOfARawDecode) {
  const OutputCase &c = GetParam();
  TempDir tmp;
  const std::string input = encoded(kSurround48);
  const RunResult reference = run_aacdec({"--depth", std::to_string(c.depth), input, "-"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const Bytes &pcm = reference.out;
  ASSERT_FALSE(pcm.empty());
  const RunResult r = decode_to(c, input, tmp);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string format = c.format;
  if (format == "raw") {
    EXPECT_EQ(r.out, pcm);
  } else if (format == "flac") {
    EXPECT_EQ(ffmpeg_pcm_of_flac(r.out, c.depth, tmp), pcm);
    // STREAMINFO's 36-bit sample count: completed where the output can seek, unknown (0)
    // where it cannot.
    ASSERT_GE(r.out.size(), 26u);
    const uint64_t total = uint64_t(r.out[21] & 0x0F) << 32 | uint64_t(r.out[22]) << 24 |
                           uint64_t(r.out[23]) << 16 | uint64_t(r.out[24]) << 8 | r.out[25];
    const bool seekable = c.destination == Destination::StdoutFile;
    EXPECT_EQ(total, seekable ? pcm.size() / (6 * c.depth / 8) : 0u);
  } else {
    WavInfo wav;
    ASSERT_TRUE(parse_wav(r.out, wav));
    EXPECT_EQ(wav.channels, 6u);
    EXPECT_EQ(wav.bits, c.depth);
    EXPECT_EQ(wav.mask, 0x3Fu);
    EXPECT_EQ(wav.data, pcm);
    const bool seekable = c.destination == Destination::StdoutFile;
    EXPECT_EQ(wav.riffSize, seekable ? uint32_t(r.out.size() - 8) : 0xFFFFFFFFu);
    EXPECT_EQ(wav.dataSize, seekable ? uint32_t(pcm.size()) : 0xFFFFFFFFu);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputDestinations,
                         ::testing::Values(OutputCase{"wav", Destination::StdoutFile, 16},
                                           OutputCase{"wav", Destination::StdoutPipe, 16},
                                           OutputCase{"wav", Destination::Fifo, 16},
                                           OutputCase{"wav", Destination::Fifo, 24},
                                           OutputCase{"flac", Destination::StdoutFile, 16},
                                           OutputCase{"flac", Destination::StdoutPipe, 24},
                                           OutputCase{"flac", Destination::Fifo, 16},
                                           OutputCase{"raw", Destination::StdoutPipe, 16},
                                           OutputCase{"raw", Destination::Fifo, 32}),
                         [](const auto &info) { return case_name(info.param); });

// A WAV or FLAC stream written directly cannot change format: the decode stops with a message
// instead of writing a second header into the stream.
TEST(OutputDestinations, AFormatChangeOnStandardOutputIsRefused) {
  TempDir tmp;
  const std::string joined = tmp.path("joined.aac");
  write_file(joined, concat({read_file(encoded(kStereo48)), read_file(encoded(kMono44))}));
  for (const char *format : {"wav", "flac"}) {
    const RunResult r = run_aacdec({"--output-format", format, joined, "-"});
    EXPECT_EQ(r.exitCode, 1) << format << ": " << r.err;
    EXPECT_NE(r.err.find("cannot follow on standard output"), std::string::npos) << r.err;
  }
}

class FlacLayout : public ::testing::TestWithParam<const EncodedStream *> {};

// FFmpeg reads the channel layout of our FLAC as that of its own FLAC of the stream.
TEST_P(FlacLayout, ReadsAsFfmpegsOwnFlac) {
  TempDir tmp;
  const std::string input = encoded(*GetParam());
  ASSERT_EQ(run({FFMPEG_EXE, "-v", "error", "-i", input, tmp.path("ffmpeg.flac")}).exitCode, 0);
  ASSERT_EQ(run_aacdec({input, tmp.path("ours.flac")}).exitCode, 0);
  auto layout_of = [](const std::string &path) {
    const RunResult r = run({FFPROBE_EXE, "-v", "error", "-show_entries", "stream=channel_layout",
                             "-of", "csv=p=0", path});
    return std::string(r.out.begin(), r.out.end());
  };
  const std::string theirs = layout_of(tmp.path("ffmpeg.flac"));
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(layout_of(tmp.path("ours.flac")), theirs);
}

INSTANTIATE_TEST_SUITE_P(Encoded, FlacLayout,
                         ::testing::Values(&kStereo48, &kThree48, &kFour48, &kFive48, &kSurround48),
                         [](const auto &info) { return std::string(info.param->name); });

} // namespace
