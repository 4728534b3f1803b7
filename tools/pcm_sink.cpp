#include "pcm_sink.h"

#include <algorithm>
#include <cstdio>
#include <sndfile.h>
#include <string>
#include <strings.h>

namespace aacdec {

namespace {

bool has_suffix(const std::string &name, const char *suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

int32_t read_sample(const uint8_t *p, uint32_t bytesPerSample) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytesPerSample; ++i) value |= uint32_t(p[i]) << (8 * i);
  const uint32_t unused = 32 - 8 * bytesPerSample;
  return int32_t(value << unused) >> unused;
}

int sndfile_format(SinkKind kind, uint32_t channels, uint32_t depth) {
  int subtype = depth == 16 ? SF_FORMAT_PCM_16 : depth == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32;
  if (kind == SinkKind::Flac) return SF_FORMAT_FLAC | subtype;
  const bool extensible = channels > 2 || depth > 16;
  return (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype;
}

} // namespace

SinkKind sink_kind_for(const std::string &output) {
  if (output == "-") return SinkKind::RawStdout;
  return has_suffix(output, ".flac") ? SinkKind::Flac : SinkKind::Wav;
}

std::string numbered_name(const std::string &output, unsigned index) {
  if (index <= 1) return output;
  size_t slash = output.find_last_of('/');
  size_t dot = output.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    dot = output.size();
  return output.substr(0, dot) + "-" + std::to_string(index) + output.substr(dot);
}

PcmSink::PcmSink(const std::string &output, uint32_t depth)
    : output_(output), kind_(sink_kind_for(output)), depth_(depth) {}

PcmSink::~PcmSink() {
  if (file_ != nullptr) sf_close(file_);
}

bool PcmSink::openFile(std::string &error) {
  std::string name = numbered_name(output_, unsigned(files_.size() + 1));
  SF_INFO info = {};
  info.samplerate = int(sampleRate_);
  info.channels = int(layout_.channels);
  info.format = sndfile_format(kind_, layout_.channels, depth_);
  file_ = sf_open(name.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    error = "cannot write " + name + ": " + sf_strerror(nullptr);
    return false;
  }
  files_.push_back(name);
  // The map gives WAVE_FORMAT_EXTENSIBLE its channel mask.
  if (kind_ == SinkKind::Wav && !layout_.sfMap.empty() && layout_.channels > 2 &&
      sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, layout_.sfMap.data(),
                 int(layout_.sfMap.size() * sizeof(int))) != SF_TRUE) {
    error = "cannot set the channel mask of " + name;
    return false;
  }
  return true;
}

bool PcmSink::begin(uint32_t sampleRate, const ChannelLayout &layout, std::string &error) {
  const bool sameFormat = started() && sampleRate == sampleRate_ &&
                          layout.channels == layout_.channels && layout.wavMask == layout_.wavMask;
  const bool wasStarted = started();
  sampleRate_ = sampleRate;
  layout_ = layout;
  if (sameFormat) return true;
  const std::string name = kind_ == SinkKind::RawStdout
                               ? "raw PCM to standard output"
                               : numbered_name(output_, unsigned(files_.size() + 1));
  segments_.push_back({name, sampleRate, layout, 0});
  if (kind_ == SinkKind::RawStdout) {
    if (wasStarted)
      std::fprintf(stderr,
                   "aacdec: warning: the stream changes to %u Hz, %s; raw PCM goes on in the new "
                   "format\n",
                   sampleRate, layout.describe().c_str());
    return true;
  }
  return finish(error) && openFile(error);
}

bool PcmSink::write(const uint8_t *pcm, uint32_t bytes, std::string &error) {
  const uint32_t bytesPerSample = depth_ / 8;
  const uint32_t n = layout_.channels;
  const uint32_t frameBytes = n * bytesPerSample;
  if (n == 0 || bytes % frameBytes != 0) {
    error = "decoder output of " + std::to_string(bytes) + " bytes does not fit " +
            std::to_string(n) + " channels";
    return false;
  }
  const uint32_t frames = bytes / frameBytes;
  segments_.back().frames += frames;
  // Output order first, in the decoder's sample format.
  bytes_.resize(bytes);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t *from = pcm + f * frameBytes + layout_.source[k] * bytesPerSample;
      std::copy(from, from + bytesPerSample, &bytes_[f * frameBytes + k * bytesPerSample]);
    }
  }
  if (kind_ == SinkKind::RawStdout) {
    if (std::fwrite(bytes_.data(), 1, bytes, stdout) == bytes) return true;
    error = "cannot write PCM to standard output";
    return false;
  }
  // libsndfile takes full-scale 32-bit integers and narrows them to the file's width.
  samples_.resize(size_t(frames) * n);
  const uint32_t shift = 32 - depth_;
  for (size_t i = 0; i < samples_.size(); ++i)
    samples_[i] =
        int32_t(uint32_t(read_sample(&bytes_[i * bytesPerSample], bytesPerSample)) << shift);
  if (sf_writef_int(file_, samples_.data(), frames) == sf_count_t(frames)) return true;
  error = "cannot write " + files_.back() + ": " + sf_strerror(file_);
  return false;
}

bool PcmSink::finish(std::string &error) {
  if (kind_ == SinkKind::RawStdout) {
    if (std::fflush(stdout) != 0) {
      error = "cannot write PCM to standard output";
      return false;
    }
    return true;
  }
  if (file_ == nullptr) return true;
  int result = sf_close(file_);
  file_ = nullptr;
  if (result != 0) {
    error = "cannot finish " + files_.back() + ": " + sf_error_number(result);
    return false;
  }
  return true;
}

} // namespace aacdec
