// The file formats of decoded PCM on an output: WAV, FLAC and raw PCM.
#ifndef AACDEC_PCM_WRITER_H
#define AACDEC_PCM_WRITER_H

#include "output_fd.h"

#include <cstdint>
#include <memory>
#include <string>

namespace aacdec {

enum class SinkKind { Wav, Flac, Raw };

struct PcmFormat {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t depth = 16;      // bits per sample: 16, 24 or 32
  uint32_t channelMask = 0; // WAVEFORMATEXTENSIBLE dwChannelMask; 0 when unknown
};

class PcmWriter {
public:
  virtual ~PcmWriter() = default;
  // `frames` sample frames of interleaved little-endian samples of the format's depth.
  virtual bool write(const uint8_t *pcm, uint32_t frames, std::string &error) = 0;
  // Completes the stream; where the output can seek, its header then tells its length.
  virtual bool finish(std::string &error) = 0;
};

// WAV or FLAC through libsndfile; `out` outlives the writer.
std::unique_ptr<PcmWriter> make_sndfile_writer(OutputFd &out, SinkKind kind,
                                               const PcmFormat &format, std::string &error);

} // namespace aacdec

#endif
