// Where decoded PCM goes: WAV, FLAC or raw PCM, to a file, a FIFO or device, or standard output.
#ifndef AACDEC_PCM_SINK_H
#define AACDEC_PCM_SINK_H

#include "channel_layout.h"
#include "options.h"
#include "output_fd.h"
#include "pcm_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aacdec {

// What to write to `output`: as --output-format says, or by the name's extension (.wav,
// .flac, "-" for raw PCM on standard output); WAV to a device or a pipe. False for another
// name without the option.
bool sink_kind_for(const std::string &output, OutputFormatChoice choice, SinkKind &kind);

// The name of the n-th output file (1-based): out.wav, out-2.wav, out-3.wav, ...
std::string numbered_name(const std::string &output, unsigned index);

// One stretch of output in one format: a file, or a stretch of raw PCM.
struct OutputSegment {
  std::string name;
  uint32_t sampleRate;
  ChannelLayout layout;
  uint64_t frames; // sample frames written
};

// Files are written under a temporary name in their folder and take their names only when
// committed: a failed decode leaves what was there before. Standard output ("-") and what is
// not a regular file (a FIFO, a device) are written directly.
class PcmSink {
public:
  PcmSink(const std::string &output, SinkKind kind, uint32_t depth);
  ~PcmSink(); // removes the temporary files of an output not committed
  PcmSink(const PcmSink &) = delete;
  PcmSink &operator=(const PcmSink &) = delete;

  // Starts output in a format. A file that cannot hold it is finished and the next numbered
  // file is opened; raw PCM goes on with a warning. WAV or FLAC written directly cannot go on.
  bool begin(uint32_t sampleRate, const ChannelLayout &layout, std::string &error);
  // Writes decoded PCM (depth / 8 little-endian bytes per sample, decoder channel order).
  bool write(const uint8_t *pcm, uint32_t bytes, std::string &error);
  // Hands on the PCM written so far.
  bool flush(std::string &error) {
    return out_ == nullptr || out_->flush(error);
  }
  // Finishes the current output: its header then matches its data.
  bool finish(std::string &error);
  // Gives the finished files their names.
  bool commit(std::string &error);
  // No file may be the one with this device and inode (the input).
  void protect(uint64_t device, uint64_t inode) {
    protected_ = true;
    device_ = device;
    inode_ = inode;
  }
  // An error when `name` exists and is the protected file.
  bool check_target(const std::string &name, std::string &error) const;

  bool to_stdout() const {
    return output_ == "-";
  }
  bool started() const {
    return layout_.channels != 0;
  }
  const std::vector<OutputSegment> &segments() const {
    return segments_;
  }

private:
  struct Target {
    std::string name;      // as given, for messages
    std::string path;      // where it ends up (a link resolved)
    std::string temporary; // empty when written directly
  };

  bool open_next(std::string &error);
  bool open_target(Target &target, std::string &error);
  bool start_writer(std::string &error);
  std::string segment_name() const;

  std::string output_;
  SinkKind kind_;
  uint32_t depth_;
  uint32_t sampleRate_ = 0;
  ChannelLayout layout_;
  bool inOrder_ = true; // the decoder's channel order is the output's
  std::unique_ptr<OutputFd> out_;
  std::unique_ptr<PcmWriter> writer_;
  bool protected_ = false;
  uint64_t device_ = 0, inode_ = 0;
  bool committed_ = false;
  std::vector<Target> targets_;
  std::vector<OutputSegment> segments_;
  std::vector<uint8_t> reordered_;
};

} // namespace aacdec

#endif
