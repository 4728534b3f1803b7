// Where decoded PCM goes: WAV or FLAC files through libsndfile, or raw PCM on stdout.
#ifndef AACDEC_PCM_SINK_H
#define AACDEC_PCM_SINK_H

#include "channel_layout.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace aacdec {

enum class SinkKind { Wav, Flac, RawStdout };

SinkKind sink_kind_for(const std::string &output);

// The name of the n-th output file (1-based): out.wav, out-2.wav, out-3.wav, ...
std::string numbered_name(const std::string &output, unsigned index);

// One stretch of output in one format: a file, or a stretch of raw PCM.
struct OutputSegment {
  std::string name;
  uint32_t sampleRate;
  ChannelLayout layout;
  uint64_t frames; // sample frames written
};

class PcmSink {
public:
  PcmSink(const std::string &output, uint32_t depth);
  ~PcmSink();
  PcmSink(const PcmSink &) = delete;
  PcmSink &operator=(const PcmSink &) = delete;

  // Starts output in a format. A file that cannot hold it is finished and the next numbered
  // file is opened; raw PCM goes on with a warning.
  bool begin(uint32_t sampleRate, const ChannelLayout &layout, std::string &error);
  // Writes decoded PCM (depth / 8 little-endian bytes per sample, decoder channel order).
  bool write(const uint8_t *pcm, uint32_t bytes, std::string &error);
  bool finish(std::string &error);

  bool started() const {
    return layout_.channels != 0;
  }
  const std::vector<std::string> &files() const {
    return files_;
  }
  const std::vector<OutputSegment> &segments() const {
    return segments_;
  }

private:
  bool openFile(std::string &error);

  std::string output_;
  SinkKind kind_;
  uint32_t depth_;
  uint32_t sampleRate_ = 0;
  ChannelLayout layout_;
  SNDFILE *file_ = nullptr;
  std::vector<std::string> files_;
  std::vector<OutputSegment> segments_;
  std::vector<int32_t> samples_;
  std::vector<uint8_t> bytes_;
};

} // namespace aacdec

#endif
