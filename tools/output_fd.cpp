/*
 * Collects output in a 64 KiB buffer and passes it to a file descriptor with write(). position_
 * counts the bytes accepted, buffered ones included, so the buffer always begins at position_
 * minus its size. Buffered bytes reach the descriptor when the buffer fills, on flush() or seek(),
 * and at close(); the destructor does not flush.
 */
#include "output_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aacdec {

namespace {

// Large enough that a write call costs little beside the bytes it moves.
const size_t kBufferBytes = 64 * 1024;

} // namespace

OutputFd::OutputFd(int fd, const std::string &name) : fd_(fd), name_(name) {
  buffer_.reserve(kBufferBytes);
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  seekable_ =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) && at >= 0;
  if (seekable_) origin_ = uint64_t(at);
}

OutputFd::~OutputFd() {
  if (fd_ > STDERR_FILENO) ::close(fd_);
}

// Reads errno, so it must directly follow the call that failed.
bool OutputFd::fail(std::string &error, const char *what) {
  error = std::string("cannot ") + what + " " + name_ + ": " + std::strerror(errno);
  return false;
}

bool OutputFd::write_all(const uint8_t *bytes, size_t size, std::string &error) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error, "write");
    done += size_t(n);
  }
  return true;
}

// The buffer is emptied after a failure too: the bytes are not tried again.
bool OutputFd::flush(std::string &error) {
  const bool ok = write_all(buffer_.data(), buffer_.size(), error);
  buffer_.clear();
  return ok;
}

bool OutputFd::write(const void *bytes, size_t size, std::string &error) {
  const uint8_t *from = static_cast<const uint8_t *>(bytes);
  while (size > 0) {
    // Each write ends on a multiple of the buffer's size in the output: the kernel then
    // copies whole pages.
    const size_t limit = kBufferBytes - size_t((position_ - buffer_.size()) % kBufferBytes);
    // After seek(100) the limit is 65436, which brings the next flush back to a multiple of 65536.
    const size_t n = std::min(size, limit - buffer_.size());
    buffer_.insert(buffer_.end(), from, from + n);
    position_ += n;
    from += n;
    size -= n;
    if (buffer_.size() == limit && !flush(error)) return false;
  }
  return true;
}

bool OutputFd::seek(uint64_t offset, std::string &error) {
  if (!flush(error)) return false;
  // No system call has failed in this case, so errno is set for the message.
  if (!seekable_) errno = ESPIPE;
  if (!seekable_ || lseek(fd_, off_t(origin_ + offset), SEEK_SET) < 0)
    return fail(error, "seek in");
  position_ = offset;
  return true;
}

bool OutputFd::close(std::string &error) {
  const bool flushed = flush(error);
  if (fd_ <= STDERR_FILENO) return flushed;
  const int r = ::close(fd_);
  // Set even if closing failed, so that the destructor does not close the number again.
  fd_ = -1;
  if (flushed && r != 0) return fail(error, "finish");
  return flushed;
}

} // namespace aacdec
