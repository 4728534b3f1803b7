// The host side of the decode contract: host buffers in, one frame per call, the consumed
// counter, src NULL at the end of input, format changes read through parameter 513.
#ifndef AACDEC_DECODE_LOOP_H
#define AACDEC_DECODE_LOOP_H

#include "codec_library.h"
#include "options.h"
#include "pcm_sink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aacdec {

struct StreamSettings {
  DeclaredFormat format = DeclaredFormat::Auto;
  std::vector<uint8_t> codecData;
  uint32_t rate = 0;     // 0: library default
  uint32_t channels = 0; // 0: library default
  bool framed = false;
  uint32_t depth = 16;
};

struct DecodeStats {
  uint64_t frames = 0;        // frames that produced PCM
  uint64_t samples = 0;       // samples per channel written
  uint64_t emptyFrames = 0;   // decoded frames that produced no PCM
  uint64_t failedFrames = 0;  // AACDEC_ERR_FRAME
  uint64_t unsupported = 0;   // frames of another profile than LC, skipped
  uint64_t badHeaders = 0;    // AACDEC_ERR_INVALID: header bytes skipped
  uint64_t droppedFrames = 0; // PCM before any announced format
  uint64_t resyncs = 0;       // stalls resolved by a decoder reset
  uint32_t formatChanges = 0; // changes of rate or channel count after the first format
  uint32_t sampleRate = 0;    // current output format
  ChannelLayout layout;
  std::string lastError; // core error name of the last failed frame
};

class DecodeLoop {
public:
  DecodeLoop(Decoder &decoder, PcmSink &sink) : decoder_(decoder), sink_(sink) {}

  bool configure(const StreamSettings &settings, std::string &error);
  // Hands one host buffer to the decoder until all of it is taken.
  bool feed(const uint8_t *data, uint32_t len, std::string &error);
  // Calls with no input until the decoder reports the end of the stream.
  bool drain(std::string &error);

  const DecodeStats &stats() const {
    return stats_;
  }

private:
  enum class Step { Go, End, Fatal };

  Step call(const uint8_t *src, uint32_t len, uint32_t &consumed, std::string &error);
  bool followFormat(std::string &error);
  bool handlePcm(const int32_t *pcm, uint32_t outLen, std::string &error);
  bool noteProgress(bool progressed, std::string &error);

  Decoder &decoder_;
  PcmSink &sink_;
  StreamSettings settings_; // holds the codec data the decoder points at
  std::vector<int32_t> output_;
  LayoutTable layouts_ = {};
  unsigned stalledCalls_ = 0;
  unsigned invalidRun_ = 0;
  bool announced_ = false;   // a format has been announced
  OutputFormat format_ = {}; // the record as last read
  DecodeStats stats_;
};

} // namespace aacdec

#endif
