// Where aacdec's compressed input comes from, and what it looks like.
#ifndef AACDEC_INPUT_H
#define AACDEC_INPUT_H

#include "options.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace aacdec {

enum class ProbedFormat { Adts, Adif, Loas, Unknown };

struct Probe {
  ProbedFormat format = ProbedFormat::Unknown;
  uint64_t tagBytes = 0;  // leading ID3v2 tags, footers included
  uint64_t skipBytes = 0; // bytes after the tags before the first ADTS or LOAS header
};

// Looks at the start of `data`: leading ID3v2 tags, then the "ADIF" magic, or the first ADTS
// or LOAS header confirmed by what follows its frame. `data` may be a prefix of the stream.
Probe probe_stream(const uint8_t *data, size_t size);

// A file, standard input ("-") or a pipe read in host buffers of a fixed size, or a directory
// of frames, one per buffer. The bytes looked at for probing are kept and handed out first, so
// that input which cannot seek is probed as well.
class InputSource {
public:
  InputSource() = default;
  ~InputSource();
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;

  bool open(const std::string &path, uint32_t chunk, std::string &error);
  bool is_directory() const {
    return !frameFiles_.empty();
  }
  bool is_stdin() const {
    return path_ == "-";
  }
  // A regular file, which a demuxer may open again by name and seek in.
  bool is_regular_file() const {
    return regular_;
  }
  const std::string &path() const {
    return path_;
  }
  // How the input is named in messages.
  std::string name() const {
    return is_stdin() ? "standard input" : path_;
  }
  // Device and inode of the input (a file, or what standard input reads).
  bool identity(uint64_t &device, uint64_t &inode) const;

  // Up to `size` bytes from `offset` of a file, or the first frame file of a directory,
  // without moving the read position; for probing, before anything is read.
  bool peek(uint64_t offset, size_t size, std::vector<uint8_t> &bytes, std::string &error);
  // Skips `bytes` at the start of a file (tags the decoder is not asked to skip).
  bool skip(uint64_t bytes, std::string &error);
  // The next host buffer; an empty one at the end of the input.
  bool next(std::vector<uint8_t> &buffer, std::string &error);
  // Up to `size` bytes into `dst`; 0 at the end of input, -1 on a read error.
  long read(uint8_t *dst, size_t size);
  // Called before a read that has to wait for a pipe or terminal (a live stream), so that
  // the output written so far can be handed on meanwhile.
  void on_wait(std::function<void()> hook) {
    onWait_ = std::move(hook);
  }

  uint64_t total_bytes() const {
    return totalBytes_;
  }
  uint64_t bytes_read() const {
    return bytesRead_;
  }

private:
  bool read_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);
  bool fill_head(uint64_t size, std::string &error);

  std::string path_;
  int fd_ = -1;
  bool ownFd_ = false;
  bool regular_ = false;
  bool regularFd_ = false; // a file, also when it is standard input
  bool eof_ = false;
  uint32_t chunk_ = 0;
  std::vector<uint8_t> head_; // bytes read for probing, handed out before the rest
  size_t headUsed_ = 0;
  std::vector<std::string> frameFiles_;
  size_t nextFrame_ = 0;
  uint64_t totalBytes_ = 0; // 0 when unknown
  uint64_t bytesRead_ = 0;
  std::function<void()> onWait_;
};

} // namespace aacdec

#endif
