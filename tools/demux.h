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

struct AvLibrary;

// What libavformat sees in the first bytes of an input.
struct ContainerProbe {
  std::string format;     // libavformat's name, "" when it sees nothing it knows
  std::string formatLong; // e.g. "MP2/3 (MPEG audio layer 2/3)"
  bool demuxed = false;   // one that aacdec demuxes (raw ADTS is not: the library reads it)
  bool confident = false; // the bytes say so, not merely fit
  std::string audio;      // the audio codecs its header names, e.g. "opus"; may be empty
};

// False with `error` set when libavformat cannot be loaded.
bool probe_container(const std::vector<uint8_t> &head, ContainerProbe &probe, std::string &error);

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
  bool seek_to_frame(int64_t frameIndex);
  // The samples the first packet marks to drop at its start (the encoder delay).
  uint32_t initial_skip() const {
    return initialSkip_;
  }
  uint64_t bytes_read() const;
  uint64_t total_bytes() const {
    return totalBytes_;
  }

private:
  bool open_context(InputSource &input, bool spool, std::string &error);
  bool find_stream(std::string &error);
  bool pick_aac_stream(std::string &error);
  bool queue_first_packet(std::string &error);
  bool read_first_packet(std::string &error);
  bool read_packet(bool &end, std::string &error);
  int64_t frame_index_of(int64_t pts) const;

  const AvLibrary *av_ = nullptr;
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

  static int read_input(void *opaque, uint8_t *buffer, int size);
  static int read_spool(void *opaque, uint8_t *buffer, int size);
  static int64_t seek_spool(void *opaque, int64_t offset, int whence);
};

} // namespace aacdec

#endif
