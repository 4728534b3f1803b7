// A descriptor that PCM goes to, written through a buffer: a file, a FIFO, a device or standard
// output. Whether it can seek decides whether a header can be completed at the end.
#ifndef AACDEC_OUTPUT_FD_H
#define AACDEC_OUTPUT_FD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aacdec {

class OutputFd {
public:
  // Takes `fd` (closed by close() unless it is standard output); `name` is for messages.
  OutputFd(int fd, const std::string &name);
  ~OutputFd();
  OutputFd(const OutputFd &) = delete;
  OutputFd &operator=(const OutputFd &) = delete;

  // A regular file opened at a known offset and not for appending: written bytes can be
  // rewritten. Pipes, FIFOs, terminals and devices cannot.
  bool seekable() const {
    return seekable_;
  }
  const std::string &name() const {
    return name_;
  }
  bool write(const void *bytes, size_t size, std::string &error);
  // Moves to `offset` bytes from where the output began (seekable output only).
  bool seek(uint64_t offset, std::string &error);
  // Bytes from where the output began to the write position.
  uint64_t position() const {
    return position_;
  }
  bool flush(std::string &error);
  // Flushes and closes the descriptor (standard output stays open).
  bool close(std::string &error);

private:
  bool fail(std::string &error, const char *what);
  bool write_all(const uint8_t *bytes, size_t size, std::string &error);

  int fd_;
  std::string name_;
  bool seekable_ = false;
  uint64_t origin_ = 0;   // the descriptor's offset when the output began
  uint64_t position_ = 0; // of the next byte written, from the origin
  std::vector<uint8_t> buffer_;
};

} // namespace aacdec

#endif
