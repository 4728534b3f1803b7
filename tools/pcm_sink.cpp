/*
 * Routes decoded PCM into WAV, FLAC or raw output. begin() opens a target and a writer for a
 * format, write() puts the channels into output order and passes them on, finish() completes the
 * writer and closes the descriptor, and commit() renames the temporary files to their final names.
 * Each output opened is kept in targets_, whose size also numbers the files when the format
 * changes. Without commit() the destructor deletes the temporaries.
 */
#include "pcm_sink.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aacdec {

namespace {

// Case does not matter, so "OUT.WAV" counts as .wav. The length is compared first to keep the
// pointer inside the name.
bool has_suffix(const std::string &name, const char *suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

const char *kind_name(SinkKind kind) {
  switch (kind) {
  case SinkKind::Wav:
    return "WAV";
  case SinkKind::Flac:
    return "FLAC";
  case SinkKind::Raw:
    break;
  }
  return "raw PCM";
}

// Passes PCM through without a header, so finish() has nothing to complete. It keeps a reference
// to the OutputFd and must go before it. Two channels at 24 bits make a frame of 6 bytes.
class RawWriter : public PcmWriter {
public:
  RawWriter(OutputFd &out, const PcmFormat &format)
      : out_(out), frameBytes_(format.channels * format.depth / 8) {}
  bool write(const uint8_t *pcm, uint32_t frames, std::string &error) override {
    return out_.write(pcm, size_t(frames) * frameBytes_, error);
  }
  bool finish(std::string &) override {
    return true;
  }

private:
  OutputFd &out_;
  uint32_t frameBytes_;
};

// True when each output channel comes from the same place in the decoder's frame, which lets
// write() skip the copy.
bool in_order(const ChannelLayout &layout) {
  for (uint32_t k = 0; k < layout.source.size(); ++k)
    if (layout.source[k] != k) return false;
  return true;
}

// Output order from the decoder's, a sample of `T` at a time.
template <typename T>
void reorder(const uint8_t *from, uint8_t *to, uint32_t frames, const ChannelLayout &layout) {
  const uint32_t n = layout.channels;
  for (uint32_t f = 0; f < frames; ++f) {
    // layout.source[k] is the decoder's position of output channel k: a source of {2, 0, 1} puts
    // the decoder's third sample first. `from` and `to` must not overlap, or samples would be
    // overwritten before they are read. memcpy is used because the bytes need not be aligned for
    // T.
    for (uint32_t k = 0; k < n; ++k)
      std::memcpy(to + (size_t(f) * n + k) * sizeof(T),
                  from + (size_t(f) * n + layout.source[k]) * sizeof(T), sizeof(T));
  }
}

// Three bytes without padding, so that sizeof matches packed 24-bit samples.
struct Sample24 {
  uint8_t bytes[3];
};

// The mode a new file gets: that of the file it replaces, else what the umask leaves.
mode_t mode_for(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A link is replaced where it leads, so that the link stays.
std::string resolved_path(const std::string &name) {
  struct stat st;
  char resolved[PATH_MAX];
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      realpath(name.c_str(), resolved) != nullptr)
    return resolved;
  return name;
}

// A temporary file beside `path`: .NAME.aacdec-XXXXXX.
int create_temporary(const std::string &path, std::string &temporary) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + base + ".aacdec-XXXXXX";
  // mkstemp writes over the X's, so it needs a buffer it can change, ending in a null.
  // "music/out.wav" gives "music/.out.wav.aacdec-" and six characters; staying in that folder lets
  // commit() use a plain rename.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd >= 0) temporary = name.data();
  return fd;
}

} // namespace

// An explicit choice wins over the name. False means that the name alone does not tell the format.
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
    // Refuses an unknown extension on a regular file, a folder or a name that does not exist yet.
    if (stat(output.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
    kind = SinkKind::Wav;
  }
  return true;
}

// Index 2 turns "out.wav" into "out-2.wav". A dot in a folder name or at the start of the file
// name begins no extension: "a.b/out" gives "a.b/out-2" and ".wav" gives ".wav-2".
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

// The writer goes first because it may still refer to out_. Targets written directly have no
// temporary and are left as they are.
PcmSink::~PcmSink() {
  writer_.reset();
  out_.reset();
  if (committed_) return;
  for (const Target &target : targets_)
    if (!target.temporary.empty()) unlink(target.temporary.c_str());
}

// Compares device and inode rather than names, so a link to the input or another spelling of its
// path is refused too. A target that does not exist passes.
bool PcmSink::check_target(const std::string &name, std::string &error) const {
  struct stat st;
  if (!protected_ || stat(name.c_str(), &st) != 0) return true;
  if (uint64_t(st.st_dev) != device_ || uint64_t(st.st_ino) != inode_) return true;
  error = name + " is the input: it is not overwritten";
  return false;
}

// A regular file is written under a temporary name; anything else that exists (a FIFO, a
// device) directly.
bool PcmSink::open_target(Target &target, std::string &error) {
  if (!check_target(target.name, error)) return false;
  struct stat st;
  int fd = -1;
  if (stat(target.name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd = open(target.name.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    target.path = resolved_path(target.name);
    const mode_t mode = mode_for(target.path);
    fd = create_temporary(target.path, target.temporary);
    // mkstemp creates the file for its owner only; this gives it the mode the finished file should
    // have.
    if (fd >= 0) fchmod(fd, mode);
  }
  if (fd < 0) {
    error = "cannot write " + target.name + ": " + std::strerror(errno);
    return false;
  }
  out_.reset(new OutputFd(fd, target.name));
  return true;
}

// The next output: standard output once, or the next numbered file.
bool PcmSink::open_next(std::string &error) {
  if (to_stdout()) {
    out_.reset(new OutputFd(STDOUT_FILENO, "standard output"));
    // The empty temporary marks an output written directly: commit() and the destructor pass over
    // it, and begin() will not follow it with a second WAV or FLAC stream.
    targets_.push_back({output_, output_, ""});
    return true;
  }
  Target target;
  target.name = numbered_name(output_, unsigned(targets_.size() + 1));
  target.path = target.name;
  const bool ok = open_target(target, error);
  // The destructor and commit() find temporary files only through this list.
  if (ok || !target.temporary.empty()) targets_.push_back(target);
  return ok;
}

bool PcmSink::start_writer(std::string &error) {
  PcmFormat format;
  format.sampleRate = sampleRate_;
  format.channels = layout_.channels;
  format.depth = depth_;
  format.channelMask = layout_.wavMask;
  switch (kind_) {
  case SinkKind::Wav:
  case SinkKind::Flac:
    writer_ = make_sndfile_writer(*out_, kind_, format, error);
    break;
  case SinkKind::Raw:
    writer_.reset(new RawWriter(*out_, format));
    break;
  }
  return writer_ != nullptr;
}

// Called once the target is in targets_, so the size is the current file's number; open_next adds
// 1 because it runs before that.
std::string PcmSink::segment_name() const {
  if (kind_ == SinkKind::Raw || to_stdout())
    return std::string(kind_name(kind_)) + " to " +
           (to_stdout() ? std::string("standard output") : output_);
  return numbered_name(output_, unsigned(targets_.size()));
}

// Called before the first write and again whenever the stream's format may have changed. Layout
// and order are stored before the early return, so a change in the source order alone takes effect
// without a new file.
bool PcmSink::begin(uint32_t sampleRate, const ChannelLayout &layout, std::string &error) {
  const bool sameFormat = started() && sampleRate == sampleRate_ &&
                          layout.channels == layout_.channels && layout.wavMask == layout_.wavMask;
  const bool wasStarted = started();
  sampleRate_ = sampleRate;
  layout_ = layout;
  inOrder_ = in_order(layout);
  if (sameFormat) return true;
  const std::string format = std::to_string(sampleRate) + " Hz, " + layout.describe();
  // out_ stays open here; only the writer is replaced, as the size of a frame may differ.
  if (wasStarted && kind_ == SinkKind::Raw) {
    std::fprintf(stderr,
                 "aacdec: warning: the stream changes to %s; raw PCM goes on in the new format\n",
                 format.c_str());
  } else if (wasStarted && targets_.back().temporary.empty()) {
    error = "the stream changes to " + format + ": a second " + kind_name(kind_) +
            " stream cannot follow on " + (to_stdout() ? std::string("standard output") : output_) +
            "; write to a file (out.wav, out-2.wav, ...) or raw PCM";
    return false;
  } else {
    if (wasStarted && !finish(error)) return false;
    if (!open_next(error)) return false;
  }
  if (!start_writer(error)) return false;
  segments_.push_back({segment_name(), sampleRate, layout, 0});
  return true;
}

bool PcmSink::write(const uint8_t *pcm, uint32_t bytes, std::string &error) {
  const uint32_t bytesPerSample = depth_ / 8;
  const uint32_t n = layout_.channels;
  const uint32_t frameBytes = n * bytesPerSample;
  // Zero channels must be tested first, or the remainder would divide by zero. With 6 channels at
  // 16 bits a frame is 12 bytes, so 24576 bytes are 2048 frames.
  if (n == 0 || bytes % frameBytes != 0) {
    error = "decoder output of " + std::to_string(bytes) + " bytes does not fit " +
            std::to_string(n) + " channels";
    return false;
  }
  const uint32_t frames = bytes / frameBytes;
  // Needs a successful begin(), which adds the segment and sets the writer.
  segments_.back().frames += frames;
  if (inOrder_) return writer_->write(pcm, frames, error);
  reordered_.resize(bytes);
  if (bytesPerSample == 2)
    reorder<uint16_t>(pcm, reordered_.data(), frames, layout_);
  else if (bytesPerSample == 3)
    reorder<Sample24>(pcm, reordered_.data(), frames, layout_);
  else
    reorder<uint32_t>(pcm, reordered_.data(), frames, layout_);
  return writer_->write(reordered_.data(), frames, error);
}

// The writer finishes first, since it may still have output for out_ to flush. The descriptor is
// closed even if the writer failed, and the first error is the one reported. With nothing open
// this succeeds.
bool PcmSink::finish(std::string &error) {
  bool ok = writer_ == nullptr || writer_->finish(error);
  writer_.reset();
  std::string closeError;
  if (out_ != nullptr && !out_->close(closeError) && ok) {
    error = closeError;
    ok = false;
  }
  out_.reset();
  return ok;
}

bool PcmSink::commit(std::string &error) {
  // Set before the renames: from here on this loop, not the destructor, removes what cannot be
  // renamed. finish() must have run, as renaming flushes nothing. One failure does not stop the
  // others, and `error` keeps the first.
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

} // namespace aacdec
