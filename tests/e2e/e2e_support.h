// Helpers of the end-to-end tests: running aacdec and FFmpeg, test streams, PCM comparison.
#ifndef E2E_SUPPORT_H
#define E2E_SUPPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using Bytes = std::vector<uint8_t>;

struct RunResult {
  int exitCode = -1; // -1 when the process did not exit normally
  int signal = 0;    // the signal that ended it, if any
  Bytes out;
  std::string err;
};

// Runs a program with arguments, capturing standard output and standard error.
RunResult run(const std::vector<std::string> &argv);
RunResult run_aacdec(const std::vector<std::string> &args);

// A fresh directory for one test, removed afterwards.
class TempDir {
public:
  TempDir();
  ~TempDir();
  std::string path(const std::string &name) const {
    return dir_ + "/" + name;
  }

private:
  std::string dir_;
};

Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &bytes);
bool file_exists(const std::string &path);

// The shared third-party streams; empty when the folder is absent.
std::string streams_dir();
std::string stream_path(const std::string &name);

// A stream encoded with FFmpeg's AAC encoder from a lavfi source, cached in the build tree.
struct EncodedStream {
  const char *name;
  const char *source; // lavfi source
  uint32_t rate;
  uint32_t channels;
  const char *bitrate;
};
extern const EncodedStream kMono44, kStereo48, kStereo22, kThree48, kFour48, kFive48, kSurround48;
std::string encoded(const EncodedStream &stream);
void PrintTo(const EncodedStream *stream, std::ostream *os);

// A test name made of the letters and digits of `text`.
std::string test_name(const std::string &text);

// FFmpeg's decode of a file as interleaved 16-bit PCM, channels in its native (WAV) order.
// No -ac: asking for a channel count remixes 3.0 into FFmpeg's default 2.1 layout.
std::vector<int16_t> ffmpeg_decode(const std::string &path);

std::vector<int16_t> as_s16(const Bytes &bytes);
std::vector<int32_t> as_samples(const Bytes &bytes, uint32_t bytesPerSample);

// Ours against a reference after the best alignment: ours[i] ~ ref[i + lag] (sample frames).
struct Comparison {
  long lag = 0;
  size_t overlapFrames = 0;
  int maxDiff = 0;
  double snrDb = 0; // 999 when identical
};
Comparison compare_pcm(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                       uint32_t channels);

// ADTS frames of a stream, split at their headers, and the raw data of one frame.
std::vector<Bytes> adts_frames(const Bytes &stream);
Bytes adts_payload(const Bytes &frame);

} // namespace e2e

#endif
