// WAV: WAVE_FORMAT_PCM for mono and stereo at 16 bits, WAVE_FORMAT_EXTENSIBLE with the channel
// mask otherwise. The RIFF and data sizes are written as 0xFFFFFFFF (unknown, as FFmpeg writes
// them) and set at the end where the output can seek.
#include "pcm_writer.h"

#include <vector>

namespace aacdec {

namespace {

const uint16_t kFormatPcm = 1;
const uint16_t kFormatExtensible = 0xFFFE;
const uint32_t kUnknownSize = 0xFFFFFFFF;
const uint32_t kRiffSizeAt = 4;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71.
const uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Collects header bytes in file order, with numbers in little-endian form whatever the machine's
// byte order.
class Header {
public:
  void tag(const char *fourcc) {
    bytes_.insert(bytes_.end(), fourcc, fourcc + 4);
  }
  // Keeps the low 16 bits of v.
  void u16(uint32_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
  }
  // Low half first: 0x12345678 becomes 78 56 34 12.
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void raw(const uint8_t *p, size_t n) {
    bytes_.insert(bytes_.end(), p, p + n);
  }
  size_t size() const {
    return bytes_.size();
  }
  const uint8_t *data() const {
    return bytes_.data();
  }

private:
  std::vector<uint8_t> bytes_;
};

// The data size must stay the last field, as WavWriter::start finds its offset from the header's
// length.
Header wav_header(const PcmFormat &f) {
  const bool extensible = f.channels > 2 || f.depth > 16;
  const uint32_t blockAlign = f.channels * f.depth / 8;
  Header h;
  h.tag("RIFF");
  h.u32(kUnknownSize);
  h.tag("WAVE");
  h.tag("fmt ");
  // 40 is the 16 basic bytes, the 2-byte extension size and the 22 bytes it announces.
  h.u32(extensible ? 40 : 16);
  h.u16(extensible ? kFormatExtensible : kFormatPcm);
  h.u16(f.channels);
  h.u32(f.sampleRate);
  // Bytes per second: 48000 Hz stereo at 16 bits gives 48000 * 4 = 192000.
  h.u32(f.sampleRate * blockAlign);
  h.u16(blockAlign);
  h.u16(f.depth);
  if (extensible) {
    // 2 bytes of valid bits, 4 of channel mask and 16 of subformat.
    h.u16(22); // the extension's size
    h.u16(f.depth);
    h.u32(f.channelMask);
    h.raw(kPcmSubformat, sizeof kPcmSubformat);
  }
  h.tag("data");
  h.u32(kUnknownSize);
  return h;
}

// start() comes first, as it writes the header and sets the offset finish() patches. The output is
// held by reference and must outlive the writer.
class WavWriter : public PcmWriter {
public:
  WavWriter(OutputFd &out, const PcmFormat &format)
      : out_(out), frameBytes_(format.channels * format.depth / 8) {}

  bool start(const PcmFormat &format, std::string &error) {
    const Header header = wav_header(format);
    // 40 after the 44-byte plain header, 64 after the 68-byte extensible one.
    dataSizeAt_ = uint32_t(header.size()) - 4;
    return out_.write(header.data(), header.size(), error);
  }

  bool write(const uint8_t *pcm, uint32_t frames, std::string &error) override {
    // Counted in 64 bits, so data past 4 GiB is noticed in finish() and does not wrap.
    dataBytes_ += uint64_t(frames) * frameBytes_;
    return out_.write(pcm, size_t(frames) * frameBytes_, error);
  }

  bool finish(std::string &error) override {
    const uint8_t pad = 0;
    if ((dataBytes_ & 1) && !out_.write(&pad, 1, error)) return false; // chunks are even
    if (!out_.seekable()) return true;
    // Beyond what 32 bits hold the sizes stay unknown.
    const uint64_t riff = dataSizeAt_ + 4 - 8 + dataBytes_ + (dataBytes_ & 1);
    // The RIFF size leaves out its own 8 bytes but includes the pad; the data size excludes the
    // pad. One mono 24-bit frame gives 64 + 4 - 8 + 3 + 1 = 64 for RIFF and 3 for data.
    const uint32_t riffSize = riff < kUnknownSize ? uint32_t(riff) : kUnknownSize;
    const uint32_t dataSize = dataBytes_ < kUnknownSize ? uint32_t(dataBytes_) : kUnknownSize;
    // Patching moves the output back into the header, so the end is remembered and restored.
    const uint64_t end = out_.position();
    return patch(kRiffSizeAt, riffSize, error) && patch(dataSizeAt_, dataSize, error) &&
           out_.seek(end, error);
  }

private:
  bool patch(uint32_t at, uint32_t value, std::string &error) {
    const uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                           uint8_t(value >> 24)};
    return out_.seek(at, error) && out_.write(le, sizeof le, error);
  }

  OutputFd &out_;
  uint32_t frameBytes_;
  uint32_t dataSizeAt_ = 0;
  uint64_t dataBytes_ = 0;
};

} // namespace

std::unique_ptr<PcmWriter> make_wav_writer(OutputFd &out, const PcmFormat &format,
                                           std::string &error) {
  std::unique_ptr<WavWriter> writer(new WavWriter(out, format));
  if (!writer->start(format, error)) return nullptr;
  return writer;
}

} // namespace aacdec
