#include "demux.h"

#include "stream_info.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace aacdec {

namespace {

const int kIoBufferBytes = 65536;
const size_t kProbeBytes = 16384;
// While looking for a stream that a container announces only with its packets.
const int kMaxLookaheadPackets = 1000;

struct ContainerKind {
  const char *prefix; // of libavformat's format name
  const char *label;
  bool seeks; // timestamps of every packet, so that --start can seek
};

// The containers aacdec demuxes with libavformat. Raw ADTS ("aac") is not among them: the
// library reads it itself.
const ContainerKind kContainers[] = {
    {"mov", "MP4", true},  {"matroska", "Matroska", true}, {"mpegts", "MPEG-TS", false},
    {"flv", "FLV", false}, {"avi", "AVI", false},          {"caf", "CAF", false},
    {"nut", "NUT", false}, {"asf", "ASF", false},
};

// libavformat opens only these, and only local files: a crafted input cannot make it read a
// playlist's other files or the network.
const char kFormatWhitelist[] = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts,flv,avi,caf,nut,asf";

int open_input(AVFormatContext **context, const std::string &url) {
  AVDictionary *options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int r = avformat_open_input(context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  return r;
}

const ContainerKind *container_kind(const char *name) {
  for (const ContainerKind &kind : kContainers) {
    if (std::strncmp(name, kind.prefix, std::strlen(kind.prefix)) == 0) return &kind;
  }
  return nullptr;
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool adts_sync(const uint8_t *p, size_t size) {
  return size >= 7 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

} // namespace

std::string probe_container(const std::vector<uint8_t> &head) {
  std::vector<uint8_t> padded(head);
  padded.resize(head.size() + AVPROBE_PADDING_SIZE, 0);
  AVProbeData probe = {};
  probe.filename = "";
  probe.buf = padded.data();
  probe.buf_size = int(head.size());
  int score = 0;
  const AVInputFormat *format = av_probe_input_format3(&probe, 1, &score);
  if (format == nullptr || container_kind(format->name) == nullptr) return "";
  return format->name;
}

Demuxer::~Demuxer() {
  for (AVPacket *queued : queued_) av_packet_free(&queued);
  av_packet_free(&packet_);
  avformat_close_input(&context_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (spool_ != nullptr) std::fclose(spool_);
}

int Demuxer::readInput(void *opaque, uint8_t *buffer, int size) {
  const long n = static_cast<Demuxer *>(opaque)->input_->read(buffer, size_t(size));
  if (n < 0) return AVERROR(EIO);
  return n == 0 ? AVERROR_EOF : int(n);
}

int Demuxer::readSpool(void *opaque, uint8_t *buffer, int size) {
  FILE *f = static_cast<Demuxer *>(opaque)->spool_;
  const size_t n = std::fread(buffer, 1, size_t(size), f);
  if (n == 0) return std::ferror(f) ? AVERROR(EIO) : AVERROR_EOF;
  return int(n);
}

int64_t Demuxer::seekSpool(void *opaque, int64_t offset, int whence) {
  Demuxer *self = static_cast<Demuxer *>(opaque);
  if (whence == AVSEEK_SIZE) return int64_t(self->totalBytes_);
  whence &= ~AVSEEK_FORCE;
  if (fseeko(self->spool_, off_t(offset), whence) != 0) return AVERROR(errno);
  return int64_t(ftello(self->spool_));
}

bool Demuxer::openContext(InputSource &input, bool spool, std::string &error) {
  input_ = &input;
  if (input.isRegularFile()) {
    // "file:" keeps a colon in the name from reading as a protocol.
    const int r = open_input(&context_, "file:" + input.path());
    if (r < 0) error = "cannot open " + input.name() + ": " + av_error_text(r);
    return r >= 0;
  }
  if (spool) {
    // The index of an MP4 file is often at its end: a pipe is read to its end first.
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      return false;
    }
    std::vector<uint8_t> block(kIoBufferBytes);
    long n;
    while ((n = input.read(block.data(), block.size())) > 0) {
      if (std::fwrite(block.data(), 1, size_t(n), spool_) != size_t(n)) {
        error = "cannot write a temporary copy of " + input.name();
        return false;
      }
    }
    if (n < 0 || std::fflush(spool_) != 0) {
      error = "cannot read " + input.name();
      return false;
    }
    totalBytes_ = uint64_t(ftello(spool_));
    std::rewind(spool_);
  }
  uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) {
    error = "out of memory";
    return false;
  }
  io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, spool ? readSpool : readInput, nullptr,
                           spool ? seekSpool : nullptr);
  context_ = avformat_alloc_context();
  if (io_ == nullptr || context_ == nullptr) {
    if (io_ == nullptr) av_free(buffer);
    error = "out of memory";
    return false;
  }
  io_->seekable = spool ? AVIO_SEEKABLE_NORMAL : 0;
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int r = open_input(&context_, input.name());
  if (r < 0) error = "cannot open " + input.name() + ": " + av_error_text(r);
  return r >= 0;
}

bool Demuxer::open(InputSource &input, std::string &error) {
  std::vector<uint8_t> head;
  if (!input.isRegularFile() && !input.peek(0, kProbeBytes, head, error)) return false;
  const bool spool = !input.isRegularFile() && probe_container(head).rfind("mov", 0) == 0;
  av_log_set_level(AV_LOG_ERROR);
  if (!openContext(input, spool, error)) return false;
  if (totalBytes_ == 0 && context_->pb != nullptr && avio_size(context_->pb) > 0)
    totalBytes_ = uint64_t(avio_size(context_->pb));
  const ContainerKind *kind = container_kind(context_->iformat->name);
  stream_.format = context_->iformat->name;
  stream_.formatLong = context_->iformat->long_name ? context_->iformat->long_name : "";
  stream_.label = kind ? kind->label : stream_.format;
  packet_ = av_packet_alloc();
  if (packet_ == nullptr) {
    error = "out of memory";
    return false;
  }
  if (!findStream(error)) return false;
  stream_.canSeek = kind != nullptr && kind->seeks && (input.isRegularFile() || spool);
  return true;
}

bool Demuxer::findStream(std::string &error) {
  std::string others;
  int lookahead = 0;
  for (;;) {
    for (unsigned i = 0; i < context_->nb_streams && stream_.index < 0; ++i) {
      const AVCodecParameters *par = context_->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
          (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_AAC_LATM))
        stream_.index = int(i);
    }
    if (stream_.index >= 0 || !(context_->ctx_flags & AVFMTCTX_NOHEADER) ||
        lookahead >= kMaxLookaheadPackets)
      break;
    // Streams that appear with their first packets: the packets are kept for later.
    AVPacket *queued = av_packet_alloc();
    if (queued == nullptr || av_read_frame(context_, queued) < 0) {
      av_packet_free(&queued);
      break;
    }
    queued_.push_back(queued);
    ++lookahead;
  }
  if (stream_.index < 0) {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      const AVCodecParameters *par = context_->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      others += (others.empty() ? "" : ", ") + std::string(avcodec_get_name(par->codec_id));
    }
    error = input_->name() + ": " + stream_.label + " file without an AAC audio stream" +
            (others.empty() ? "" : " (audio: " + others + ")");
    return false;
  }
  // Packets of other streams are not even read.
  for (unsigned i = 0; i < context_->nb_streams; ++i)
    if (int(i) != stream_.index) context_->streams[i]->discard = AVDISCARD_ALL;
  while (!queued_.empty() && queued_.front()->stream_index != stream_.index) {
    av_packet_free(&queued_.front());
    queued_.pop_front();
  }

  const AVStream *st = context_->streams[stream_.index];
  const AVCodecParameters *par = st->codecpar;
  stream_.rate = uint32_t(par->sample_rate);
  stream_.channels = uint32_t(par->ch_layout.nb_channels);
  if (par->extradata != nullptr && par->extradata_size > 0)
    stream_.codecData.assign(par->extradata, par->extradata + par->extradata_size);

  // The first packet tells ADTS framing from raw frames and where the timestamps start.
  bool end = false;
  if (queued_.empty()) {
    if (!readPacket(end, error)) return false;
    if (!end) {
      AVPacket *first = av_packet_clone(packet_);
      if (first == nullptr) {
        error = "out of memory";
        return false;
      }
      queued_.push_back(first);
    }
  }
  if (queued_.empty()) {
    error = input_->name() + ": the AAC stream of the " + stream_.label + " file has no packets";
    return false;
  }
  const AVPacket *first = queued_.front();
  stream_.latm = par->codec_id == AV_CODEC_ID_AAC_LATM;
  stream_.adts = !stream_.latm && adts_sync(first->data, size_t(first->size));
  // A LATM stream carries its AudioSpecificConfig in its frames.
  if (!stream_.adts && !stream_.latm && stream_.codecData.empty()) {
    error = input_->name() + ": the AAC stream has neither an AudioSpecificConfig nor ADTS "
                             "headers";
    return false;
  }
  firstPts_ = first->pts != AV_NOPTS_VALUE ? first->pts : first->dts;
  size_t sideSize = 0;
  const uint8_t *side = av_packet_get_side_data(first, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
  if (side != nullptr && sideSize >= 8) initialSkip_ = AV_RL32(side);
  uint32_t coreRate = 0;
  if (stream_.adts) {
    // Without probing by decoding, the container may not have said; the header says.
    coreRate = sampling_rate_of_index(first->data[2] >> 2 & 0xF);
    if (stream_.rate == 0) stream_.rate = coreRate;
    const uint32_t config = uint32_t(first->data[2] & 1) << 2 | first->data[3] >> 6;
    if (stream_.channels == 0) stream_.channels = config == 7 ? 8 : config;
  } else {
    const AudioConfig config =
        parse_audio_specific_config(stream_.codecData.data(), stream_.codecData.size());
    coreRate = config.valid ? config.coreRate : 0;
  }
  if (coreRate != 0 && st->time_base.num > 0 && st->time_base.den > 0)
    ticksPerFrame_ = 1024.0 * st->time_base.den / (double(coreRate) * st->time_base.num);
  return true;
}

bool Demuxer::readPacket(bool &end, std::string &error) {
  for (;;) {
    av_packet_unref(packet_);
    const int r = av_read_frame(context_, packet_);
    if (r == AVERROR_EOF) {
      end = true;
      return true;
    }
    if (r < 0) {
      error = "cannot read " + input_->name() + ": " + av_error_text(r);
      return false;
    }
    if (packet_->stream_index == stream_.index) return true;
  }
}

int64_t Demuxer::frameIndexOf(int64_t pts) const {
  if (pts == AV_NOPTS_VALUE || firstPts_ == AV_NOPTS_VALUE || firstPts_ == INT64_MIN ||
      ticksPerFrame_ <= 0)
    return -1;
  return int64_t(std::llround(double(pts - firstPts_) / ticksPerFrame_));
}

bool Demuxer::next(ContainerPacket &packet, bool &end, std::string &error) {
  end = false;
  if (!queued_.empty()) {
    av_packet_unref(packet_);
    av_packet_move_ref(packet_, queued_.front());
    av_packet_free(&queued_.front());
    queued_.pop_front();
  } else {
    if (!readPacket(end, error)) return false;
    if (end) return true;
  }
  packet = ContainerPacket();
  packet.data = packet_->data;
  packet.size = uint32_t(packet_->size);
  packet.frameIndex = frameIndexOf(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts);
  packet.discard = (packet_->flags & AV_PKT_FLAG_DISCARD) != 0;
  size_t sideSize = 0;
  const uint8_t *side = av_packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
  if (side != nullptr && sideSize >= 8) {
    packet.skipStart = AV_RL32(side);
    packet.skipEnd = AV_RL32(side + 4);
  }
  return true;
}

bool Demuxer::seekToFrame(int64_t frameIndex) {
  if (!stream_.canSeek || ticksPerFrame_ <= 0 || firstPts_ == INT64_MIN) return false;
  const int64_t target = firstPts_ + int64_t(std::floor(double(frameIndex) * ticksPerFrame_));
  if (av_seek_frame(context_, stream_.index, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  for (AVPacket *queued : queued_) av_packet_free(&queued);
  queued_.clear();
  return true;
}

uint64_t Demuxer::bytesRead() const {
  return context_ && context_->pb ? uint64_t(std::max<int64_t>(avio_tell(context_->pb), 0)) : 0;
}

} // namespace aacdec
