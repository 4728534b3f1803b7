// What aacdec reads about a stream itself, beside the decoder: the AudioSpecificConfig, SBR
// data in the frames, and the ADTS frame sequence of the input.
#ifndef AACDEC_STREAM_INFO_H
#define AACDEC_STREAM_INFO_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aacdec {

// The parts of an AudioSpecificConfig that tell what a full decoder would output.
struct AudioConfig {
  bool valid = false;
  uint32_t objectType = 0; // of the core: 2 for LC, also under SBR
  uint32_t coreRate = 0;
  uint32_t channelConfig = 0;
  bool sbr = false;      // SBR signalled: object type 5 or 29, or a sync extension
  bool ps = false;       // parametric stereo signalled
  uint32_t sbrRate = 0;  // output rate with SBR decoded
  bool frame960 = false; // frameLengthFlag
  uint32_t bits = 0;     // bits of the config before any backward-compatible sync extension
};

AudioConfig parse_audio_specific_config(const uint8_t *bytes, size_t size);

// A raw_data_block whose last element before the end is a fill element carrying SBR data, as
// HE-AAC with implicit signalling has it. Reads only the frame's bytes.
bool frame_ends_with_sbr(const uint8_t *payload, size_t size);

// Follows the ADTS frames of the bytes handed to the decoder, by their headers: how many there
// were, whether the last one was cut short, and whether their raw data blocks carry SBR.
class AdtsTracker {
public:
  void feed(const uint8_t *data, size_t size);
  // Called at the end of input.
  void finish();

  uint64_t frames() const {
    return frames_;
  }
  // Bytes of a last frame whose header announced more than the input held; 0 when whole.
  uint32_t truncated_bytes() const {
    return truncatedBytes_;
  }
  uint32_t truncated_length() const {
    return truncatedLength_;
  }
  // Of the first frames looked at, how many end with SBR data.
  uint32_t sbr_frames() const {
    return sbrFrames_;
  }
  uint32_t sampled_frames() const {
    return sampled_;
  }

private:
  void scan();

  std::vector<uint8_t> pending_; // bytes not yet placed in a frame
  uint64_t frames_ = 0;
  uint32_t truncatedBytes_ = 0;
  uint32_t truncatedLength_ = 0;
  uint32_t sbrFrames_ = 0;
  uint32_t sampled_ = 0;
};

// SBR counts over the first frames of a framed stream (container packets).
class SbrSampler {
public:
  void add(const uint8_t *payload, size_t size);
  uint32_t sbr_frames() const {
    return sbrFrames_;
  }
  uint32_t sampled() const {
    return sampled_;
  }
  // Most of the frames looked at end with SBR data.
  static bool likely(uint32_t sbrFrames, uint32_t sampled);

private:
  uint32_t sbrFrames_ = 0;
  uint32_t sampled_ = 0;
};

const uint32_t kSbrSampleFrames = 32;

// The sampling rate of an index of the AAC rate table, 0 for none.
uint32_t sampling_rate_of_index(uint32_t index);

// Whether an ADTS syncword with layer 0 begins at p, of which two bytes are readable.
bool adts_sync_at(const uint8_t *p);

// The frame_length of the ADTS header at p, or 0 where none is: a syncword with layer 0, a
// listed sampling index and a length that holds the header.
uint32_t adts_frame_length(const uint8_t *p, size_t size);

// The whole length of the ID3v2 tag at p (header, body and footer), or 0 where none starts.
uint64_t id3_tag_length(const uint8_t *p, size_t size);

} // namespace aacdec

#endif
