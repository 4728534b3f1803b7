#include "pcm_sink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool sink_kind_for(const std::string &output, OutputFormatChoice choice, SinkKind &kind) {
  switch (choice) {
  case OutputFormatChoice::Wav:
    kind = SinkKind::Wav;
    return true;
  case OutputFormatChoice::Flac:
    kind = SinkKind::Flac;
    return true;
  case OutputFormatChoice::Raw:
    kind = SinkKind::Raw;
    return true;
  case OutputFormatChoice::ByName:
    break;
  }
  if (output == "-") {
    kind = SinkKind::Raw;
  } else if (has_suffix(output, ".wav")) {
    kind = SinkKind::Wav;
  } else if (has_suffix(output, ".flac")) {
    kind = SinkKind::Flac;
  } else {
    // A device or a pipe (/dev/null, a process substitution) holds no file to spoil.
    struct stat st;
    if (stat(output.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
    kind = SinkKind::Wav;
  }
  return true;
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

PcmSink::PcmSink(const std::string &output, SinkKind kind, uint32_t depth)
    : output_(output), kind_(kind), depth_(depth) {}

PcmSink::~PcmSink() {
  if (file_ != nullptr) sf_close(file_);
  if (raw_ != nullptr) std::fclose(raw_);
  if (committed_) return;
  for (const Target &target : targets_)
    if (!target.temporary.empty()) unlink(target.temporary.c_str());
}

bool PcmSink::checkTarget(const std::string &name, std::string &error) const {
  struct stat st;
  if (!protected_ || stat(name.c_str(), &st) != 0) return true;
  if (uint64_t(st.st_dev) != device_ || uint64_t(st.st_ino) != inode_) return true;
  error = name + " is the input: it is not overwritten";
  return false;
}

bool PcmSink::openFile(std::string &error) {
  Target target;
  target.name = numbered_name(output_, unsigned(targets_.size() + 1));
  target.path = target.name;
  if (!checkTarget(target.name, error)) return false;
  struct stat st;
  int fd = -1;
  mode_t mode = 0666;
  if (stat(target.name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd = open(target.name.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    if (lstat(target.name.c_str(), &st) == 0) {
      char resolved[PATH_MAX];
      if (S_ISLNK(st.st_mode) && realpath(target.name.c_str(), resolved) != nullptr)
        target.path = resolved;
      if (stat(target.path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode &= ~mask;
    }
    const size_t slash = target.path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
    const std::string base =
        slash == std::string::npos ? target.path : target.path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".aacdec-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd >= 0) {
      target.temporary = name.data();
      fchmod(fd, mode);
    }
  }
  if (fd < 0) {
    error = "cannot write " + target.name + ": " + std::strerror(errno);
    return false;
  }
  targets_.push_back(target);
  files_.push_back(target.name);
  if (kind_ == SinkKind::Raw) {
    raw_ = fdopen(fd, "wb");
    if (raw_ == nullptr) {
      close(fd);
      error = "cannot write " + target.name + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  SF_INFO info = {};
  info.samplerate = int(sampleRate_);
  info.channels = int(layout_.channels);
  info.format = sndfile_format(kind_, layout_.channels, depth_);
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file_ == nullptr) {
    close(fd);
    error = "cannot write " + target.name + ": " + sf_strerror(nullptr);
    return false;
  }
  // The map gives WAVE_FORMAT_EXTENSIBLE its channel mask.
  if (kind_ == SinkKind::Wav && !layout_.sfMap.empty() && layout_.channels > 2 &&
      sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, layout_.sfMap.data(),
                 int(layout_.sfMap.size() * sizeof(int))) != SF_TRUE) {
    error = "cannot set the channel mask of " + target.name;
    return false;
  }
  return true;
}

bool PcmSink::commit(std::string &error) {
  committed_ = true;
  bool ok = true;
  for (const Target &target : targets_) {
    if (target.temporary.empty()) continue;
    if (rename(target.temporary.c_str(), target.path.c_str()) != 0) {
      if (ok)
        error = "cannot rename the finished output to " + target.name + ": " + std::strerror(errno);
      unlink(target.temporary.c_str());
      ok = false;
    }
  }
  return ok;
}

bool PcmSink::writeRaw(const uint8_t *bytes, uint32_t size, std::string &error) {
  FILE *to = toStdout() ? stdout : raw_;
  if (std::fwrite(bytes, 1, size, to) == size) return true;
  error = "cannot write PCM to " + (toStdout() ? std::string("standard output") : files_.back());
  return false;
}

bool PcmSink::begin(uint32_t sampleRate, const ChannelLayout &layout, std::string &error) {
  const bool sameFormat = started() && sampleRate == sampleRate_ &&
                          layout.channels == layout_.channels && layout.wavMask == layout_.wavMask;
  const bool wasStarted = started();
  sampleRate_ = sampleRate;
  layout_ = layout;
  if (sameFormat) return true;
  if (kind_ == SinkKind::Raw) {
    segments_.push_back({toStdout() ? "raw PCM to standard output" : "raw PCM to " + output_,
                         sampleRate, layout, 0});
    if (wasStarted)
      std::fprintf(stderr,
                   "aacdec: warning: the stream changes to %u Hz, %s; raw PCM goes on in the new "
                   "format\n",
                   sampleRate, layout.describe().c_str());
    return wasStarted || toStdout() || openFile(error);
  }
  segments_.push_back({numbered_name(output_, unsigned(files_.size() + 1)), sampleRate, layout, 0});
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
  if (kind_ == SinkKind::Raw) return writeRaw(bytes_.data(), bytes, error);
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
  if (kind_ == SinkKind::Raw && toStdout()) {
    if (std::fflush(stdout) != 0) {
      error = "cannot write PCM to standard output";
      return false;
    }
    return true;
  }
  if (raw_ != nullptr) {
    const bool ok = std::fclose(raw_) == 0;
    raw_ = nullptr;
    if (!ok) error = "cannot finish " + files_.back();
    return ok;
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
