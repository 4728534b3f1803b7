/*
 * Runs programs under a time limit, makes test streams with FFmpeg, and reads, repacks and
 * compares what comes out. A stream description goes through encode_once() and cached_fixture() to
 * run(), and the encoded file stays on disk for later tests. adts_frames() cuts an ADTS stream
 * into frames, which other functions repack with a CRC, as ADIF or as LOAS. The helpers that read
 * a frame's header index its bytes unchecked, so they need frames of at least seven bytes, as
 * adts_frames() returns.
 */
#include "e2e_support.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

std::string read_text(const std::string &path) {
  Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Waits for the process, killing it once the time bound has passed.
int wait_bounded(pid_t pid, int timeoutSeconds, bool &timedOut) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls until it ends or
  // the deadline passes.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      kill(pid, SIGKILL);
      // Blocks until the killed child is reaped, so that no zombie stays and the caller gets its
      // final status.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

} // namespace

RunResult run(const std::vector<std::string> &argv, int timeoutSeconds) {
  // /dev/null gives end of file at once, so a program that reads standard input does not wait for
  // a terminal.
  return run_with_input(argv, "/dev/null", timeoutSeconds);
}

RunResult run_with_input(const std::vector<std::string> &argv, const std::string &input,
                         int timeoutSeconds) {
  // Output goes to files rather than pipes, so a child that writes a lot cannot block on a full
  // pipe while the parent waits. The directory goes on return, after both files have been read.
  TempDir capture;
  const std::string outPath = capture.path("stdout"), errPath = capture.path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The pointers refer to argv's own strings, and posix_spawnp needs the closing null pointer.
  // argv must not be empty, as its first string names the program.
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
  const int status = wait_bounded(pid, timeoutSeconds, result.timedOut);
  // A child killed by a signal has no exit code, so exitCode then keeps its starting value.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_file(outPath);
  result.err = read_text(errPath);
  return result;
}

RunResult run_aacdec(const std::vector<std::string> &args, int timeoutSeconds) {
  std::vector<std::string> argv = {AACDEC_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, timeoutSeconds);
}

bool has_sanitizer_report(const std::string &err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable copy that ends in a
  // null byte.
  std::string pattern = (fs::temp_directory_path() / "aacd-e2e-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // An empty dir_ marks failure and tells the destructor to remove nothing.
  dir_ = mkdtemp(name.data()) ? name.data() : "";
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

Bytes read_file(const std::string &path) {
  // A file that cannot be opened reads as empty.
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
// The fourth tone is 70 Hz because the fourth channel of this layout is the LFE.
const EncodedStream kSurround48 = {
    "surround48",
    "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*70*t)|"
    "0.3*sin(2*PI*1100*t)|0.3*sin(2*PI*1300*t):c=FL+FR+FC+LFE+BL+BR:s=48000:d=2",
    48000, 6, "320k"};

// Returns the fixture's path, or an empty string when make() fails. The name is the whole cache
// key: a changed recipe under an old name still returns the old file.
std::string cached_fixture(const std::string &name,
                           const std::function<bool(const std::string &part)> &make) {
  const std::string path = std::string(E2E_FIXTURE_DIR) + "/" + name;
  if (fs::exists(path)) return path;
  fs::create_directories(E2E_FIXTURE_DIR);
  // Tests run in parallel: one makes the fixture while the others wait for it (the lock goes
  // with the descriptor), under a private name moved into place.
  const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  // Looks again, since another process may have made the fixture while this one waited for the
  // lock.
  if (!fs::exists(path)) {
    const std::string part = path + "." + std::to_string(getpid());
    std::error_code ignored;
    // A rename within one directory is atomic, so the check made before the lock finds a whole
    // file or none.
    if (make(part))
      fs::rename(part, path);
    else
      fs::remove_all(part, ignored);
  }
  if (lock >= 0) close(lock);
  return fs::exists(path) ? path : "";
}

namespace {

// FFmpeg's channel layouts for the AAC channel configurations 1 to 6.
const char *const kLayouts[] = {"mono",        "stereo",         "FL+FR+FC",
                                "FL+FR+FC+BC", "FL+FR+FC+BL+BR", "FL+FR+FC+LFE+BL+BR"};
// Below 4 kHz, the Nyquist frequency of the lowest rate; 70 Hz suits an LFE channel.
const int kTones[] = {300, 500, 700, 70, 1100, 1300};

} // namespace

// Rate and channel count both change in each pair, once from mono up to six channels and once from
// stereo down to mono.
std::vector<StreamPair> format_change_pairs() {
  return {{tone_stream(16000, 1, "32k", 1), tone_stream(44100, 6, "320k", 1)},
          {tone_stream(48000, 2, "128k", 1), tone_stream(22050, 1, "64k", 1)}};
}

std::string test_name(const StreamPair &pair) {
  return test_name(pair.first.name) + "_then_" + test_name(pair.second.name);
}

// channels must be 1 to 6, the range of kLayouts. The arguments 48000, 2, "128k" and 1 give the
// name tone_2ch_48000_128k_1.
EncodedStream tone_stream(uint32_t rate, uint32_t channels, const std::string &bitrate,
                          double seconds) {
  std::string expr;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    // Below six channels the 70 Hz tone is skipped: channel 3 takes kTones[4], 1100 Hz, and
    // channel 4 takes kTones[5], 1300 Hz.
    const int tone = channels == 6 || ch < 3 ? kTones[ch] : kTones[ch + 1];
    expr += (ch ? "|" : "") + std::string("0.3*sin(2*PI*") + std::to_string(tone) + "*t)";
  }
  char duration[32];
  std::snprintf(duration, sizeof duration, "%g", seconds);
  const std::string name = "tone_" + std::to_string(channels) + "ch_" + std::to_string(rate) + "_" +
                           bitrate + "_" + test_name(duration);
  const std::string source = "aevalsrc=" + expr + ":c=" + kLayouts[channels - 1] +
                             ":s=" + std::to_string(rate) + ":d=" + duration;
  return {name, source, rate, channels, bitrate};
}

namespace {

// Encodes `stream` with FFmpeg into the cache as `name` (muxer chosen by `outputArgs`).
std::string encode_once(const EncodedStream &stream, const std::string &name,
                        const std::vector<std::string> &outputArgs) {
  // The temporary name ends in the process number instead of the format's extension, so outputArgs
  // has to name the muxer with -f.
  return cached_fixture(name, [&](const std::string &part) {
    std::vector<std::string> args = {FFMPEG_EXE, "-v",    "error", "-y",
                                     "-f",       "lavfi", "-i",    stream.source,
                                     "-c:a",     "aac",   "-b:a",  stream.bitrate};
    // A stream with options of its own has to switch noise substitution off itself if it needs
    // that.
    if (stream.options.empty()) args.insert(args.end(), {"-aac_pns", "0"});
    args.insert(args.end(), stream.options.begin(), stream.options.end());
    args.insert(args.end(), outputArgs.begin(), outputArgs.end());
    args.push_back(part);
    return run(args).exitCode == 0;
  });
}

} // namespace

std::string encoded(const EncodedStream &stream) {
  return encode_once(stream, stream.name + ".aac", {"-f", "adts"});
}

std::string encoded_in(const EncodedStream &stream, const std::string &muxer,
                       const std::string &extension, const std::vector<std::string> &options) {
  std::string name = stream.name + "_" + muxer;
  // Options become part of the file name, so that different sets do not share a fixture:
  // "-movflags" and "+faststart" add _movflags_faststart.
  for (const std::string &option : options) name += test_name(option);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-f", muxer});
  return encode_once(stream, name + "." + extension, args);
}

void PrintTo(const EncodedStream &stream, std::ostream *os) {
  *os << stream.name;
}

void PrintTo(const EncodedStream *stream, std::ostream *os) {
  *os << stream->name;
}

// Leaves letters, digits and underscores, which GoogleTest accepts in test names. Different texts
// can collide: a-b and a+b both become a_b.
std::string test_name(const std::string &text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<int16_t> ffmpeg_decode(const std::string &path) {
  RunResult r = run({FFMPEG_EXE, "-v", "error", "-i", path, "-f", "s16le", "-"});
  return as_s16(r.out);
}

// Joins two little-endian bytes per sample and drops a lone byte at the end. FF FF gives 65535,
// which becomes -1.
std::vector<int16_t> as_s16(const Bytes &bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return samples;
}

// bytesPerSample must be 1 to 4; bytes left over after the last whole sample are dropped.
std::vector<int32_t> as_samples(const Bytes &bytes, uint32_t bytesPerSample) {
  std::vector<int32_t> samples(bytes.size() / bytesPerSample);
  const uint32_t unused = 32 - 8 * bytesPerSample;
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < bytesPerSample; ++b)
      value |= uint32_t(bytes[i * bytesPerSample + b]) << (8 * b);
    // Moves the sample's sign bit up to bit 31, then shifts back with the sign. With three bytes
    // unused is 8, and FF FF FF goes through FFFFFF00 to -1.
    samples[i] = int32_t(value << unused) >> unused;
  }
  return samples;
}

// Compares the frames that both sides have. A difference in length shows in the two frame counts
// alone, which the caller has to check.
ExactComparison compare_exact(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                              uint32_t channels) {
  ExactComparison c;
  c.oursFrames = ours.size() / channels;
  c.refFrames = ref.size() / channels;
  const size_t frames = std::min(c.oursFrames, c.refFrames);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const int a = ours[i * channels + ch], b = ref[i * channels + ch];
      const int diff = std::abs(a - b);
      signal += double(b) * b;
      noise += double(diff) * diff;
      if (diff > c.maxDiff) {
        c.maxDiff = diff;
        c.worstFrame = i;
      }
    }
  }
  // 999 means no difference, which is also the result when there is nothing to compare. A silent
  // reference counts as 1, which keeps the logarithm finite. A signal of 1000000 and noise of 100
  // give 40 dB.
  c.snrDb = noise == 0 ? 999 : 10 * std::log10(std::max(signal, 1.0) / noise);
  return c;
}

std::vector<Bytes> adts_frames(const Bytes &stream) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  // The mask checks the rest of the sync word and the two layer bits, and lets the MPEG version
  // and protection_absent vary. The first bytes that do not match end the walk.
  while (pos + 7 <= stream.size() && stream[pos] == 0xFF && (stream[pos + 1] & 0xF6) == 0xF0) {
    // The length has 13 bits over three bytes and counts the header: 00 2E 7F gives 368 + 3 = 371.
    size_t length =
        size_t(stream[pos + 3] & 3) << 11 | size_t(stream[pos + 4]) << 3 | stream[pos + 5] >> 5;
    // A length of 0 would keep the loop in place, and a frame cut off by the end of the stream is
    // left out.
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

// n is at most 4, and the caller makes sure that the bytes are there.
static uint32_t read_le(const Bytes &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
  return v;
}

// Walks the chunks in whatever order they come and needs both a format and a data chunk. On false,
// info may already be partly filled.
bool parse_wav(const Bytes &file, WavInfo &info) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(&file[8], "WAVE", 4))
    return false;
  bool haveFormat = false, haveData = false;
  info.riffSize = read_le(file, 4, 4);
  for (size_t pos = 12; pos + 8 <= file.size();) {
    // A size of FFFFFFFF means that the writer did not know the length, so the data runs to the
    // end of the file. dataSize still gets the field as written.
    const bool unknownData =
        !std::memcmp(&file[pos], "data", 4) && read_le(file, pos + 4, 4) == 0xFFFFFFFF;
    const size_t body = pos + 8;
    const uint32_t size = unknownData ? uint32_t(file.size() - body) : read_le(file, pos + 4, 4);
    if (!std::memcmp(&file[pos], "data", 4)) info.dataSize = read_le(file, pos + 4, 4);
    if (body + size > file.size()) return false;
    if (!std::memcmp(&file[pos], "fmt ", 4) && size >= 16) {
      info.tag = uint16_t(read_le(file, body, 2));
      info.channels = uint16_t(read_le(file, body + 2, 2));
      info.rate = read_le(file, body + 4, 4);
      info.bits = uint16_t(read_le(file, body + 14, 2));
      // In the extensible format the mask follows the 16 basic bytes, the extension size and the
      // valid bits, two bytes each, hence offset 20.
      if (info.tag == 0xFFFE && size >= 24) info.mask = read_le(file, body + 20, 4);
      haveFormat = true;
    } else if (!std::memcmp(&file[pos], "data", 4)) {
      info.data.assign(file.begin() + long(body), file.begin() + long(body + size));
      haveData = true;
    }
    // RIFF pads a chunk of odd size to an even one, so a size of 5 moves on by 6.
    pos = body + size + (size & 1);
  }
  return haveFormat && haveData;
}

// The index is the four bits below the two profile bits: 0x50 gives 4, which is 44100 Hz.
uint32_t adts_sampling_index(const Bytes &frame) {
  return frame[2] >> 2 & 0xF;
}

// The top bit of the three is the last bit of one byte, and the other two begin the next.
uint32_t adts_channel_config(const Bytes &frame) {
  return uint32_t(frame[2] & 1) << 2 | frame[3] >> 6;
}

std::string codec_data_hex(const Bytes &frame) {
  // ADTS stores the object type less one. LC at index 4 with two channels gives 1000 + 200 + 10 in
  // hexadecimal, so the text is 1210.
  const uint32_t objectType = uint32_t(frame[2] >> 6) + 1;
  const uint32_t asc =
      objectType << 11 | adts_sampling_index(frame) << 7 | adts_channel_config(frame) << 3;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%04X", asc);
  return hex;
}

Bytes concat(const std::vector<Bytes> &parts) {
  Bytes all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes id3_tag(uint32_t totalBytes) {
  // The size field leaves out the tag's 10-byte header, so totalBytes must be at least 10. It has
  // seven bits per byte: 1034 bytes in total give 1024, written 0, 0, 8, 0.
  const uint32_t body = totalBytes - 10;
  Bytes tag = {'I', 'D', '3', 4, 0, 0};
  for (int shift : {21, 14, 7, 0}) tag.push_back(uint8_t(body >> shift & 0x7F));
  tag.resize(totalBytes, 0x55);
  return tag;
}

// Takes the bits from the top down with polynomial 0x8005 and a start value of 0xFFFF, which is
// also the result for no bytes.
uint16_t adts_crc(const uint8_t *bytes, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint16_t(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
  }
  return crc;
}

Bytes with_crc(const Bytes &adtsStream) {
  Bytes out;
  for (const Bytes &frame : adts_frames(adtsStream)) {
    Bytes header(frame.begin(), frame.begin() + 7);
    // The two CRC bytes count towards the frame length. Input frames must have the seven-byte
    // header without a CRC.
    const uint32_t length = uint32_t(frame.size()) + 2;
    header[1] &= 0xFE; // protection_absent 0
    header[3] = uint8_t((header[3] & 0xFC) | length >> 11);
    header[4] = uint8_t(length >> 3);
    header[5] = uint8_t((length & 7) << 5 | (header[5] & 0x1F));
    // Runs over the patched header, so the protection bit and the new length have to be set before
    // it.
    const uint16_t crc = adts_crc(header.data(), header.size());
    out.insert(out.end(), header.begin(), header.end());
    out.push_back(uint8_t(crc >> 8));
    out.push_back(uint8_t(crc));
    out.insert(out.end(), frame.begin() + 7, frame.end());
  }
  return out;
}

namespace {

// The channel elements of the channel configurations 1 to 6 (ISO/IEC 14496-3 Table 1.19),
// with the instance tags FFmpeg's encoder gives them.
struct Element {
  bool cpe;
  uint32_t tag;
};
struct ProgramElements {
  std::vector<Element> front, back;
  bool lfe;
};

ProgramElements program_elements(uint32_t channelConfig) {
  switch (channelConfig) {
  case 1:
    return {{{false, 0}}, {}, false};
  case 2:
    return {{{true, 0}}, {}, false};
  case 3:
    return {{{false, 0}, {true, 0}}, {}, false};
  case 4:
    // Tags count separately for single elements and pairs, so the back single element is 1 after
    // the front one's 0.
    return {{{false, 0}, {true, 0}}, {{false, 1}}, false};
  case 5:
    return {{{false, 0}, {true, 0}}, {{true, 1}}, false};
  default:
    return {{{false, 0}, {true, 0}}, {{true, 1}}, true};
  }
}

void put_elements(BitWriter &w, const std::vector<Element> &elements) {
  for (const Element &e : elements) {
    w.put(e.cpe, 1);
    w.put(e.tag, 4);
  }
}

// ISO/IEC 14496-3 adif_header with one program_config_element.
Bytes adif_header(uint32_t samplingIndex, uint32_t channelConfig) {
  const ProgramElements p = program_elements(channelConfig);
  BitWriter w;
  for (char c : std::string("ADIF")) w.put(uint32_t(c), 8);
  w.put(0, 3);       // copyright_id_present, original_copy, home
  w.put(0, 1);       // bitstream_type: constant rate
  w.put(128000, 23); // bitrate
  w.put(0, 4);       // num_program_config_elements - 1
  w.put(0, 20);      // adif_buffer_fullness
  w.put(0, 4);       // element_instance_tag
  w.put(1, 2);       // object_type: LC
  w.put(samplingIndex, 4);
  // The counts go out before the lists of elements, and a reader relies on them to know where each
  // list ends.
  w.put(uint32_t(p.front.size()), 4);
  w.put(0, 4); // side elements
  w.put(uint32_t(p.back.size()), 4);
  w.put(p.lfe, 2);
  w.put(0, 3 + 4); // assoc data, valid cc elements
  w.put(0, 3);     // no mixdowns
  put_elements(w, p.front);
  put_elements(w, p.back);
  // An LFE entry has a tag but no pair flag, unlike the entries from put_elements().
  if (p.lfe) w.put(0, 4); // lfe_element_tag_select
  // For stereo 122 bits come before this point, six short of a whole byte.
  w.align();
  w.put(0, 8); // comment_field_bytes
  return w.bytes();
}

} // namespace

// Writes the lowest `bits` bits, highest first, and ignores those above. A byte is added when its
// first bit arrives: put(5, 3) on an empty writer leaves A0.
void BitWriter::put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t((value >> i & 1) << (7 - used_ % 8));
    ++used_;
  }
}

namespace {

void put_latm_value(BitWriter &w, uint32_t value) {
  w.put(3, 2); // four bytes
  w.put(value, 32);
}

void put_bytes(BitWriter &w, const Bytes &bytes, size_t length) {
  // A unit shorter than length is filled up with zero bytes, which fixed-length frames need.
  for (size_t i = 0; i < length; ++i) w.put(i < bytes.size() ? bytes[i] : 0, 8);
}

// subFrames, programs and layers are written less one, so they must be at least 1. The first
// program alone can have several layers.
void put_stream_mux_config(BitWriter &w, const LoasLayout &l, const Bytes &asc, uint32_t ascBits,
                           size_t fixedBytes) {
  w.put(l.version, 1);
  if (l.version == 1) {
    w.put(0, 1);             // audioMuxVersionA
    put_latm_value(w, 0xFF); // taraBufferFullness
  }
  w.put(1, 1); // allStreamsSameTimeFraming
  w.put(l.subFrames - 1, 6);
  w.put(l.programs - 1, 4);
  for (uint32_t program = 0; program < l.programs; ++program) {
    w.put(program == 0 ? l.layers - 1 : 0, 3);
    const uint32_t layers = program == 0 ? l.layers : 1;
    for (uint32_t layer = 0; layer < layers; ++layer) {
      if (program != 0 || layer != 0) w.put(1, 1); // useSameConfig
      if (program == 0 && layer == 0) {
        // Version 1 sends the config's length ahead of it, fill bits included, so a reader can
        // skip the fill. Version 0 has no such length.
        if (l.version == 1) put_latm_value(w, ascBits + l.ascFillBits);
        for (uint32_t bit = 0; bit < ascBits; ++bit) w.put(asc[bit / 8] >> (7 - bit % 8) & 1, 1);
        w.put(0, int(l.ascFillBits));
      }
      // The fixed length is stored less 20 in nine bits, so fixedBytes must be 20 to 531: 400 is
      // written as 380.
      w.put(l.fixedLength ? 1 : 0, 3);
      if (l.fixedLength)
        w.put(uint32_t(fixedBytes - 20), 9);
      else
        w.put(0xFF, 8); // latmBufferFullness
    }
  }
  w.put(l.otherDataBits != 0, 1);
  if (l.otherDataBits != 0) {
    if (l.version == 1) {
      put_latm_value(w, l.otherDataBits);
    } else {
      // Each byte follows a flag that says whether another comes: 300 bits go out as 1, 01, 0, 2C.
      // Two bytes hold at most 65535.
      w.put(1, 1); // escaped: two bytes
      w.put(l.otherDataBits >> 8, 8);
      w.put(0, 1);
      w.put(l.otherDataBits & 0xFF, 8);
    }
  }
  w.put(l.crc, 1);
  if (l.crc) w.put(0x5A, 8);
}

} // namespace

Bytes loas_stream(const std::vector<Bytes> &units, const Bytes &asc, uint32_t ascBits,
                  const LoasLayout &l) {
  size_t fixedBytes = 0;
  // With a fixed length the longest unit sets the size for the whole stream.
  for (const Bytes &unit : units) fixedBytes = std::max(fixedBytes, unit.size());
  Bytes out;
  for (size_t first = 0, element = 0; first < units.size(); first += l.subFrames, ++element) {
    BitWriter w;
    // The first element has the config, then one in configEvery, which must not be 0.
    const bool config = element % l.configEvery == 0;
    w.put(config ? 0 : 1, 1); // useSameStreamMux
    if (config) put_stream_mux_config(w, l, asc, ascBits, fixedBytes);
    for (size_t i = first; i < first + l.subFrames; ++i) {
      // A last group that is short repeats the final unit: five units in pairs send the fifth one
      // twice.
      const Bytes &unit = units[std::min(i, units.size() - 1)];
      if (!l.fixedLength) {
        size_t left = unit.size();
        // The length is a run of 255s and a last byte below 255: 600 is 255, 255, 90, and 510 is
        // 255, 255, 0.
        for (; left >= 255; left -= 255) w.put(255, 8);
        w.put(uint32_t(left), 8);
      }
      put_bytes(w, unit, l.fixedLength ? fixedBytes : unit.size());
    }
    // These bits go into elements without a config too, since the last config sent still announces
    // them.
    for (uint32_t bit = 0; bit < l.otherDataBits; ++bit) w.put(bit & 1, 1);
    w.align();
    const size_t length = w.bytes().size();
    // An 11-bit sync word and a 13-bit length share three bytes, so an element can hold 8191
    // bytes. A length of 600 gives 56 E2 58.
    out.push_back(0x56);
    out.push_back(uint8_t(0xE0 | length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  }
  return out;
}

AccessUnits access_units_of(const std::string &adtsPath) {
  AccessUnits u;
  const std::vector<Bytes> frames = adts_frames(read_file(adtsPath));
  for (const Bytes &frame : frames) u.units.push_back(adts_payload(frame));
  if (!frames.empty()) {
    // The first frame's config stands for the whole stream; the text 1210 becomes the bytes 12 and
    // 10. Without frames, asc is left as it was.
    const std::string hex = codec_data_hex(frames[0]);
    u.asc = {uint8_t(std::stoul(hex.substr(0, 2), nullptr, 16)),
             uint8_t(std::stoul(hex.substr(2, 2), nullptr, 16))};
  }
  return u;
}

void PrintTo(const LoasLayout &layout, std::ostream *os) {
  *os << layout.name;
}

Bytes adif_header_for(const Bytes &adtsFrame) {
  return adif_header(adts_sampling_index(adtsFrame), adts_channel_config(adtsFrame));
}

// ADIF has one header at the start, so the frames lose their own, and the first frame's rate and
// channels must hold for the rest.
Bytes as_adif(const Bytes &adtsStream) {
  const std::vector<Bytes> frames = adts_frames(adtsStream);
  if (frames.empty()) return {};
  Bytes adif = adif_header_for(frames[0]);
  for (const Bytes &frame : frames) {
    const Bytes payload = adts_payload(frame);
    adif.insert(adif.end(), payload.begin(), payload.end());
  }
  return adif;
}

} // namespace e2e
