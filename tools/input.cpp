#include "input.h"

#include "interrupt.h"
#include "latm.h"
#include "stream_info.h"

#include "aacd_stream_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aacdec {

namespace {

const size_t kStreamProbeBytes = 16384;

// An ADTS or LOAS header counts when the next frame's header of its kind, or an ID3v2 tag,
// follows its frame. At the very start a frame that reaches the end of the data counts too (a
// one-frame file); deeper in, where a stray syncword is likelier, it does not.
bool confirmed_frame_at(uint32_t (*frame_length)(const uint8_t *, size_t), const uint8_t *p,
                        size_t size, bool atStart) {
  uint32_t length = frame_length(p, size);
  if (length == 0) return false;
  if (length + ID3V2_HEADER_BYTES > size) return atStart && length <= size;
  return frame_length(p + length, size - length) != 0 ||
         id3_tag_length(p + length, size - length) != 0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number written at `pos`, without leading zeros; `pos` moves past it.
std::string number_at(const std::string &name, size_t &pos) {
  size_t end = pos;
  while (end < name.size() && is_digit(name[end])) ++end;
  size_t first = pos;
  while (first + 1 < end && name[first] == '0') ++first;
  pos = end;
  return name.substr(first, end - first);
}

// Compares names so that embedded numbers sort by value: 2.aac before 10.aac.
bool natural_less(const std::string &a, const std::string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::string x = number_at(a, i), y = number_at(b, j);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
    } else if (a[i] != b[j]) {
      return a[i] < b[j];
    } else {
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

bool list_frame_files(const std::string &dir, std::vector<std::string> &files, std::string &error) {
  std::error_code failure;
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir, failure)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.' && entry.is_regular_file()) names.push_back(name);
  }
  if (failure) {
    error = "cannot read directory " + dir + ": " + failure.message();
    return false;
  }
  std::sort(names.begin(), names.end(), natural_less);
  for (const auto &name : names) files.push_back(dir + "/" + name);
  if (files.empty()) error = dir + " holds no frame files";
  return !files.empty();
}

} // namespace

Probe probe_stream(const uint8_t *data, size_t size) {
  Probe probe;
  while (uint64_t tag = id3_tag_length(data + probe.tagBytes, size - probe.tagBytes)) {
    probe.tagBytes += tag;
    if (probe.tagBytes >= size) return probe;
  }
  const uint8_t *p = data + probe.tagBytes;
  const size_t left = size - probe.tagBytes;
  if (left >= 4 && std::memcmp(p, "ADIF", 4) == 0) {
    probe.format = ProbedFormat::Adif;
    return probe;
  }
  // A stream cut out of a broadcast may begin inside a frame.
  for (size_t i = 0; i + kLoasHeaderBytes <= left; ++i) {
    const ProbedFormat found =
        confirmed_frame_at(adts_frame_length, p + i, left - i, i == 0)   ? ProbedFormat::Adts
        : confirmed_frame_at(loas_frame_length, p + i, left - i, i == 0) ? ProbedFormat::Loas
                                                                         : ProbedFormat::Unknown;
    if (found != ProbedFormat::Unknown) {
      probe.format = found;
      probe.skipBytes = i;
      break;
    }
  }
  return probe;
}

InputSource::~InputSource() {
  if (ownFd_ && fd_ >= 0) ::close(fd_);
}

bool InputSource::open(const std::string &path, uint32_t chunk, std::string &error) {
  path_ = path;
  chunk_ = chunk;
  struct stat st;
  if (is_stdin()) {
    fd_ = STDIN_FILENO;
    if (fstat(fd_, &st) != 0) {
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
  } else {
    if (stat(path.c_str(), &st) != 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!list_frame_files(path, frameFiles_, error)) return false;
      for (const auto &file : frameFiles_) {
        if (stat(file.c_str(), &st) == 0) totalBytes_ += uint64_t(st.st_size);
      }
      return true;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    ownFd_ = true;
  }
  regular_ = S_ISREG(st.st_mode) && !is_stdin();
  regularFd_ = S_ISREG(st.st_mode);
  if (S_ISREG(st.st_mode)) totalBytes_ = uint64_t(st.st_size);
  return true;
}

bool InputSource::identity(uint64_t &device, uint64_t &inode) const {
  struct stat st;
  const int r = fd_ >= 0 ? fstat(fd_, &st) : stat(path_.c_str(), &st);
  if (r != 0) return false;
  device = uint64_t(st.st_dev);
  inode = uint64_t(st.st_ino);
  return true;
}

bool InputSource::read_file(const std::string &path, std::vector<uint8_t> &bytes,
                            std::string &error) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read " + path;
  return ok;
}

// Reads until the kept head holds `size` bytes or the input ends.
bool InputSource::fill_head(uint64_t size, std::string &error) {
  while (!eof_ && head_.size() < size) {
    const size_t have = head_.size();
    head_.resize(size_t(size));
    const ssize_t n = ::read(fd_, head_.data() + have, size_t(size) - have);
    if (n < 0 && errno == EINTR && interrupt_signal() == 0) {
      head_.resize(have);
      continue;
    }
    head_.resize(have + (n > 0 ? size_t(n) : 0));
    if (n < 0) {
      error = "cannot read " + name() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) eof_ = true;
  }
  return true;
}

bool InputSource::peek(uint64_t offset, size_t size, std::vector<uint8_t> &bytes,
                       std::string &error) {
  if (is_directory()) return read_file(frameFiles_[0], bytes, error);
  // A pipe may be a live stream: probing takes what one frame or a container's header needs
  // rather than wait for more.
  const uint64_t need = regularFd_ ? size : std::min<uint64_t>(size, kStreamProbeBytes);
  if (!fill_head(offset + need, error)) return false;
  const size_t from = size_t(std::min<uint64_t>(offset, head_.size()));
  const size_t to = std::min(head_.size(), from + size);
  bytes.assign(head_.begin() + long(from), head_.begin() + long(to));
  return true;
}

bool InputSource::skip(uint64_t bytes, std::string &error) {
  if (is_directory() || bytes == 0) return true;
  uint8_t block[65536];
  while (bytes > 0) {
    const long n = read(block, size_t(std::min<uint64_t>(bytes, sizeof block)));
    if (n < 0) {
      error = "cannot read " + name();
      return false;
    }
    if (n == 0) break;
    bytes -= uint64_t(n);
  }
  return true;
}

long InputSource::read(uint8_t *dst, size_t size) {
  if (headUsed_ < head_.size()) {
    const size_t n = std::min(size, head_.size() - headUsed_);
    std::memcpy(dst, head_.data() + headUsed_, n);
    headUsed_ += n;
    bytesRead_ += n;
    if (headUsed_ == head_.size()) {
      head_.clear();
      head_.shrink_to_fit();
      headUsed_ = 0;
    }
    return long(n);
  }
  if (eof_ || size == 0) return 0;
  if (onWait_ && !regularFd_) {
    pollfd ready = {fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0) onWait_();
  }
  for (;;) {
    const ssize_t n = ::read(fd_, dst, size);
    if (n < 0 && errno == EINTR && interrupt_signal() != 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) eof_ = true;
    bytesRead_ += size_t(n);
    return long(n);
  }
}

bool InputSource::next(std::vector<uint8_t> &buffer, std::string &error) {
  if (is_directory()) {
    // An empty frame file is passed over: an empty buffer ends the input.
    buffer.clear();
    while (buffer.empty() && nextFrame_ < frameFiles_.size()) {
      if (!read_file(frameFiles_[nextFrame_++], buffer, error)) return false;
    }
    bytesRead_ += buffer.size();
    return true;
  }
  // A huge chunk never needs more memory than the rest of a file; a pipe gets the chunk.
  const uint64_t left = totalBytes_ > bytesRead_ ? totalBytes_ - bytesRead_ : 0;
  const size_t want = left > 0 ? size_t(std::min<uint64_t>(chunk_, left)) : chunk_;
  buffer.resize(want);
  size_t filled = 0;
  // Fills the whole buffer where the input allows: a pipe delivers in pieces of its own.
  while (filled < want) {
    const long n = read(buffer.data() + filled, want - filled);
    if (n < 0) {
      error = "cannot read " + name() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    filled += size_t(n);
  }
  buffer.resize(filled);
  return true;
}

} // namespace aacdec
