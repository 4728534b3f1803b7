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

// What a container marks on one packet: samples to drop at the start of its output (counted
// on into the next packets' output when the frame is shorter) and at its end, or the whole
// output, which still counts against the start samples.
struct PacketTrim {
  uint32_t skipStart = 0;
  uint32_t skipEnd = 0;
  bool discard = false;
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
  uint64_t concealed = 0;     // ADTS frames that came out as silence where sound was going on
  uint64_t trimmed = 0;       // samples per channel dropped as the container marks them
  uint64_t outside = 0;       // samples per channel before --start or after --duration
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
  // Drains the decoder and goes on with a new instance set up for `codecData`: a stream whose
  // AudioSpecificConfig changes. The output follows the format the new instance announces.
  bool restart(const std::vector<uint8_t> &codecData, std::string &error);

  // The container's marks for the PCM of the next buffer fed.
  void set_packet_trim(const PacketTrim &trim);
  // Writes only the output from `start` seconds on, for `duration` seconds (negative: all).
  void set_window(double start, double duration);
  // After a seek: the next PCM is that of frame `frameIndex` of the stream, whose output
  // before trimming began `initialSkip` samples early. Its position is placed when its samples
  // per frame are known (twice as many with SBR).
  void start_at_frame(int64_t frameIndex, uint64_t initialSkip) {
    startFrame_ = frameIndex;
    startSkip_ = initialSkip;
  }
  // The output position of the next PCM: the length of the output so far, in samples of the
  // current rate, written or not.
  uint64_t position() const {
    return position_;
  }
  // The window's end has been reached: no more input is needed.
  bool window_done() const {
    return windowEnd_ != UINT64_MAX && position_ >= windowEnd_;
  }

  const DecodeStats &stats() const {
    return stats_;
  }

private:
  enum class Step { Go, End, Fatal };

  Step call(const uint8_t *src, uint32_t len, uint32_t &consumed, std::string &error);
  bool follow_format(std::string &error);
  bool handle_pcm(const int32_t *pcm, uint32_t outLen, std::string &error);
  bool note_progress(bool progressed, std::string &error);
  void note_silence(const uint8_t *pcm, uint32_t frames, uint32_t channels);
  void place_window(uint32_t rate);

  Decoder &decoder_;
  PcmSink &sink_;
  StreamSettings settings_; // holds the codec data the decoder points at
  std::vector<int32_t> output_;
  LayoutTable layouts_ = {};
  unsigned stalledCalls_ = 0;
  unsigned invalidRun_ = 0;
  bool announced_ = false;   // a format has been announced
  OutputFormat format_ = {}; // the record as last read
  PacketTrim trim_;
  uint64_t skipLeft_ = 0;   // start samples still to drop
  int64_t startFrame_ = -1; // start_at_frame's frame, until its PCM comes
  uint64_t startSkip_ = 0;
  double windowStartSeconds_ = 0;
  double windowSeconds_ = -1;
  uint32_t windowRate_ = 0; // the rate the window's samples count in
  uint64_t windowStart_ = 0;
  uint64_t windowEnd_ = UINT64_MAX;
  uint64_t position_ = 0;  // output samples so far, trimmed ones not counted
  bool loudTail_ = false;  // the last frame ended in sound
  bool silentRun_ = false; // in a run of concealed frames
  DecodeStats stats_;
};

} // namespace aacdec

#endif
