/*
 * Turns a LOAS byte stream into AAC access units in two layers. LoasReader buffers the bytes fed
 * to it, finds frames by sync word and length, and passes each payload to LatmParser, which reads
 * the configuration and copies out the units. The parser keeps the last configuration it accepted,
 * because later elements may merely refer to it. Callers alternate feed() with next() until that
 * returns false, and call finish() before draining the tail.
 */
#include "latm.h"

#include "msb_bit_reader.h"
#include "stream_info.h"

namespace aacdec {

namespace {

const uint32_t kLoasSync = 0x2B7; // 11 bits
// frameLengthType 1: the unit's length in bits is 8 * (frameLength + 20).
const uint32_t kFixedLengthBias = 20;

// LatmGetValue: 2 bits of byte count less one, then that many bytes.
uint32_t latm_value(MsbBitReader &b) {
  // At most four bytes, so the value fits 32 bits. Bits 01 followed by 01 2C give 300.
  const unsigned bytes = b.get(2) + 1;
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = value << 8 | b.get(8);
  return value;
}

// The AAC object types whose AudioSpecificConfig has a length the reader can tell: Main, LC,
// SSR and LTP, also under SBR and parametric stereo.
bool known_length_type(uint32_t type) {
  return type >= 1 && type <= 4;
}

// `refusal` is filled only for Unsupported.
struct ConfigRead {
  LatmResult result = LatmResult::Ok;
  std::string refusal;
};

ConfigRead refuse(const std::string &what) {
  return {LatmResult::Unsupported, "LATM " + what + " is not supported"};
}

// The AudioSpecificConfig of a StreamMuxConfig into `config.codecData`.
ConfigRead read_audio_specific_config(MsbBitReader &b, LatmConfig &config) {
  uint64_t bits = 0;
  if (config.version == 1) {
    // Its length is given, and it may end with a sync extension.
    bits = latm_value(b);
    b.copy(bits, config.codecData);
  } else {
    // Its length is what it reads: the rest of the element, parsed, tells it.
    std::vector<uint8_t> rest;
    // Parsing works on a copy of the reader, so that `b` itself moves on only by the bits the
    // configuration took and stands at frameLengthType afterwards.
    MsbBitReader peek = b;
    peek.copy(b.left(), rest);
    const AudioConfig parsed = parse_audio_specific_config(rest.data(), rest.size());
    if (!parsed.valid) return {LatmResult::Damaged, ""};
    bits = parsed.bits;
    b.copy(bits, config.codecData);
  }
  if (b.overrun() || config.codecData.empty()) return {LatmResult::Damaged, ""};
  const AudioConfig asc =
      parse_audio_specific_config(config.codecData.data(), config.codecData.size());
  if (!asc.valid) return {LatmResult::Damaged, ""};
  // Applies to both versions, even though version 1 states the length itself.
  if (!known_length_type(asc.objectType))
    return refuse("carrying object type " + std::to_string(asc.objectType));
  return {};
}

// StreamMuxConfig, for one program with one layer.
ConfigRead read_stream_mux_config(MsbBitReader &b, LatmConfig &config) {
  config.version = b.get(1);
  // The second bit exists only in version 1; the short circuit keeps version 0 from consuming it.
  if (config.version == 1 && b.get(1)) return refuse("with audioMuxVersionA 1");
  if (config.version == 1) latm_value(b); // taraBufferFullness
  const bool sameTimeFraming = b.get(1) != 0;
  // Counts are stored less one: 0 means one unit, 63 means 64.
  config.subFrames = b.get(6) + 1;
  const uint32_t programs = b.get(4) + 1;
  if (programs > 1) return refuse("with " + std::to_string(programs) + " programs");
  const uint32_t layers = b.get(3) + 1;
  if (layers > 1) return refuse("with " + std::to_string(layers) + " layers");
  const ConfigRead asc = read_audio_specific_config(b, config);
  if (asc.result != LatmResult::Ok) return asc;
  config.frameLengthType = b.get(3);
  if (config.frameLengthType == 0) {
    b.get(8); // latmBufferFullness
  } else if (config.frameLengthType == 1) {
    // Nine bits plus the bias give 20 to 531 bytes.
    config.fixedBytes = b.get(9) + kFixedLengthBias;
  } else {
    return refuse("with frameLengthType " + std::to_string(config.frameLengthType));
  }
  if (!sameTimeFraming) return refuse("without allStreamsSameTimeFraming");
  // `config` began as a copy of the previous one, and the loop below shifts into this value, so it
  // must start from 0.
  config.otherDataBits = 0;
  if (b.get(1)) {
    if (config.version == 1) {
      config.otherDataBits = latm_value(b);
    } else {
      bool escape;
      // Each round reads a continue flag and eight more bits: 1, 01, 0, 2C gives 300. A value
      // beyond the bits left cannot fit the element, so the loop stops there instead of following
      // damaged flags.
      do {
        escape = b.get(1) != 0;
        config.otherDataBits = config.otherDataBits << 8 | b.get(8);
      } while (escape && !b.overrun() && config.otherDataBits <= b.left());
    }
  }
  if (b.get(1)) b.get(8); // crcCheckSum
  if (b.overrun()) return {LatmResult::Damaged, ""};
  return {};
}

} // namespace

uint32_t loas_frame_length(const uint8_t *p, size_t size) {
  // The sync word fills the first byte and three bits of the second: 56 E0 gives 0x2B0 | 7 =
  // 0x2B7.
  if (size < kLoasHeaderBytes || (uint32_t(p[0]) << 3 | p[1] >> 5) != kLoasSync) return 0;
  // A 13-bit length that excludes the header: 56 E1 2C means 300 bytes, so 303 are returned. An
  // empty element counts as no header.
  const uint32_t element = uint32_t(p[1] & 0x1F) << 8 | p[2];
  return element == 0 ? 0 : uint32_t(kLoasHeaderBytes) + element;
}

LatmResult LatmParser::parse(const uint8_t *element, size_t size) {
  units_.clear();
  configChanged_ = false;
  MsbBitReader b(element, size);
  // Work goes on in a copy, and `config_` is replaced only once the whole element has fitted, so a
  // damaged element cannot disturb the configuration in force.
  LatmConfig config = config_;
  const bool newConfig = b.get(1) == 0; // useSameStreamMux
  if (newConfig) {
    const ConfigRead read = read_stream_mux_config(b, config);
    if (read.result == LatmResult::Unsupported) refusal_ = read.refusal;
    if (read.result != LatmResult::Ok) return read.result;
  } else if (!haveConfig_) {
    return LatmResult::NoConfig;
  }
  units_.resize(config.subFrames);
  for (std::vector<uint8_t> &unit : units_) {
    uint64_t bytes = config.fixedBytes;
    if (config.frameLengthType == 0) {
      bytes = 0;
      uint32_t part;
      // Bytes add up until one is below 255: 300 is sent as 255, 45, and exactly 255 as 255, 0.
      do {
        part = b.get(8);
        bytes += part;
      } while (part == 255 && !b.overrun());
    }
    b.copy(bytes * 8, unit);
  }
  b.skip(config.otherDataBits);
  b.byte_align();
  // The element ends where its bits do: anything else is damage.
  if (b.overrun() || b.left() != 0) {
    units_.clear();
    return LatmResult::Damaged;
  }
  if (newConfig) {
    // Only the AudioSpecificConfig is compared; a change in framing alone, such as the number of
    // units, is not reported.
    configChanged_ = !haveConfig_ || config.codecData != config_.codecData;
    config_ = config;
    haveConfig_ = true;
  }
  return LatmResult::Ok;
}

void LoasReader::feed(const uint8_t *data, size_t size) {
  // Consumed bytes are dropped only once they make up at least half the buffer, so no more bytes
  // are moved than were consumed: at 600 of 1000, 400 move.
  if (pos_ > 0 && pos_ * 2 >= pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + long(pos_));
    pos_ = 0;
  }
  pending_.insert(pending_.end(), data, data + size);
}

void LoasReader::flush() {
  pending_.clear();
  pos_ = 0;
  synced_ = false;
  finished_ = false;
  // Marks the parser's units as handed out; otherwise next() would still return those from before
  // the seek.
  unit_ = parser_.units().size();
}

void LoasReader::skip(size_t bytes) {
  pos_ += bytes;
  skippedBytes_ += bytes;
}

bool LoasReader::next_frame() {
  const uint8_t *p = pending_.data();
  const size_t n = pending_.size();
  while (pos_ + kLoasHeaderBytes <= n) {
    const uint32_t length = loas_frame_length(p + pos_, n - pos_);
    if (length == 0) {
      skip(1);
      synced_ = false;
      continue;
    }
    // A last frame cut short stays as the bytes left.
    if (length > n - pos_) return false;
    // Payload bytes can look like a sync word, so without a good frame before it a header needs
    // the next one as proof. If that has not arrived yet, wait for more input unless the input is
    // finished.
    if (!synced_) {
      const size_t after = pos_ + length;
      if (after + kLoasHeaderBytes <= n) {
        if (loas_frame_length(p + after, n - after) == 0) {
          skip(1);
          continue;
        }
      } else if (!finished_) {
        return false;
      }
    }
    const LatmResult result = parser_.parse(p + pos_ + kLoasHeaderBytes, length - kLoasHeaderBytes);
    if (result == LatmResult::Damaged) {
      ++damaged_;
      // Moves one byte, not the frame's length, since the length may itself be wrong and a real
      // frame may start inside.
      skip(1);
      synced_ = false;
      continue;
    }
    synced_ = true;
    if (result == LatmResult::Ok) {
      ++frames_;
      pos_ += length;
      unit_ = 0;
      changed_ = parser_.config_changed();
      return true;
    }
    // The framing was good, so sync is kept and the whole frame is passed over.
    ++(result == LatmResult::NoConfig ? unconfigured_ : refused_);
    skip(length);
  }
  return false;
}

bool LoasReader::next(LatmUnit &unit) {
  // A failed parse leaves no units, so the next call comes back here and looks for another frame.
  while (unit_ >= parser_.units().size()) {
    if (!next_frame()) return false;
  }
  const std::vector<uint8_t> &bytes = parser_.units()[unit_];
  unit.data = bytes.data();
  unit.size = bytes.size();
  // With several units in an element, only the first carries the flag.
  unit.configChanged = changed_ && unit_ == 0;
  ++unit_;
  return true;
}

} // namespace aacdec
