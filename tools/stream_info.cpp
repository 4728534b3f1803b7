#include "stream_info.h"

#include <cstring>

namespace aacdec {

namespace {

const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                           22050, 16000, 12000, 11025, 8000,  7350};
const uint32_t kIdFill = 6;
const uint32_t kExtSbrData = 13;
const uint32_t kExtSbrDataCrc = 14;
const uint32_t kSyncExtensionSbr = 0x2B7;
const uint32_t kSyncExtensionPs = 0x548;
const size_t kAdtsHeaderBytes = 7;
const size_t kId3HeaderBytes = 10;

// Reads bits most significant first; reads past the end give zeros and set `overrun`.
class Bits {
public:
  Bits(const uint8_t *data, size_t size) : data_(data), bits_(size * 8) {}
  uint32_t get(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  size_t left() const {
    return pos_ < bits_ ? bits_ - pos_ : 0;
  }
  size_t position() const {
    return pos_;
  }
  bool overrun() const {
    return overrun_;
  }
  void byteAlign() {
    pos_ = (pos_ + 7) / 8 * 8;
  }

private:
  uint32_t bit() {
    if (pos_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = data_[pos_ / 8] >> (7 - pos_ % 8) & 1;
    ++pos_;
    return b;
  }
  const uint8_t *data_;
  size_t bits_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

uint32_t object_type(Bits &b) {
  uint32_t type = b.get(5);
  return type == 31 ? 32 + b.get(6) : type;
}

uint32_t sampling_rate(Bits &b) {
  const uint32_t index = b.get(4);
  return index == 15 ? b.get(24) : sampling_rate_of_index(index);
}

// Reads over a program_config_element; the byte alignment inside it counts from the start of
// the AudioSpecificConfig, which is where `b` starts.
void skip_program_config(Bits &b) {
  b.get(4 + 2 + 4);
  const uint32_t front = b.get(4), side = b.get(4), back = b.get(4), lfe = b.get(2);
  const uint32_t assoc = b.get(3), cc = b.get(4);
  if (b.get(1)) b.get(4);
  if (b.get(1)) b.get(4);
  if (b.get(1)) b.get(3);
  b.get((front + side + back) * 5 + lfe * 4 + assoc * 4 + cc * 5);
  b.byteAlign();
  b.get(8 * b.get(8));
}

bool is_ga_type(uint32_t type) {
  switch (type) {
  case 1:
  case 2:
  case 3:
  case 4:
  case 6:
  case 7:
  case 17:
  case 19:
  case 20:
  case 21:
  case 22:
  case 23:
    return true;
  default:
    return false;
  }
}

uint32_t read_bits(const uint8_t *data, size_t bitPos, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i, ++bitPos)
    v = v << 1 | (data[bitPos / 8] >> (7 - bitPos % 8) & 1);
  return v;
}

bool is_sbr_type(uint32_t type) {
  return type == kExtSbrData || type == kExtSbrDataCrc;
}

uint32_t adts_length(const uint8_t *p, size_t size) {
  if (size < kAdtsHeaderBytes || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;
  if (((p[2] >> 2) & 0xF) > 12) return 0;
  const uint32_t length = uint32_t(p[3] & 0x3) << 11 | uint32_t(p[4]) << 3 | p[5] >> 5;
  return length >= kAdtsHeaderBytes ? length : 0;
}

} // namespace

uint32_t sampling_rate_of_index(uint32_t index) {
  return index < sizeof kRates / sizeof kRates[0] ? kRates[index] : 0;
}

AudioConfig parse_audio_specific_config(const uint8_t *bytes, size_t size) {
  AudioConfig c;
  if (bytes == nullptr || size < 2) return c;
  Bits b(bytes, size);
  c.objectType = object_type(b);
  c.coreRate = sampling_rate(b);
  c.channelConfig = b.get(4);
  if (c.objectType == 5 || c.objectType == 29) {
    c.sbr = true;
    c.ps = c.objectType == 29;
    c.sbrRate = sampling_rate(b);
    c.objectType = object_type(b);
  }
  if (is_ga_type(c.objectType)) {
    c.frame960 = b.get(1) != 0;
    if (b.get(1)) b.get(14); // core coder delay
    const bool extension = b.get(1) != 0;
    if (c.channelConfig == 0) skip_program_config(b);
    if (c.objectType == 6 || c.objectType == 20) b.get(3);
    if (extension) {
      if (c.objectType == 22) b.get(5 + 11);
      if (c.objectType == 17 || c.objectType == 19 || c.objectType == 20 || c.objectType == 23)
        b.get(3);
      b.get(1);
    }
  }
  c.valid = !b.overrun() && c.coreRate != 0;
  c.bits = uint32_t(b.position());
  if (!c.valid || c.sbr || b.left() < 16) return c;
  // Backward-compatible signalling after the core's config.
  if (b.get(11) != kSyncExtensionSbr || object_type(b) != 5 || !b.get(1)) return c;
  const uint32_t rate = sampling_rate(b);
  if (b.overrun()) return c;
  c.sbr = true;
  c.sbrRate = rate;
  if (b.left() >= 12 && b.get(11) == kSyncExtensionPs) c.ps = b.get(1) != 0 && !b.overrun();
  return c;
}

namespace {

const uint32_t kExtFill = 0;
const uint32_t kExtFillData = 1;
const uint32_t kFillByte = 0xA5;
const int kMaxPaddingElements = 8;

// Padding as encoders write it: after the type, a nibble of zeros and fill bytes 10100101.
bool padding_payload(const uint8_t *payload, size_t at, size_t cnt) {
  if (read_bits(payload, at, 4) != 0) return false;
  for (size_t i = 1; i < cnt; ++i)
    if (read_bits(payload, at + 4 + 8 * (i - 1), 8) != kFillByte) return false;
  return true;
}

// A fill element carrying SBR data ends at bit `end`, or padding fill elements end there with
// one carrying SBR data before them.
bool sbr_fill_ends_at(const uint8_t *payload, size_t end, int depth) {
  // A fill element of cnt bytes: 3 bits of id, 4 of count and 8 more when the count is
  // escaped, then the payload, whose first 4 bits are its type.
  for (size_t cnt = 1; cnt <= 14 + 255; ++cnt) {
    for (int escaped = 0; escaped < 2; ++escaped) {
      const size_t header = escaped ? 15 : 7;
      if ((escaped ? cnt < 14 : cnt > 14) || end < 8 * cnt + header) continue;
      const size_t p = end - 8 * cnt - header;
      if (read_bits(payload, p, 3) != kIdFill) continue;
      if (escaped ? read_bits(payload, p + 3, 4) != 15 || read_bits(payload, p + 7, 8) != cnt - 14
                  : read_bits(payload, p + 3, 4) != cnt)
        continue;
      const uint32_t type = read_bits(payload, p + header, 4);
      if (is_sbr_type(type)) return true;
      if ((type == kExtFill || type == kExtFillData) && depth < kMaxPaddingElements &&
          padding_payload(payload, p + header + 4, cnt) && sbr_fill_ends_at(payload, p, depth + 1))
        return true;
    }
  }
  return false;
}

} // namespace

bool frame_ends_with_sbr(const uint8_t *payload, size_t size) {
  size_t last = size;
  while (last > 0 && payload[last - 1] == 0) --last;
  if (last == 0) return false;
  const uint8_t byte = payload[last - 1];
  unsigned trailing = 0;
  while (!(byte >> trailing & 1)) ++trailing;
  const size_t endBit = last * 8 - 1 - trailing; // the last bit of ID_END
  if (endBit < 2 + 7 + 8 || read_bits(payload, endBit - 2, 3) != 7) return false;
  return sbr_fill_ends_at(payload, endBit - 2, 0);
}

void AdtsTracker::feed(const uint8_t *data, size_t size) {
  pending_.insert(pending_.end(), data, data + size);
  scan();
}

void AdtsTracker::scan() {
  size_t pos = 0;
  const size_t n = pending_.size();
  const uint8_t *p = pending_.data();
  while (pos + kAdtsHeaderBytes <= n) {
    if (n - pos >= kId3HeaderBytes && std::memcmp(p + pos, "ID3", 3) == 0) {
      uint64_t body = 0;
      for (size_t i = 6; i < 10; ++i) body = body << 7 | (p[pos + i] & 0x7F);
      const uint64_t tag = kId3HeaderBytes + body + ((p[pos + 5] & 0x10) ? kId3HeaderBytes : 0);
      if (tag > n - pos) break;
      pos += size_t(tag);
      continue;
    }
    const uint32_t length = adts_length(p + pos, n - pos);
    if (length == 0) {
      ++pos;
      continue;
    }
    if (length > n - pos) break;
    ++frames_;
    if (sampled_ < kSbrSampleFrames) {
      const size_t header = (p[pos + 1] & 1) ? 7 : 9;
      if (length > header) {
        ++sampled_;
        sbrFrames_ += frame_ends_with_sbr(p + pos + header, length - header) ? 1 : 0;
      }
    }
    pos += length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + long(pos));
}

void AdtsTracker::finish() {
  const uint8_t *p = pending_.data();
  const size_t n = pending_.size();
  for (size_t pos = 0; pos + 2 <= n; ++pos) {
    if (p[pos] != 0xFF || (p[pos + 1] & 0xF6) != 0xF0) continue;
    const uint32_t length = adts_length(p + pos, n - pos);
    if (n - pos < kAdtsHeaderBytes || length > n - pos) {
      truncatedBytes_ = uint32_t(n - pos);
      truncatedLength_ = length;
      return;
    }
  }
}

void SbrSampler::add(const uint8_t *payload, size_t size) {
  if (sampled_ >= kSbrSampleFrames || size == 0) return;
  ++sampled_;
  sbrFrames_ += frame_ends_with_sbr(payload, size) ? 1 : 0;
}

// A stray match in a frame without SBR is rare (about one frame in a hundred): most frames of
// an HE-AAC stream end with its SBR data.
bool SbrSampler::likely(uint32_t sbrFrames, uint32_t sampled) {
  return sampled >= 2 && sbrFrames * 2 > sampled;
}

} // namespace aacdec
