// WAV and FLAC through libsndfile, over the output's descriptor by libsndfile's virtual I/O.
// Where the output cannot seek, the I/O keeps the position libsndfile asks for, passes writes at
// the end through and drops rewrites of what was already written (the header libsndfile
// completes when it closes): a pipe then gets the first header, whose WAV sizes are set here to
// 0xFFFFFFFF (unknown, as FFmpeg writes them), and FLAC without its length and MD5. Where it can
// seek, libsndfile writes the real sizes at the end.
//
// FLAC of more than two channels carries the WAV channel mask as a
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK Vorbis comment, which FFmpeg reads as the layout. libsndfile
// writes Vorbis comments only under its own names: it is given a title of the comment's length,
// which is overwritten with the comment as its header passes by.
#include "pcm_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace aacdec {

namespace {

const uint32_t kUnknownSize = 0xFFFFFFFF;
const size_t kRiffHeaderBytes = 12; // "RIFF", size, "WAVE"
const size_t kChunkHeaderBytes = 8; // id, size
const char kTitleKey[] = "title=";  // libsndfile's name for SF_STR_TITLE in FLAC

// libsndfile's names of the WAV speakers our layouts use, by their channel mask bit.
struct SpeakerName {
  uint32_t bit;
  int name;
};
const SpeakerName kSpeakerNames[] = {
    {0x1, SF_CHANNEL_MAP_LEFT},
    {0x2, SF_CHANNEL_MAP_RIGHT},
    {0x4, SF_CHANNEL_MAP_CENTER},
    {0x8, SF_CHANNEL_MAP_LFE},
    {0x10, SF_CHANNEL_MAP_REAR_LEFT},
    {0x20, SF_CHANNEL_MAP_REAR_RIGHT},
    {0x40, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER},
    {0x80, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER},
    {0x100, SF_CHANNEL_MAP_REAR_CENTER},
};

// libsndfile's channel map for a WAV channel mask (channels in the mask's bit order); empty
// when a bit has no name here.
std::vector<int> channel_map(uint32_t mask) {
  std::vector<int> map;
  for (const SpeakerName &speaker : kSpeakerNames)
    if (mask & speaker.bit) map.push_back(speaker.name);
  uint32_t named = 0;
  for (const SpeakerName &speaker : kSpeakerNames) named |= speaker.bit;
  if (mask & ~named) map.clear();
  return map;
}

void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The RIFF and data sizes of a WAV header set to unknown; other bytes are left as they are.
void mark_sizes_unknown(uint8_t *header, size_t size) {
  if (size < kRiffHeaderBytes || std::memcmp(header, "RIFF", 4) != 0) return;
  put_le32(header + 4, kUnknownSize);
  for (size_t at = kRiffHeaderBytes; at + kChunkHeaderBytes <= size;) {
    if (std::memcmp(header + at, "data", 4) == 0) {
      put_le32(header + at + 4, kUnknownSize);
      return;
    }
    const uint64_t length = le32(header + at + 4);
    at += kChunkHeaderBytes + size_t(std::min<uint64_t>(length + (length & 1), size));
  }
}

int sf_format_of(SinkKind kind, const PcmFormat &f) {
  const int subtype = f.depth == 16   ? SF_FORMAT_PCM_16
                      : f.depth == 24 ? SF_FORMAT_PCM_24
                                      : SF_FORMAT_PCM_32;
  if (kind == SinkKind::Flac) return SF_FORMAT_FLAC | subtype;
  // Mono and stereo at 16 bits as plain PCM, everything else with the channel mask.
  const bool extensible = f.channels > 2 || f.depth > 16;
  return (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype;
}

class SndfileWriter : public PcmWriter {
public:
  SndfileWriter(OutputFd &out, SinkKind kind, const PcmFormat &format)
      : out_(out), kind_(kind), format_(format) {}

  ~SndfileWriter() override {
    if (file_ != nullptr) sf_close(file_);
  }

  bool start(std::string &error) {
    SF_INFO info = {};
    info.samplerate = int(format_.sampleRate);
    info.channels = int(format_.channels);
    info.format = sf_format_of(kind_, format_);
    SF_VIRTUAL_IO io = {file_length, seek_to, read_bytes, write_bytes, tell};
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (file_ == nullptr) return fail(error, "cannot write ", sf_strerror(nullptr));
    if (kind_ == SinkKind::Flac && format_.channels > 2 && format_.channelMask != 0 &&
        !reserve_mask_comment())
      return fail(error, "cannot write the channel mask of ", sf_strerror(file_));
    std::vector<int> map = channel_map(format_.channelMask);
    if (kind_ == SinkKind::Wav && format_.channels > 2 && map.size() == format_.channels &&
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) !=
            SF_TRUE)
      return fail(error, "cannot set the channel layout of ", sf_strerror(file_));
    return true;
  }

  bool write(const uint8_t *pcm, uint32_t frames, std::string &error) override {
    const size_t samples = size_t(frames) * format_.channels;
    if (!write_samples(pcm, samples)) return fail(error, "cannot write ", sf_strerror(file_));
    // libsndfile writes the FLAC header with the first samples.
    if (!maskEntry_.empty() && !maskWritten_)
      return fail(error, "cannot write the channel mask of ", "no title comment in the header");
    maskEntry_.clear();
    return true;
  }

  bool finish(std::string &error) override {
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result == 0 && outError_.empty()) return true;
    return fail(error, "cannot finish ", sf_error_number(result));
  }

private:
  bool write_samples(const uint8_t *pcm, size_t samples) {
    if (kind_ == SinkKind::Wav) {
      // 16-, 24- and 32-bit little-endian PCM is the file's own format.
      const sf_count_t bytes = sf_count_t(samples * (format_.depth / 8));
      return sf_write_raw(file_, pcm, bytes) == bytes;
    }
    if (format_.depth == 16) {
      // The samples are shorts of this (little-endian) machine; copied only when unaligned.
      const short *shorts = reinterpret_cast<const short *>(pcm);
      if (reinterpret_cast<uintptr_t>(pcm) % alignof(short) != 0) {
        shorts_.resize(samples);
        std::memcpy(shorts_.data(), pcm, samples * sizeof(short));
        shorts = shorts_.data();
      }
      return sf_write_short(file_, shorts, sf_count_t(samples)) == sf_count_t(samples);
    }
    // libsndfile takes 24-bit samples in the top bits of an int.
    ints_.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
      const uint8_t *p = pcm + 3 * i;
      ints_[i] = int(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
    }
    return sf_write_int(file_, ints_.data(), sf_count_t(samples)) == sf_count_t(samples);
  }

  // A title as long as the channel mask comment, in the comment's place.
  bool reserve_mask_comment() {
    char value[16];
    std::snprintf(value, sizeof value, "0x%x", unsigned(format_.channelMask));
    maskEntry_ = std::string("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=") + value;
    const std::string title(maskEntry_.size() - (sizeof kTitleKey - 1), 'x');
    titleEntry_ = kTitleKey + title;
    return sf_set_string(file_, SF_STR_TITLE, title.c_str()) == 0;
  }

  // The placeholder title in a piece of the FLAC header replaced by the channel mask comment.
  void put_mask_comment(std::vector<uint8_t> &piece) {
    const auto at = std::search(piece.begin(), piece.end(), titleEntry_.begin(), titleEntry_.end());
    if (at == piece.end()) return;
    std::copy(maskEntry_.begin(), maskEntry_.end(), at);
    maskWritten_ = true;
  }

  // The output's own error where it failed, else libsndfile's.
  bool fail(std::string &error, const char *what, const char *why) const {
    error = outError_.empty() ? what + out_.name() + ": " + why : outError_;
    return false;
  }

  static sf_count_t file_length(void *self) {
    return sf_count_t(static_cast<SndfileWriter *>(self)->end_);
  }

  static sf_count_t seek_to(sf_count_t offset, int whence, void *opaque) {
    SndfileWriter *w = static_cast<SndfileWriter *>(opaque);
    const int64_t base = whence == SEEK_CUR   ? int64_t(w->position_)
                         : whence == SEEK_END ? int64_t(w->end_)
                                              : 0;
    if (base + offset < 0) return -1;
    const uint64_t to = uint64_t(base + offset);
    // A seek to where the output is keeps its buffer.
    if (w->out_.seekable() && to != w->position_ && !w->out_.seek(to, w->outError_)) return -1;
    w->position_ = to;
    return sf_count_t(to);
  }

  static sf_count_t read_bytes(void *, sf_count_t, void *) {
    return 0; // output only
  }

  static sf_count_t write_bytes(const void *bytes, sf_count_t count, void *opaque) {
    SndfileWriter *w = static_cast<SndfileWriter *>(opaque);
    const uint8_t *from = static_cast<const uint8_t *>(bytes);
    size_t size = size_t(count);
    std::vector<uint8_t> header;
    const bool wavHeader = w->end_ == 0 && w->kind_ == SinkKind::Wav;
    const bool maskPending = !w->maskEntry_.empty() && !w->maskWritten_;
    if (wavHeader || maskPending) {
      header.assign(from, from + size);
      if (wavHeader) mark_sizes_unknown(header.data(), header.size());
      if (maskPending) w->put_mask_comment(header);
      from = header.data();
    }
    if (!w->out_.seekable() && w->position_ < w->end_) {
      // Already handed on: only what reaches past the end is written.
      const size_t behind = size_t(std::min<uint64_t>(w->end_ - w->position_, size));
      from += behind;
      size -= behind;
    }
    if (size != 0 && !w->out_.write(from, size, w->outError_)) return 0;
    w->position_ += uint64_t(count);
    w->end_ = std::max(w->end_, w->position_);
    return count;
  }

  static sf_count_t tell(void *self) {
    return sf_count_t(static_cast<SndfileWriter *>(self)->position_);
  }

  OutputFd &out_;
  SinkKind kind_;
  PcmFormat format_;
  SNDFILE *file_ = nullptr;
  uint64_t position_ = 0; // where libsndfile writes next
  uint64_t end_ = 0;      // of what was written
  std::vector<short> shorts_;
  std::vector<int> ints_;
  std::string outError_;
  std::string maskEntry_;  // the channel mask comment, until the header is written
  std::string titleEntry_; // the title that holds its place
  bool maskWritten_ = false;
};

} // namespace

std::unique_ptr<PcmWriter> make_sndfile_writer(OutputFd &out, SinkKind kind,
                                               const PcmFormat &format, std::string &error) {
  std::unique_ptr<SndfileWriter> writer(new SndfileWriter(out, kind, format));
  if (!writer->start(error)) return nullptr;
  return writer;
}

} // namespace aacdec
