#include "e2e_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

std::string read_text(const std::string &path) {
  Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

} // namespace

RunResult run(const std::vector<std::string> &argv) {
  TempDir capture;
  const std::string outPath = capture.path("stdout"), errPath = capture.path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> args;
  for (const auto &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  RunResult result;
  pid_t pid;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "cannot start " + argv[0];
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_file(outPath);
  result.err = read_text(errPath);
  return result;
}

RunResult run_aacdec(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {AACDEC_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "aacd-e2e-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  dir_ = mkdtemp(name.data()) ? name.data() : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

bool file_exists(const std::string &path) {
  return fs::exists(path);
}

std::string streams_dir() {
  return fs::is_directory(AACD_STREAMS_DIR) ? AACD_STREAMS_DIR : "";
}

std::string stream_path(const std::string &name) {
  return std::string(AACD_STREAMS_DIR) + "/" + name;
}

// Pure tones, a different frequency on every channel so that a swapped channel shows.
// Noise substitution is off: its noise is random and differs between decoders.
const EncodedStream kMono44 = {"mono44", "sine=frequency=440:duration=2:sample_rate=44100", 44100,
                               1, "96k"};
const EncodedStream kStereo48 = {
    "stereo48", "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):c=stereo:s=48000:d=2", 48000, 2,
    "128k"};
const EncodedStream kStereo22 = {
    "stereo22", "aevalsrc=0.3*sin(2*PI*330*t)|0.3*sin(2*PI*550*t):c=stereo:s=22050:d=2", 22050, 2,
    "64k"};
const EncodedStream kThree48 = {
    "three48",
    "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t):c=FL+FR+FC:s=48000:d=2",
    48000, 3, "192k"};
const EncodedStream kFour48 = {
    "four48",
    "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*900*t):"
    "c=FL+FR+FC+BC:s=48000:d=2",
    48000, 4, "256k"};
const EncodedStream kFive48 = {
    "five48",
    "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*1100*t)|"
    "0.3*sin(2*PI*1300*t):c=FL+FR+FC+BL+BR:s=48000:d=2",
    48000, 5, "320k"};
const EncodedStream kSurround48 = {
    "surround48",
    "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*70*t)|"
    "0.3*sin(2*PI*1100*t)|0.3*sin(2*PI*1300*t):c=FL+FR+FC+LFE+BL+BR:s=48000:d=2",
    48000, 6, "320k"};

std::string encoded(const EncodedStream &stream) {
  const std::string path = std::string(E2E_FIXTURE_DIR) + "/" + stream.name + ".aac";
  if (fs::exists(path)) return path;
  fs::create_directories(E2E_FIXTURE_DIR);
  // Tests run in parallel: encode under a private name and move into place.
  const std::string part = path + "." + std::to_string(getpid());
  RunResult r = run({FFMPEG_EXE, "-v", "error", "-y", "-f", "lavfi", "-i", stream.source, "-c:a",
                     "aac", "-b:a", stream.bitrate, "-aac_pns", "0", "-f", "adts", part});
  if (r.exitCode != 0) return "";
  fs::rename(part, path);
  return path;
}

void PrintTo(const EncodedStream *stream, std::ostream *os) {
  *os << stream->name;
}

std::string test_name(const std::string &text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<int16_t> ffmpeg_decode(const std::string &path) {
  RunResult r = run({FFMPEG_EXE, "-v", "error", "-i", path, "-f", "s16le", "-"});
  return as_s16(r.out);
}

std::vector<int16_t> as_s16(const Bytes &bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return samples;
}

std::vector<int32_t> as_samples(const Bytes &bytes, uint32_t bytesPerSample) {
  std::vector<int32_t> samples(bytes.size() / bytesPerSample);
  const uint32_t unused = 32 - 8 * bytesPerSample;
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < bytesPerSample; ++b)
      value |= uint32_t(bytes[i * bytesPerSample + b]) << (8 * b);
    samples[i] = int32_t(value << unused) >> unused;
  }
  return samples;
}

namespace {

// Decoders differ in start-up delay by whole frames; the search covers two frames each way.
const long kMaxLag = 2 * 1024 + 64;
const size_t kLagWindow = 8192;

double mean_square_at(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                      uint32_t channels, long lag, size_t start, size_t count) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = start; i < start + count; ++i) {
    long j = long(i) + lag;
    if (j < 0 || size_t(j) * channels >= ref.size() || i * channels >= ours.size()) continue;
    double d = double(ours[i * channels]) - ref[size_t(j) * channels];
    sum += d * d;
    ++n;
  }
  return n ? sum / n : 1e300;
}

long best_lag(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
              uint32_t channels) {
  const size_t frames = ours.size() / channels;
  const size_t start = frames > kLagWindow + size_t(kMaxLag) ? size_t(kMaxLag) : 0;
  const size_t count = std::min(kLagWindow, frames - start);
  long best = 0;
  double bestScore = mean_square_at(ours, ref, channels, 0, start, count);
  for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    double score = mean_square_at(ours, ref, channels, lag, start, count);
    if (score < bestScore || (score == bestScore && std::labs(lag) < std::labs(best))) {
      best = lag;
      bestScore = score;
    }
  }
  return best;
}

} // namespace

Comparison compare_pcm(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                       uint32_t channels) {
  Comparison c;
  if (ours.empty() || ref.empty()) return c;
  c.lag = best_lag(ours, ref, channels);
  double signal = 0, noise = 0;
  const size_t frames = ours.size() / channels;
  for (size_t i = 0; i < frames; ++i) {
    long j = long(i) + c.lag;
    if (j < 0 || size_t(j) * channels >= ref.size()) continue;
    ++c.overlapFrames;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      int a = ours[i * channels + ch], b = ref[size_t(j) * channels + ch];
      c.maxDiff = std::max(c.maxDiff, std::abs(a - b));
      signal += double(b) * b;
      noise += double(a - b) * (a - b);
    }
  }
  c.snrDb = noise == 0 ? 999 : 10 * std::log10(std::max(signal, 1.0) / noise);
  return c;
}

std::vector<Bytes> adts_frames(const Bytes &stream) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  while (pos + 7 <= stream.size() && stream[pos] == 0xFF && (stream[pos + 1] & 0xF6) == 0xF0) {
    size_t length =
        size_t(stream[pos + 3] & 3) << 11 | size_t(stream[pos + 4]) << 3 | stream[pos + 5] >> 5;
    if (length < 7 || pos + length > stream.size()) break;
    frames.emplace_back(stream.begin() + long(pos), stream.begin() + long(pos + length));
    pos += length;
  }
  return frames;
}

Bytes adts_payload(const Bytes &frame) {
  const size_t header = (frame[1] & 1) ? 7 : 9; // protection_absent, or a CRC follows
  return Bytes(frame.begin() + long(header), frame.end());
}

} // namespace e2e
