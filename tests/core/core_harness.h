// Drives the core the way the library does: memory query, zero-filled
// blocks, header records filled before every frame.
#ifndef AACD_TESTS_CORE_HARNESS_H
#define AACD_TESTS_CORE_HARNESS_H

#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aacd_codes.h"
#include "aacd_core.h"

namespace core_test {

using Bytes = std::vector<uint8_t>;

/* One ADTS frame of a file: header fields and where its payload starts. */
struct AdtsFrame {
  size_t payloadOffset;
  int32_t payloadBytes;
  int32_t samplingIndex;
  int32_t channelConfig;
  int32_t protectionAbsent;
};

Bytes read_file(const std::string &path);
/* Frames found by walking the headers from the start; stops at the first
   byte that is not a header or at a frame cut short. */
std::vector<AdtsFrame> adts_frames(const Bytes &file);
/* An ADTS file holding the given raw frames (for decoding by FFmpeg). */
Bytes wrap_in_adts(const std::vector<Bytes> &frames, int samplingIndex, int channelConfig);

struct Decoded {
  std::vector<int32_t> words; /* all frames' words, interleaved */
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  std::vector<int> results;
  std::vector<uint32_t> bitsUsed;
  std::vector<uint32_t> frameSamples;
};

class CoreInstance {
public:
  /* blockSize 0: the size the core asks for. Blocks start `misalign` bytes
     after a 16-byte boundary. */
  int start(uint8_t pcmBits = 16, uint32_t blockSize = 0, uint32_t misalign = 0);
  /* As the library starts the core for an ADTS stream whose first header it has read: the
     memory asked for that stream's rate and channels. */
  int start_for(const Bytes &adtsFile, uint8_t pcmBits = 16);
  /* The same for the stream that `header`, filled in by the caller, describes. */
  int start_for_header(uint8_t pcmBits = 16);
  int reset();
  /* One ADTS frame: header parsed as the library does, payload handed over
     with every byte after it up to `staged`. */
  int decode_adts(const Bytes &file, const AdtsFrame &frame, Decoded *out, size_t staged = 18432);
  /* One raw frame after the raw set-up. */
  int decode_raw(const uint8_t *data, uint32_t length, int32_t samplingIndex, int32_t channelConfig,
                 Decoded *out);
  Decoded decode_adts_file(const Bytes &file, size_t maxFrames = SIZE_MAX);

  CoreConfig config{};
  FrameInfo info{};
  HeaderInfo header{};
  std::vector<int32_t> output = std::vector<int32_t>(AACD_OUTPUT_BUFFER_SIZE / 4);
  uint32_t block_size() const {
    return config.memRequests[0].size;
  }

private:
  int decode(const uint8_t *data, uint32_t length, Decoded *out);
  bool headerKnown_ = false;
  struct Free {
    void operator()(void *p) const {
      std::free(p);
    }
  };
  std::vector<std::unique_ptr<uint8_t, Free>> blocks_;
};

/* FFmpeg's 16-bit decode of a file, channels in FFmpeg's order, every
   decoded sample included: FFmpeg drops the first 1024 samples of streams
   whose fill element names libfaac as the encoder, unless told not to
   (skip_manual). */
std::vector<int16_t> ffmpeg_decode(const std::string &path);

struct Comparison {
  size_t compared = 0;
  int maxAbsDiff = 0;
  double snrDb = 0;
};

/* Compares the core's words (as 16-bit samples) with FFmpeg's output,
   sample for sample from the first one. ffmpegOrder[c] is FFmpeg's index
   of the core's channel c. */
Comparison compare_with_ffmpeg(const Decoded &core, const std::vector<int16_t> &ffmpeg,
                               const std::vector<int> &ffmpegOrder);

std::string streams_dir();

} // namespace core_test

#endif
