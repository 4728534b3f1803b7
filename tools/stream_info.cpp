/*
 * Reads stream facts straight from the bytes, without decoding audio. One part parses an
 * AudioSpecificConfig front to back with a bit reader. Another walks ADTS headers, keeping
 * unfinished bytes between calls, so finish() has to come after the last feed(). Both AdtsTracker
 * and SbrSampler pass their first non-empty frame payloads to frame_ends_with_sbr, which works
 * backwards from the end of the frame because reaching the last element from the front would mean
 * decoding everything before it. The resulting counts feed SbrSampler::likely.
 */
#include "stream_info.h"

#include "aacd_stream_facts.h"
#include "msb_bit_reader.h"

#include <cstring>

namespace aacdec {

namespace {

const uint32_t kExtSbrData = 13;
const uint32_t kExtSbrDataCrc = 14;
const uint32_t kSyncExtensionSbr = 0x2B7;
const uint32_t kSyncExtensionPs = 0x548;

// The escape value is followed by a second field, so escaped types start at 32.
uint32_t object_type(MsbBitReader &b) {
  uint32_t type = b.get(AAC_OBJECT_TYPE_BITS);
  return type == AAC_OBJECT_ESCAPE ? 32 + b.get(AAC_OBJECT_ESCAPE_BITS) : type;
}

// An escaped index is followed by the rate itself. An unlisted index gives 0, which makes the
// config invalid when it is the core rate.
uint32_t sampling_rate(MsbBitReader &b) {
  const uint32_t index = b.get(AAC_SAMPLING_INDEX_BITS);
  return index == AAC_SAMPLING_INDEX_ESCAPE ? b.get(AAC_ESCAPED_RATE_BITS)
                                            : sampling_rate_of_index(index);
}

// Reads over a program_config_element; the byte alignment inside it counts from the start of
// the AudioSpecificConfig, which is where `b` starts.
void skip_program_config(MsbBitReader &b) {
  b.get(AAC_PCE_TAG_BITS + AAC_PROFILE_BITS + AAC_SAMPLING_INDEX_BITS);
  // The six counts must be read in stream order; they give the size of the element lists skipped
  // below.
  const uint32_t front = b.get(AAC_PCE_FRONT_COUNT_BITS), side = b.get(AAC_PCE_SIDE_COUNT_BITS);
  const uint32_t back = b.get(AAC_PCE_BACK_COUNT_BITS), lfe = b.get(AAC_PCE_LFE_COUNT_BITS);
  const uint32_t assoc = b.get(AAC_PCE_ASSOC_DATA_COUNT_BITS), cc = b.get(AAC_PCE_CC_COUNT_BITS);
  if (b.get(1)) b.get(AAC_PCE_MIXDOWN_INDEX_BITS);
  if (b.get(1)) b.get(AAC_PCE_MIXDOWN_INDEX_BITS);
  if (b.get(1)) b.get(AAC_PCE_MATRIX_INDEX_BITS + 1);
  // Front, side, back and coupling entries carry a flag bit before their tag.
  const uint32_t tag = AAC_PCE_TAG_BITS;
  // Only the total number of bits matters here, so entries are grouped by width and not by their
  // order in the stream.
  b.get((front + side + back + cc) * (1 + tag) + (lfe + assoc) * tag);
  b.byte_align();
  b.get(8 * b.get(AAC_PCE_COMMENT_COUNT_BITS));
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

// Most significant bit first, from any bit position. There is no bounds check: the caller keeps
// bitPos + n within the data, and n at most 32.
uint32_t read_bits(const uint8_t *data, size_t bitPos, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i, ++bitPos)
    v = v << 1 | (data[bitPos / 8] >> (7 - bitPos % 8) & 1);
  return v;
}

bool is_sbr_type(uint32_t type) {
  return type == kExtSbrData || type == kExtSbrDataCrc;
}

} // namespace

bool adts_sync_at(const uint8_t *p) {
  if (!aac_adts_syncword_at(p)) return false;
  MsbBitReader b(p, 2);
  b.get(AAC_ADTS_SYNCWORD_BITS + AAC_ADTS_ID_BITS);
  return b.get(AAC_ADTS_LAYER_BITS) == 0;
}

uint32_t adts_frame_length(const uint8_t *p, size_t size) {
  if (size < AAC_ADTS_HEADER_BYTES || !adts_sync_at(p)) return 0;
  MsbBitReader b(p, AAC_ADTS_HEADER_BYTES);
  b.get(AAC_ADTS_SYNCWORD_BITS + AAC_ADTS_ID_BITS + AAC_ADTS_LAYER_BITS +
        AAC_ADTS_PROTECTION_ABSENT_BITS + AAC_PROFILE_BITS);
  // Rejecting unlisted rates also weeds out chance syncwords in other data.
  if (b.get(AAC_SAMPLING_INDEX_BITS) >= AAC_SAMPLING_RATE_COUNT) return 0;
  b.get(AAC_ADTS_PRIVATE_BIT_BITS + AAC_ADTS_CHANNEL_CONFIG_BITS +
        AAC_ADTS_COPY_AND_COPYRIGHT_BITS);
  const uint32_t length = b.get(AAC_ADTS_FRAME_LENGTH_BITS);
  // The length counts the header too. A smaller value cannot be a frame, and 0 makes scan() move
  // on by one byte.
  return length >= AAC_ADTS_HEADER_BYTES ? length : 0;
}

uint64_t id3_tag_length(const uint8_t *p, size_t size) {
  if (size < ID3V2_HEADER_BYTES || std::memcmp(p, "ID3", 3) != 0) return 0;
  uint64_t body = 0;
  // The size has 7 bits per byte, high byte first: 00 00 02 01 is 2 * 128 + 1 = 257.
  for (size_t i = 6; i < ID3V2_HEADER_BYTES; ++i) body = body << 7 | (p[i] & 0x7F);
  // A footer as long as the header follows when flag bit 4 is set.
  return ID3V2_HEADER_BYTES + body + ((p[5] & 0x10) ? ID3V2_HEADER_BYTES : 0);
}

uint32_t sampling_rate_of_index(uint32_t index) {
  return index < AAC_SAMPLING_RATE_COUNT ? aac_sampling_rates[index] : 0;
}

// Fields are read without checking each one; overrun() is tested once the core config is through.
// For example, 12 10 reads as type 2, rate index 4 (44100 Hz), channel configuration 2 and three
// zero flags: 16 bits, valid, with nothing left for an extension.
AudioConfig parse_audio_specific_config(const uint8_t *bytes, size_t size) {
  AudioConfig c;
  if (bytes == nullptr || size < 2) return c;
  MsbBitReader b(bytes, size);
  c.objectType = object_type(b);
  c.coreRate = sampling_rate(b);
  c.channelConfig = b.get(4);
  // Explicit signalling puts the output rate and then the core's own type here, so objectType is
  // replaced by the core's.
  if (c.objectType == AAC_OBJECT_SBR || c.objectType == AAC_OBJECT_PS) {
    c.sbr = true;
    c.ps = c.objectType == AAC_OBJECT_PS;
    c.sbrRate = sampling_rate(b);
    c.objectType = object_type(b);
  }
  if (is_ga_type(c.objectType)) {
    c.frame960 = b.get(1) != 0;
    if (b.get(1)) b.get(14); // core coder delay
    const bool extension = b.get(1) != 0;
    // With channel configuration 0 the channel layout is sent in the config itself, and must be
    // passed to reach the fields after it.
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
  // Taken before the extension is tried, since those reads move the position.
  c.bits = uint32_t(b.position());
  // The sync word and a plain object type need 11 + 5 = 16 bits.
  if (!c.valid || c.sbr || b.left() < 16) return c;
  // Backward-compatible signalling after the core's config.
  if (b.get(11) != kSyncExtensionSbr || object_type(b) != AAC_OBJECT_SBR || !b.get(1)) return c;
  const uint32_t rate = sampling_rate(b);
  if (b.overrun()) return c;
  c.sbr = true;
  c.sbrRate = rate;
  // Another 11-bit sync word and one flag, hence 12 bits. A config that ends before them still
  // keeps its SBR result.
  if (b.left() >= 12 && b.get(11) == kSyncExtensionPs) c.ps = b.get(1) != 0 && !b.overrun();
  return c;
}

namespace {

const uint32_t kExtFill = 0;
const uint32_t kExtFillData = 1;
const uint32_t kFillByte = 0xA5;
// Limits how deep sbr_fill_ends_at calls itself over chained padding elements.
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
    // A count of 14 can be written either way, plain or as 15 followed by 0, so both forms are
    // tried.
    for (int escaped = 0; escaped < 2; ++escaped) {
      const size_t header = escaped ? 15 : 7;
      // The last test keeps the unsigned subtraction below from wrapping when the element would
      // start before the payload.
      if ((escaped ? cnt < 14 : cnt > 14) || end < 8 * cnt + header) continue;
      // With end 200, 10 bytes and the short header, the element starts at 200 - 80 - 7 = 113, its
      // count at 116 and its type at 120.
      const size_t p = end - 8 * cnt - header;
      if (read_bits(payload, p, AAC_ID_BITS) != AAC_ID_FIL) continue;
      if (escaped ? read_bits(payload, p + 3, 4) != 15 || read_bits(payload, p + 7, 8) != cnt - 14
                  : read_bits(payload, p + 3, 4) != cnt)
        continue;
      const uint32_t type = read_bits(payload, p + header, 4);
      if (is_sbr_type(type)) return true;
      // Padding says nothing about SBR by itself, so the search repeats with this element's start
      // as the new end.
      if ((type == kExtFill || type == kExtFillData) && depth < kMaxPaddingElements &&
          padding_payload(payload, p + header + 4, cnt) && sbr_fill_ends_at(payload, p, depth + 1))
        return true;
    }
  }
  return false;
}

} // namespace

bool frame_ends_with_sbr(const uint8_t *payload, size_t size) {
  // Zero bytes at the end hold no part of ID_END, whose last bit is 1, and are passed over.
  size_t last = size;
  while (last > 0 && payload[last - 1] == 0) --last;
  if (last == 0) return false;
  const uint8_t byte = payload[last - 1];
  unsigned trailing = 0;
  while (!(byte >> trailing & 1)) ++trailing;
  // If the 10th byte is the last non-zero one and holds E0, trailing is 5 and endBit is 80 - 1 - 5
  // = 74: ID_END takes bits 72 to 74.
  const size_t endBit = last * 8 - 1 - trailing; // the last bit of ID_END
  // The minimum leaves room for the smallest fill element, 7 header bits and one byte, before
  // ID_END.
  if (endBit < 2 + 7 + 8 || read_bits(payload, endBit - 2, AAC_ID_BITS) != AAC_ID_END) return false;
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
  while (pos + AAC_ADTS_HEADER_BYTES <= n) {
    const uint64_t tag = id3_tag_length(p + pos, n - pos);
    if (tag != 0) {
      // The announced length is not all here yet; the tag stays in pending_ for the next feed().
      if (tag > n - pos) break;
      pos += size_t(tag);
      continue;
    }
    const uint32_t length = adts_frame_length(p + pos, n - pos);
    if (length == 0) {
      // Not a frame start: resynchronise byte by byte.
      ++pos;
      continue;
    }
    if (length > n - pos) break;
    ++frames_;
    if (sampled_ < kSbrSampleFrames) {
      const size_t header = (p[pos + 1] & 1) ? AAC_ADTS_HEADER_BYTES : AAC_ADTS_CRC_HEADER_BYTES;
      // Keeps the subtraction below from wrapping, and a frame without payload from using up a
      // sample.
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
    if (!adts_sync_at(p + pos)) continue;
    const uint32_t length = adts_frame_length(p + pos, n - pos);
    // When even the header is cut, the length is 0 and only truncatedBytes_ tells of the frame.
    if (n - pos < AAC_ADTS_HEADER_BYTES || length > n - pos) {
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
  // A single frame never decides, and a tie is not enough: 2 of 3 passes, 1 of 2 does not.
  return sampled >= 2 && sbrFrames * 2 > sampled;
}

} // namespace aacdec
