// Helpers of the end-to-end tests: running aacdec and FFmpeg, test streams, PCM comparison.
#ifndef E2E_SUPPORT_H
#define E2E_SUPPORT_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Bytes = std::vector<uint8_t>;

struct RunResult {
  int exitCode = -1;     // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if any
  bool timedOut = false; // killed after the time bound
  Bytes out;
  std::string err;
};

// No decode of a test stream takes this long, even under the sanitizers: a stall.
const int kRunTimeoutSeconds = 120;

// Runs a program with arguments, capturing standard output and standard error; a program
// still running after `timeoutSeconds` is killed.
RunResult run(const std::vector<std::string> &argv, int timeoutSeconds = kRunTimeoutSeconds);
// The same with standard input read from the file `input`.
RunResult run_with_input(const std::vector<std::string> &argv, const std::string &input,
                         int timeoutSeconds = kRunTimeoutSeconds);
RunResult run_aacdec(const std::vector<std::string> &args, int timeoutSeconds = kRunTimeoutSeconds);

// A sanitizer's report on standard error (the sanitizer build runs aacdec under them).
bool has_sanitizer_report(const std::string &err);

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

// A file or directory `name` in the build tree's cache of test streams: made by `make`, which
// writes it at the private path `part` and returns true, unless an earlier test made it. Empty
// when it could not be made.
std::string cached_fixture(const std::string &name,
                           const std::function<bool(const std::string &part)> &make);

// A stream encoded with FFmpeg's AAC encoder from a lavfi source, cached in the build tree.
struct EncodedStream {
  std::string name;
  std::string source; // lavfi source
  uint32_t rate;
  uint32_t channels;
  std::string bitrate;
  // Encoder options; without any, noise substitution is switched off.
  std::vector<std::string> options = {};
};
extern const EncodedStream kMono44, kStereo48, kStereo22, kThree48, kFour48, kFive48, kSurround48;
// A pure tone on every channel, each at its own frequency, in FFmpeg's layout for the count.
EncodedStream tone_stream(uint32_t rate, uint32_t channels, const std::string &bitrate,
                          double seconds);
std::string encoded(const EncodedStream &stream);
// The stream encoded by FFmpeg straight into a container (muxer "ipod", "mp4", "mov",
// "mpegts", "matroska"), with further output options; cached like encoded().
std::string encoded_in(const EncodedStream &stream, const std::string &muxer,
                       const std::string &extension, const std::vector<std::string> &options = {});
void PrintTo(const EncodedStream &stream, std::ostream *os);
void PrintTo(const EncodedStream *stream, std::ostream *os);

// Two ADTS streams one after the other, the second's header naming another rate and channel
// configuration: mono 16 kHz then 5.1 44.1 kHz (more channels), stereo 48 kHz then mono
// 22.05 kHz (fewer).
using StreamPair = std::pair<EncodedStream, EncodedStream>;
std::vector<StreamPair> format_change_pairs();
std::string test_name(const StreamPair &pair);

// A test name made of the letters and digits of `text`.
std::string test_name(const std::string &text);

// FFmpeg's decode of a file as interleaved 16-bit PCM, channels in its native (WAV) order.
// No -ac: asking for a channel count remixes 3.0 into FFmpeg's default 2.1 layout.
std::vector<int16_t> ffmpeg_decode(const std::string &path);

std::vector<int16_t> as_s16(const Bytes &bytes);
std::vector<int32_t> as_samples(const Bytes &bytes, uint32_t bytesPerSample);

// Ours against a reference sample for sample.
struct ExactComparison {
  size_t oursFrames = 0, refFrames = 0;
  int maxDiff = 0;
  size_t worstFrame = 0; // where maxDiff was first reached
  double snrDb = 0;      // 999 when identical
};
ExactComparison compare_exact(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                              uint32_t channels);

struct WavInfo {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  uint32_t mask = 0;                   // WAVE_FORMAT_EXTENSIBLE only
  uint32_t riffSize = 0, dataSize = 0; // as the header gives them
  Bytes data;
};

// Walks the RIFF chunks of a WAV file; false when it is not one. A data chunk of size
// 0xFFFFFFFF (unknown, written to a pipe) runs to the end of the file.
bool parse_wav(const Bytes &file, WavInfo &info);

Bytes concat(const std::vector<Bytes> &parts);

// Writes fields most significant bit first.
class BitWriter {
public:
  void put(uint32_t value, int bits);
  void align() {
    used_ = (used_ + 7) / 8 * 8;
  }
  const Bytes &bytes() const {
    return bytes_;
  }
  size_t bits() const {
    return used_;
  }

private:
  Bytes bytes_;
  size_t used_ = 0;
};
// An ID3v2.4 tag of `totalBytes` bytes with a filler body.
Bytes id3_tag(uint32_t totalBytes);

// ADTS frames of a stream, split at their headers, and the raw data of one frame.
std::vector<Bytes> adts_frames(const Bytes &stream);
Bytes adts_payload(const Bytes &frame);
uint32_t adts_sampling_index(const Bytes &frame);
uint32_t adts_channel_config(const Bytes &frame);
// The AudioSpecificConfig an ADTS header describes, as hex digits for --codec-data.
std::string codec_data_hex(const Bytes &frame);

// The access units of an ADTS stream and its AudioSpecificConfig (16 bits, LC).
struct AccessUnits {
  std::vector<Bytes> units;
  Bytes asc;
};
AccessUnits access_units_of(const std::string &adtsPath);

// How the frames of a LOAS stream written by the tests are laid out.
struct LoasLayout {
  const char *name;
  uint32_t version = 0;     // audioMuxVersion
  uint32_t subFrames = 1;   // access units per AudioMuxElement
  bool fixedLength = false; // frameLengthType 1, the units padded with zeros to one length
  uint32_t otherDataBits = 0;
  bool crc = false;
  uint32_t configEvery = 1; // a StreamMuxConfig in every n-th element
  uint32_t programs = 1, layers = 1;
  uint32_t ascFillBits = 0; // audioMuxVersion 1: bits after the AudioSpecificConfig
};

// Access units as LOAS frames under an AudioSpecificConfig of `ascBits` bits.
Bytes loas_stream(const std::vector<Bytes> &units, const Bytes &asc, uint32_t ascBits,
                  const LoasLayout &layout);
void PrintTo(const LoasLayout &layout, std::ostream *os);

// CRC-16 of ISO/IEC 13818-7 adts_error_check (polynomial 0x8005, initial value 0xFFFF).
uint16_t adts_crc(const uint8_t *bytes, size_t size);
// The stream with every frame rewritten as protection_absent 0 and the header's CRC.
Bytes with_crc(const Bytes &adtsStream);
// An ADIF header with one program config element for the ADTS frame's sampling rate and
// channel configuration (1 to 6).
Bytes adif_header_for(const Bytes &adtsFrame);
// The stream's raw data blocks behind an ADIF header with one program config element for the
// stream's channel configuration (1 to 6).
Bytes as_adif(const Bytes &adtsStream);

} // namespace e2e

#endif
