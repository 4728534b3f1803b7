/*
 * Turns stream names into lists of input buffers and drives a decoder through them, recording each
 * call's result and output length and the joined PCM. A test takes a name from inputNames, loads
 * it with namedInput, creates a decoder, and passes both to configure and then to decode; creating
 * and deleting the instance is left to the caller. Synthetic streams are encoded on first use and
 * kept on disk for later runs, while the others are read from the shared streams directory.
 */
#include "stream_runs.h"

#include "aacd_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace stream_runs {
namespace {

// File streams are cut at this size without regard to frame boundaries, so a frame may span two
// buffers.
constexpr size_t kChunk = 4096;

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Length of a leading ID3v2 tag (header and syncsafe size), 0 when there is none.
size_t id3Length(const Bytes &b) {
  if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
  // Each size byte carries 7 bits: size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and the 10 header
  // bytes make 267.
  return 10 + ((size_t(b[6] & 0x7F) << 21) | (size_t(b[7] & 0x7F) << 14) |
               (size_t(b[8] & 0x7F) << 7) | size_t(b[9] & 0x7F));
}

// Streams FFmpeg encodes here, so that the tests have mono, stereo and 5.1 input without the
// shared streams too.
struct EncodedSource {
  const char *name;
  const char *layout;
  uint32_t rate;
  const char *signal; // one aevalsrc expression per channel
};

const EncodedSource kEncoded[] = {
    {"encoded_1ch_44100.adts", "mono", 44100, "0.3*sin(2*PI*440*t)"},
    {"encoded_2ch_8000.adts", "stereo", 8000, "0.3*sin(2*PI*300*t)|0.3*sin(2*PI*700*t)"},
    {"encoded_2ch_48000.adts", "stereo", 48000, "0.3*sin(2*PI*440*t)|0.2*sin(2*PI*3100*t)"},
    {"encoded_6ch_48000.adts", "5.1", 48000,
     "0.2*sin(2*PI*440*t)|0.2*sin(2*PI*550*t)|0.2*sin(2*PI*660*t)|0.2*sin(2*PI*80*t)|"
     "0.2*sin(2*PI*880*t)|0.2*sin(2*PI*990*t)"},
};

// Where the named stream is; an encoded one is made on first use (written aside and renamed,
// as tests running at once may make the same one).
std::string streamPath(const std::string &name) {
  for (const EncodedSource &e : kEncoded) {
    if (name != e.name) continue;
    const std::string path = std::string(AACD_ENCODED_DIR) + "/" + e.name;
    if (exists(path)) return path;
    // The process id keeps concurrent encoders apart. The partial file is in the same directory as
    // the final one, so the rename puts a complete file in place in one step.
    const std::string partial = path + "." + std::to_string(getpid());
    const std::string command =
        std::string("mkdir -p '") + AACD_ENCODED_DIR + "' && '" + AACD_FFMPEG +
        "' -nostdin -v error -y -f lavfi -i 'aevalsrc=" + e.signal + ":c=" + e.layout +
        ":s=" + std::to_string(e.rate) + ":d=2' -c:a aac -b:a 128k -f adts '" + partial + "'";
    if (std::system(command.c_str()) == 0) std::rename(partial.c_str(), path.c_str());
    // Returned even when encoding failed; reading the absent file then gives no bytes, and the
    // input has no buffers.
    return path;
  }
  return streamsDir() + "/" + name;
}

std::vector<std::string> streamFiles() {
  std::vector<std::string> names;
  DIR *dir = opendir(streamsDir().c_str());
  // Without the shared directory the list is empty and only the encoded streams remain.
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    const bool adts = name.rfind("adts_", 0) == 0 || name.rfind("derived_adts_", 0) == 0;
    const bool tagged = name.rfind("id3v2", 0) == 0;
    const bool adif = name.rfind("adif_", 0) == 0;
    if (adts || tagged || adif) names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

std::string streamsDir() {
  return AACD_STREAMS_DIR;
}

Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Input fileInput(const std::string &name, size_t limit) {
  Bytes bytes = readFile(streamPath(name));
  const size_t tag = id3Length(bytes);
  // The limit counts bytes after the tag: a 267-byte tag and a limit of 6000 keep 6267 bytes, cut
  // into buffers of 4096 and 2171. The min keeps the unsigned subtraction from wrapping when the
  // tag claims more than the file holds.
  if (bytes.size() - std::min(tag, bytes.size()) > limit) bytes.resize(tag + limit);
  Input input;
  input.name = name;
  for (size_t at = 0; at < bytes.size(); at += kChunk)
    input.buffers.emplace_back(bytes.begin() + at,
                               bytes.begin() + std::min(bytes.size(), at + kChunk));
  return input;
}

Input rawFramesInput(bool inBand) {
  const std::string dir = streamsDir() + "/raw_lc_44k1_mono_asc1208_frames";
  Input input;
  input.name = inBand ? "raw_frames_asc_in_band" : "raw_frames_asc_pointer";
  input.framed = true;
  input.streamFormat = STREAM_RAW;
  const Bytes asc = {0x12, 0x08};
  // One buffer per frame, numbered from 0; the first missing number ends the list.
  for (int i = 0; exists(dir + "/" + std::to_string(i) + ".aac"); i++)
    input.buffers.push_back(readFile(dir + "/" + std::to_string(i) + ".aac"));
  // In band, the configuration bytes go in front of the first frame and only their count is kept
  // for configure. Otherwise they travel separately in codecData.
  if (inBand && !input.buffers.empty()) {
    input.inBandBytes = static_cast<uint32_t>(asc.size());
    input.buffers[0].insert(input.buffers[0].begin(), asc.begin(), asc.end());
  } else {
    input.codecData = asc;
  }
  return input;
}

std::vector<std::string> inputNames() {
  std::vector<std::string> names;
  for (const EncodedSource &e : kEncoded) names.push_back(e.name);
  for (const std::string &name : streamFiles()) names.push_back(name);
  // Both raw variants need the same frame files, so they are listed together or not at all.
  if (!rawFramesInput(false).buffers.empty()) {
    names.push_back(rawFramesInput(false).name);
    names.push_back(rawFramesInput(true).name);
  }
  return names;
}

Input namedInput(const std::string &name, size_t limit) {
  // Raw inputs are returned whole; the limit applies only to file streams.
  for (bool inBand : {false, true})
    if (name == rawFramesInput(inBand).name) return rawFramesInput(inBand);
  return fileInput(name, limit);
}

void configure(AACDecInstance *dec, const Input &input) {
  uint32_t word = input.streamFormat;
  AACDecSetPara(dec, PARAM_STREAM_FORMAT, &word);
  word = input.framed ? 1 : 0;
  AACDecSetPara(dec, PARAM_FRAMED_INPUT, &word);
  struct {
    uint32_t size;
    const uint8_t *bytes;
  } codec = {static_cast<uint32_t>(input.codecData.size()), input.codecData.data()};
  // A size with a null pointer announces that the configuration leads the first input buffer. With
  // neither form present the size is 0 and the parameter is not set, as for file streams.
  if (input.inBandBytes != 0) codec = {input.inBandBytes, nullptr};
  if (codec.size != 0) AACDecSetPara(dec, PARAM_CODEC_DATA, &codec);
}

Decoded decode(AACDecInstance *dec, const Input &input, const MemoryOps *ops,
               const std::function<void(int)> &afterCall) {
  size_t bytes = 0;
  for (const Bytes &b : input.buffers) bytes += b.size();
  // Caps the calls of both loops together, so a decoder that stops making progress ends the run
  // with ended still false. For 6000 bytes the cap is 24064 calls.
  const size_t bound = 4 * bytes + 64;
  Decoded run;
  auto call = [&](const uint8_t *src, uint32_t len, uint32_t *consumed) {
    int32_t *out = nullptr;
    uint32_t outLen = 0;
    const int r = AACDecFrameDecode(dec, const_cast<uint8_t *>(src), len, consumed, &out, &outLen);
    // With out null on entry, a block found here came from the host's allocator, so ops must be
    // the table the decoder was created with. The PCM is copied before the release, which happens
    // even for an error result or a zero length.
    if (out != nullptr) {
      const uint8_t *pcm = reinterpret_cast<const uint8_t *>(out);
      run.pcm.insert(run.pcm.end(), pcm, pcm + outLen);
      ops->release(out);
    }
    run.results.push_back(r);
    run.outLens.push_back(outLen);
    if (afterCall) afterCall(r);
    return r;
  };
  for (const Bytes &buffer : input.buffers) {
    uint32_t consumed = 0;
    // The full buffer is passed each time and consumed carries the position between calls.
    while (consumed < buffer.size()) {
      if (run.results.size() >= bound) return run;
      call(buffer.data(), static_cast<uint32_t>(buffer.size()), &consumed);
    }
  }
  // Null input drains what the decoder still holds; other results, errors included, keep the loop
  // going until the end of the stream or the cap.
  while (run.results.size() < bound) {
    uint32_t consumed = 0;
    if (call(nullptr, 0, &consumed) == AACDEC_END_OF_STREAM) {
      run.ended = true;
      break;
    }
  }
  return run;
}

} // namespace stream_runs
