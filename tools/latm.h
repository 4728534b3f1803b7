// LATM/LOAS, the AAC transport of DVB broadcasts and .latm/.loas captures (ISO/IEC 14496-3,
// 1.7): the LOAS sync layer (AudioSyncStream) and the AudioMuxElement with its in-band
// StreamMuxConfig, read by the host so that the library gets raw access units and their
// AudioSpecificConfig. One program with one layer, as broadcasters send it.
#ifndef AACDEC_LATM_H
#define AACDEC_LATM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aacdec {

const size_t kLoasHeaderBytes = 3;

// Bytes of the LOAS frame whose header is at `p` (header included), 0 when no sync word is
// there. Looks at no more than `size` bytes.
uint32_t loas_frame_length(const uint8_t *p, size_t size);

// What a StreamMuxConfig says about the one stream it carries.
struct LatmConfig {
  std::vector<uint8_t> codecData; // the AudioSpecificConfig, starting on a byte
  uint32_t version = 0;           // audioMuxVersion
  uint32_t subFrames = 1;         // access units per AudioMuxElement
  uint32_t frameLengthType = 0;   // 0: each unit's length given in bytes; 1: fixed length
  uint32_t fixedBytes = 0;        // frameLengthType 1: the length of every unit
  uint64_t otherDataBits = 0;     // after the units of each AudioMuxElement
};

enum class LatmResult {
  Ok,          // the units of the element are in `units`
  NoConfig,    // the element refers to a configuration not yet seen
  Damaged,     // the element does not fit its bytes
  Unsupported, // a configuration this reader does not take; `refusal` says which
};

// Reads AudioMuxElements that carry their configuration in band (muxConfigPresent 1).
class LatmParser {
public:
  // Parses one AudioMuxElement of `size` bytes. On Ok `units` holds its access units and
  // `config_changed()` tells whether a StreamMuxConfig with another AudioSpecificConfig came
  // before them.
  LatmResult parse(const uint8_t *element, size_t size);

  bool have_config() const {
    return haveConfig_;
  }
  const LatmConfig &config() const {
    return config_;
  }
  bool config_changed() const {
    return configChanged_;
  }
  const std::vector<std::vector<uint8_t>> &units() const {
    return units_;
  }
  // Why the last Unsupported element was refused, e.g. "LATM with 2 programs is not supported".
  const std::string &refusal() const {
    return refusal_;
  }

private:
  LatmConfig config_;
  bool haveConfig_ = false;
  bool configChanged_ = false;
  std::vector<std::vector<uint8_t>> units_;
  std::string refusal_;
};

// An access unit taken from a LOAS stream.
struct LatmUnit {
  const uint8_t *data = nullptr;
  size_t size = 0;
  bool configChanged = false; // the first unit under a new AudioSpecificConfig (or the first)
};

// Splits bytes of a LOAS stream into frames and their access units. A frame is trusted when
// it follows a good frame; otherwise (at the start, after damage) only when the next frame's
// header follows it, or the input ends with it. Damaged frames and bytes between frames are
// passed over.
class LoasReader {
public:
  void feed(const uint8_t *data, size_t size);
  // The end of the input: the frames still held are taken as they are.
  void finish() {
    finished_ = true;
  }
  // Drops the bytes held, after a seek; the configuration stays in force.
  void flush();
  // The next access unit; false when more input is needed (or at the end). The unit stays
  // valid until the next call.
  bool next(LatmUnit &unit);
  const LatmParser &parser() const {
    return parser_;
  }

  uint64_t frames() const {
    return frames_;
  }
  uint64_t skipped_bytes() const { // between frames, and of frames passed over
    return skippedBytes_;
  }
  uint64_t damaged_frames() const {
    return damaged_;
  }
  uint64_t unconfigured_frames() const { // before the first configuration
    return unconfigured_;
  }
  uint64_t refused_frames() const { // under a configuration this reader does not take
    return refused_;
  }
  // Bytes at the end of the input that were no whole frame.
  size_t left_bytes() const {
    return finished_ ? pending_.size() - pos_ : 0;
  }

private:
  bool next_frame();
  void skip(size_t bytes);

  LatmParser parser_;
  std::vector<uint8_t> pending_;
  size_t pos_ = 0;
  bool synced_ = false;
  bool finished_ = false;
  size_t unit_ = 0; // the next of the parser's units to hand out
  bool changed_ = false;
  uint64_t frames_ = 0;
  uint64_t skippedBytes_ = 0;
  uint64_t damaged_ = 0;
  uint64_t unconfigured_ = 0;
  uint64_t refused_ = 0;
};

} // namespace aacdec

#endif
