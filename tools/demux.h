// Container input through libavformat, for demuxing only: it hands out the AAC stream's
// packets and what the container says about them; the decoding is the library's.
#ifndef AACDEC_DEMUX_H
#define AACDEC_DEMUX_H

#include "input.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace aacdec {

// The container format libavformat sees in the first bytes of an input, "" when it sees none
// that aacdec demuxes with it (raw ADTS among them: the library reads that itself).
std::string probe_container(const std::vector<uint8_t> &head);

struct ContainerStream {
  std::string format;     // libavformat's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  std::string formatLong; // e.g. "QuickTime / MOV"
  std::string label;      // what the report calls it, e.g. "MP4", "MPEG-TS"
  int index = -1;
  uint32_t rate = 0; // as the container states it
  uint32_t channels = 0;
  std::vector<uint8_t> codecData; // AudioSpecificConfig; empty for ADTS packets
  bool adts = false;              // packets are ADTS frames
  bool latm = false;              // packets are LOAS frames (MPEG-TS stream type 0x11)
  bool canSeek = false;           // --start may seek instead of decoding from the start
};

struct ContainerPacket {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  int64_t frameIndex = -1; // from the timestamp, counted from the stream's first packet
  uint32_t skipStart = 0;  // samples the container marks to drop at the packet's start ...
  uint32_t skipEnd = 0;    // ... and end
  bool discard = false;    // decode, but drop the output
};

class Demuxer {
public:
  Demuxer() = default;
  ~Demuxer();
  Demuxer(const Demuxer &) = delete;
  Demuxer &operator=(const Demuxer &) = delete;

  // Opens the input: a regular file by name, anything else through `input` (a container that
  // needs to seek, MP4 above all, is first copied into a temporary file).
  bool open(InputSource &input, std::string &error);
  const ContainerStream &stream() const {
    return stream_;
  }
  // The next packet of the AAC stream; `end` at the end of input.
  bool next(ContainerPacket &packet, bool &end, std::string &error);
  // Goes to a packet at or before `frameIndex`; false when the container cannot.
  bool seekToFrame(int64_t frameIndex);
  // The samples the first packet marks to drop at its start (the encoder delay).
  uint32_t initialSkip() const {
    return initialSkip_;
  }
  uint64_t bytesRead() const;
  uint64_t totalBytes() const {
    return totalBytes_;
  }

private:
  bool openContext(InputSource &input, bool spool, std::string &error);
  bool findStream(std::string &error);
  bool readPacket(bool &end, std::string &error);
  int64_t frameIndexOf(int64_t pts) const;

  AVFormatContext *context_ = nullptr;
  AVIOContext *io_ = nullptr;
  AVPacket *packet_ = nullptr;
  std::deque<AVPacket *> queued_; // read while looking for the stream
  FILE *spool_ = nullptr;
  InputSource *input_ = nullptr;
  ContainerStream stream_;
  int64_t firstPts_ = INT64_MIN;
  double ticksPerFrame_ = 0;
  uint32_t initialSkip_ = 0;
  uint64_t totalBytes_ = 0;

  static int readInput(void *opaque, uint8_t *buffer, int size);
  static int readSpool(void *opaque, uint8_t *buffer, int size);
  static int64_t seekSpool(void *opaque, int64_t offset, int whence);
};

} // namespace aacdec

#endif
