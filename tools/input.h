// Where aacdec's compressed input comes from, and what it looks like.
#ifndef AACDEC_INPUT_H
#define AACDEC_INPUT_H

#include "options.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace aacdec {

enum class ProbedFormat { Adts, Adif, Unknown };

struct Probe {
  ProbedFormat format = ProbedFormat::Unknown;
  uint64_t tagBytes = 0;  // leading ID3v2 tags, footers included
  uint64_t skipBytes = 0; // bytes after the tags before the first ADTS header
};

// Looks at the start of `data`: leading ID3v2 tags, then the "ADIF" magic, or the first ADTS
// header confirmed by what follows its frame. `data` may be a prefix of the stream.
Probe probe_stream(const uint8_t *data, size_t size);

// A file read in host buffers of a fixed size, or a directory of frames, one per buffer.
class InputSource {
public:
  InputSource() = default;
  ~InputSource();
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;

  bool open(const std::string &path, uint32_t chunk, std::string &error);
  bool isDirectory() const {
    return !frameFiles_.empty();
  }
  // Up to `size` bytes from `offset` of a file, or the first frame file of a directory,
  // without moving the read position; for probing.
  bool peek(uint64_t offset, size_t size, std::vector<uint8_t> &bytes, std::string &error);
  // Skips `bytes` at the start of a file (tags the decoder is not asked to skip).
  bool skip(uint64_t bytes, std::string &error);
  // The next host buffer; an empty one at the end of the input.
  bool next(std::vector<uint8_t> &buffer, std::string &error);

  uint64_t totalBytes() const {
    return totalBytes_;
  }
  uint64_t bytesRead() const {
    return bytesRead_;
  }

private:
  bool readFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

  std::string path_;
  FILE *file_ = nullptr;
  uint32_t chunk_ = 0;
  std::vector<std::string> frameFiles_;
  size_t nextFrame_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t bytesRead_ = 0;
};

} // namespace aacdec

#endif
