// Byte sequences for driving the decoder: ADTS headers, ID3v2 tag headers, concatenation.
#ifndef STREAM_BYTES_H
#define STREAM_BYTES_H

#include <cstdint>
#include <vector>

namespace stream_bytes {

using Bytes = std::vector<uint8_t>;

struct Adts {
  uint32_t frameLength = 0; // header included
  uint32_t profile = 1;     // 1: LC
  uint32_t protectionAbsent = 1;
  uint32_t samplingIndex = 4;
  uint32_t channelConfig = 2;
  uint32_t crc = 0x1234;
};

// The 7-byte header (9 with crc_check), buffer fullness 0x7FF.
inline Bytes adtsHeader(const Adts &a) {
  Bytes out;
  size_t used = 0;
  auto put = [&](uint32_t v, int w) {
    for (int i = w - 1; i >= 0; i--, used++) {
      if (used % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
    }
  };
  put(0xFFF, 12);
  put(0, 1); // ID
  put(0, 2); // layer
  put(a.protectionAbsent, 1);
  put(a.profile, 2);
  put(a.samplingIndex, 4);
  put(0, 1);
  put(a.channelConfig, 3);
  put(0, 4);
  put(a.frameLength, 13);
  put(0x7FF, 11);
  put(0, 2);
  if (a.protectionAbsent == 0) put(a.crc, 16);
  return out;
}

// A whole frame: header and `payload` bytes of `fill`.
inline Bytes adtsFrame(uint32_t payload, uint8_t fill = 0x11, uint32_t protectionAbsent = 1) {
  Adts a;
  a.protectionAbsent = protectionAbsent;
  a.frameLength = payload + (protectionAbsent ? 7 : 9);
  Bytes f = adtsHeader(a);
  f.insert(f.end(), payload, fill);
  return f;
}

// "ID3", version 4.0, no flags, then the four size bytes as given.
inline Bytes id3Header(uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9) {
  return {'I', 'D', '3', 4, 0, 0, b6, b7, b8, b9};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes fill(size_t n, uint8_t v) {
  return Bytes(n, v);
}

} // namespace stream_bytes

#endif
