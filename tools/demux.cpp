/*
 * Recognises media containers and hands out the AAC packets inside them through libavformat, which
 * is reached by a table of functions loaded at run time. Demuxer::open peeks and probes a pipe,
 * copies an MP4 pipe to a temporary file, opens the libavformat context, picks the AAC stream and
 * studies its first packet. That packet waits in queued_, so next() empties the queue before it
 * reads on. packet_ is the one packet reused for reading, and firstPts_ with ticksPerFrame_ turns
 * timestamps into frame numbers and back for seeking. open() has to succeed before next() or
 * seek_to_frame() is called.
 */
#include "demux.h"

#include "av_library.h"
#include "stream_info.h"

#include "aacd_stream_facts.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace aacdec {

namespace {

// Size of the AVIO buffers and also of the blocks in which a pipe is copied to the temporary file.
const int kIoBufferBytes = 65536;
// Bytes peeked from a pipe to recognise its format; a regular file is not peeked, since
// libavformat probes it while opening.
const size_t kProbeBytes = 16384;
// While looking for a stream that a container announces only with its packets.
const int kMaxLookaheadPackets = 1000;

// A new entry in the table below also needs its names in kFormatWhitelist; otherwise
// probe_container reports the format as demuxed while open_input refuses it.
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

// The defaults serve the real input; audio_codecs_in passes its own format and lists. On failure
// avformat_open_input frees a context it was given and sets the pointer to null, so callers may
// still close it.
int open_input(const AvLibrary &av, AVFormatContext **context, const std::string &url,
               const AVInputFormat *format = nullptr, const char *formats = kFormatWhitelist,
               const char *protocols = "file") {
  AVDictionary *options = nullptr;
  av.dict_set(&options, "format_whitelist", formats, 0);
  av.dict_set(&options, "protocol_whitelist", protocols, 0);
  const int r = av.format_open_input(context, url.c_str(), format, &options);
  // The open call leaves the options it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av.dict_free(&options);
  return r;
}

// Compares prefixes because libavformat joins aliases into one name: "matroska,webm" matches the
// entry "matroska". Null means that the format is not demuxed here.
const ContainerKind *container_kind(const char *name) {
  for (const ContainerKind &kind : kContainers) {
    if (std::strncmp(name, kind.prefix, std::strlen(kind.prefix)) == 0) return &kind;
  }
  return nullptr;
}

std::string av_error_text(const AvLibrary &av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.strerror(code, text, sizeof text);
  return text;
}

// Reads the memory it is given, and nothing else.
struct MemoryInput {
  // A reference, so the vector has to outlive the AVIO context that reads from it.
  const std::vector<uint8_t> &bytes;
  size_t at = 0;
  static int read(void *opaque, uint8_t *buffer, int size) {
    MemoryInput *in = static_cast<MemoryInput *>(opaque);
    // `at` never passes the size, so the subtraction cannot wrap. With 20 bytes and requests of
    // 16, the calls give 16, then 4, then AVERROR_EOF.
    const size_t n = std::min(size_t(size), in->bytes.size() - in->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, in->bytes.data() + in->at, n);
    in->at += n;
    return int(n);
  }
};

// The codecs of the audio streams that the format's header names in the first bytes, e.g.
// "opus" in Ogg; empty when it names none there. No other file and no protocol is opened.
std::string audio_codecs_in(const AvLibrary &av, const AVInputFormat *format,
                            const std::vector<uint8_t> &head) {
  MemoryInput input{head};
  uint8_t *buffer = static_cast<uint8_t *>(av.malloc(kIoBufferBytes));
  AVIOContext *io = buffer ? av.io_alloc_context(buffer, kIoBufferBytes, 0, &input,
                                                 MemoryInput::read, nullptr, nullptr)
                           : nullptr;
  // Each allocation depends on the one before; after a failure the later steps are skipped and the
  // result is an empty string.
  AVFormatContext *context = io ? av.format_alloc_context() : nullptr;
  std::string codecs;
  if (context != nullptr) {
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (open_input(av, &context, "", format, format->name, "") >= 0) {
      for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters *par = context->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE)
          codecs += (codecs.empty() ? "" : ", ") + std::string(av.codec_get_name(par->codec_id));
      }
    }
    av.format_close_input(&context); // frees a context that failed to open too
  }
  // Once io exists it owns the buffer, and libavformat may have replaced it with another, so it is
  // freed through io->buffer. Without io the first pointer is still the one to free.
  if (io != nullptr) {
    av.freep(&io->buffer);
    av.io_context_free(&io);
  } else {
    av.free(buffer);
  }
  return codecs;
}

} // namespace

// False means only that libavformat could not be loaded. An unknown format is a success with an
// empty probe, so callers have to look at probe.format.
bool probe_container(const std::vector<uint8_t> &head, ContainerProbe &probe, std::string &error) {
  const AvLibrary *av = av_library(error);
  if (av == nullptr) return false;
  std::vector<uint8_t> padded(head);
  // libavformat's probe functions may read past buf_size and expect AVPROBE_PADDING_SIZE zero
  // bytes there; buf_size itself counts only the real bytes.
  padded.resize(head.size() + AVPROBE_PADDING_SIZE, 0);
  AVProbeData data = {};
  data.filename = "";
  data.buf = padded.data();
  data.buf_size = int(head.size());
  int score = 0;
  const AVInputFormat *format = av->probe_input_format3(&data, 1, &score);
  probe = ContainerProbe();
  if (format == nullptr) return true;
  probe.format = format->name;
  probe.formatLong = format->long_name ? format->long_name : format->name;
  probe.demuxed = container_kind(format->name) != nullptr;
  // A low score is a guess from a few bytes that happen to fit (a stray MPEG audio sync).
  probe.confident = score >= AVPROBE_SCORE_RETRY;
  // The header is parsed only for a confident match, so after a weak guess probe.audio stays
  // empty.
  if (probe.confident) probe.audio = audio_codecs_in(*av, format, head);
  return true;
}

// open() sets av_ before it allocates anything, so without it there is nothing to free. The
// context is closed before io_, which it still refers to, and closing it does not free a custom
// io_. The temporary file goes last because io_ reads from it.
Demuxer::~Demuxer() {
  if (av_ == nullptr) return;
  for (AVPacket *queued : queued_) av_->packet_free(&queued);
  av_->packet_free(&packet_);
  av_->format_close_input(&context_);
  if (io_ != nullptr) {
    av_->freep(&io_->buffer);
    av_->io_context_free(&io_);
  }
  if (spool_ != nullptr) std::fclose(spool_);
}

// AVIO read callback for a pipe that is not spooled. The end has to be reported as AVERROR_EOF, as
// libavformat does not take 0 for it.
int Demuxer::read_input(void *opaque, uint8_t *buffer, int size) {
  const long n = static_cast<Demuxer *>(opaque)->input_->read(buffer, size_t(size));
  if (n < 0) return AVERROR(EIO);
  return n == 0 ? AVERROR_EOF : int(n);
}

int Demuxer::read_spool(void *opaque, uint8_t *buffer, int size) {
  FILE *f = static_cast<Demuxer *>(opaque)->spool_;
  const size_t n = std::fread(buffer, 1, size_t(size), f);
  if (n == 0) return std::ferror(f) ? AVERROR(EIO) : AVERROR_EOF;
  return int(n);
}

int64_t Demuxer::seek_spool(void *opaque, int64_t offset, int whence) {
  Demuxer *self = static_cast<Demuxer *>(opaque);
  // AVSEEK_SIZE asks for the length instead of a move. AVSEEK_FORCE is a flag added to whence,
  // which fseeko would not understand.
  if (whence == AVSEEK_SIZE) return int64_t(self->totalBytes_);
  whence &= ~AVSEEK_FORCE;
  if (fseeko(self->spool_, off_t(offset), whence) != 0) return AVERROR(errno);
  return int64_t(ftello(self->spool_));
}

bool Demuxer::open_context(InputSource &input, bool spool, std::string &error) {
  // Kept as a pointer for read_input and for later error texts, so the input source has to outlive
  // its use by the demuxer.
  input_ = &input;
  if (input.is_regular_file()) {
    // "file:" keeps a colon in the name from reading as a protocol.
    const int r = open_input(*av_, &context_, "file:" + input.path());
    if (r < 0) error = "cannot open " + input.name() + ": " + av_error_text(*av_, r);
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
    // The loop ends on 0 at the end of input or on a negative value for an error; only the latter
    // fails here. The flush also brings out write errors still held in the stdio buffer.
    if (n < 0 || std::fflush(spool_) != 0) {
      error = "cannot read " + input.name();
      return false;
    }
    // The write position after the copy is the file's length, which seek_spool later returns for
    // AVSEEK_SIZE; it has to be taken before the rewind.
    totalBytes_ = uint64_t(ftello(spool_));
    std::rewind(spool_);
  }
  uint8_t *buffer = static_cast<uint8_t *>(av_->malloc(kIoBufferBytes));
  if (buffer == nullptr) {
    error = "out of memory";
    return false;
  }
  // The callbacks get this object's address, so the Demuxer must not move while io_ is in use.
  io_ = av_->io_alloc_context(buffer, kIoBufferBytes, 0, this, spool ? read_spool : read_input,
                              nullptr, spool ? seek_spool : nullptr);
  context_ = av_->format_alloc_context();
  if (io_ == nullptr || context_ == nullptr) {
    // If only the context is missing, io_ already owns the buffer and the destructor frees both.
    if (io_ == nullptr) av_->free(buffer);
    error = "out of memory";
    return false;
  }
  io_->seekable = spool ? AVIO_SEEKABLE_NORMAL : 0;
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int r = open_input(*av_, &context_, input.name());
  if (r < 0) error = "cannot open " + input.name() + ": " + av_error_text(*av_, r);
  return r >= 0;
}

// For a regular file the probe stays empty and spool is false. A pipe is probed first because the
// choice to spool it has to be made before libavformat takes any bytes.
bool Demuxer::open(InputSource &input, std::string &error) {
  std::vector<uint8_t> head;
  if (!input.is_regular_file() && !input.peek(0, kProbeBytes, head, error)) return false;
  ContainerProbe probe;
  if (!input.is_regular_file() && !probe_container(head, probe, error)) return false;
  const bool spool = probe.format.rfind("mov", 0) == 0;
  av_ = av_library(error);
  if (av_ == nullptr) return false;
  if (!open_context(input, spool, error)) return false;
  if (totalBytes_ == 0 && context_->pb != nullptr && av_->io_size(context_->pb) > 0)
    totalBytes_ = uint64_t(av_->io_size(context_->pb));
  const ContainerKind *kind = container_kind(context_->iformat->name);
  // Set before find_stream, whose error texts quote the label; packet_ is also needed there, by
  // read_packet.
  stream_.format = context_->iformat->name;
  stream_.formatLong = context_->iformat->long_name ? context_->iformat->long_name : "";
  stream_.label = kind ? kind->label : stream_.format;
  packet_ = av_->packet_alloc();
  if (packet_ == nullptr) {
    error = "out of memory";
    return false;
  }
  if (!find_stream(error)) return false;
  // Seeking needs both a container with timestamps on every packet and bytes that can be
  // revisited: a file on disk or the temporary copy.
  stream_.canSeek = kind != nullptr && kind->seeks && (input.is_regular_file() || spool);
  return true;
}

bool Demuxer::find_stream(std::string &error) {
  if (!pick_aac_stream(error)) return false;
  // Packets of other streams are not even read.
  for (unsigned i = 0; i < context_->nb_streams; ++i)
    if (int(i) != stream_.index) context_->streams[i]->discard = AVDISCARD_ALL;
  // next() hands out queued packets without checking their stream, so those read ahead of the AAC
  // stream's first packet are dropped here.
  while (!queued_.empty() && queued_.front()->stream_index != stream_.index) {
    av_->packet_free(&queued_.front());
    queued_.pop_front();
  }
  const AVCodecParameters *par = context_->streams[stream_.index]->codecpar;
  // Either value may be 0 when the container does not tell it; read_first_packet then fills it in
  // from an ADTS header.
  stream_.rate = uint32_t(par->sample_rate);
  stream_.channels = uint32_t(par->ch_layout.nb_channels);
  if (par->extradata != nullptr && par->extradata_size > 0)
    stream_.codecData.assign(par->extradata, par->extradata + par->extradata_size);
  return queue_first_packet(error) && read_first_packet(error);
}

// The first AAC audio stream, also one that a container announces only with its packets
// (read ahead and kept for later).
bool Demuxer::pick_aac_stream(std::string &error) {
  // The streams are scanned again after each packet read ahead, as it may have announced a new
  // one. At most kMaxLookaheadPackets packets are read, and only while AVFMTCTX_NOHEADER says that
  // streams may still appear.
  for (int lookahead = 0;; ++lookahead) {
    for (unsigned i = 0; i < context_->nb_streams && stream_.index < 0; ++i) {
      const AVCodecParameters *par = context_->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
          (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_AAC_LATM))
        stream_.index = int(i);
    }
    if (stream_.index >= 0) return true;
    if (!(context_->ctx_flags & AVFMTCTX_NOHEADER) || lookahead >= kMaxLookaheadPackets) break;
    AVPacket *queued = av_->packet_alloc();
    // A read error or the end of input only ends the search; the caller then gets the message
    // about the missing AAC stream.
    if (queued == nullptr || av_->read_frame(context_, queued) < 0) {
      av_->packet_free(&queued);
      break;
    }
    queued_.push_back(queued);
  }
  std::string others;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVCodecParameters *par = context_->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    others += (others.empty() ? "" : ", ") + std::string(av_->codec_get_name(par->codec_id));
  }
  error = input_->name() + ": " + stream_.label + " file without an AAC audio stream" +
          (others.empty() ? "" : " (audio: " + others + ")");
  return false;
}

// The stream's first packet at the front of the queue.
bool Demuxer::queue_first_packet(std::string &error) {
  bool end = false;
  if (queued_.empty()) {
    if (!read_packet(end, error)) return false;
    if (!end) {
      // packet_ is overwritten by the next read, so the queue gets its own reference. next() thus
      // still delivers this packet after it has been examined.
      AVPacket *first = av_->packet_clone(packet_);
      if (first == nullptr) {
        error = "out of memory";
        return false;
      }
      queued_.push_back(first);
    }
  }
  if (!queued_.empty()) return true;
  error = input_->name() + ": the AAC stream of the " + stream_.label + " file has no packets";
  return false;
}

// The first packet tells ADTS framing from raw frames, where the timestamps start, the
// encoder delay, and the frame's length in ticks.
bool Demuxer::read_first_packet(std::string &error) {
  const AVPacket *first = queued_.front();
  stream_.latm = context_->streams[stream_.index]->codecpar->codec_id == AV_CODEC_ID_AAC_LATM;
  // The size check comes first, so a short packet is not searched for a sync word, and data[2] and
  // data[3] can be read further down.
  stream_.adts =
      !stream_.latm && first->size >= int(AAC_ADTS_HEADER_BYTES) && adts_sync_at(first->data);
  // A LATM stream carries its AudioSpecificConfig in its frames.
  if (!stream_.adts && !stream_.latm && stream_.codecData.empty()) {
    error = input_->name() + ": the AAC stream has neither an AudioSpecificConfig nor ADTS "
                             "headers";
    return false;
  }
  // Frame numbers count from this timestamp. If the packet has neither pts nor dts it stays
  // AV_NOPTS_VALUE, and frame_index_of answers -1.
  firstPts_ = first->pts != AV_NOPTS_VALUE ? first->pts : first->dts;
  size_t sideSize = 0;
  const uint8_t *side = av_->packet_get_side_data(first, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
  // The side data starts with two little-endian 32-bit counts, samples to skip at the start and at
  // the end; only the first matters here.
  if (side != nullptr && sideSize >= 8) initialSkip_ = AV_RL32(side);
  uint32_t coreRate = 0;
  if (stream_.adts) {
    // Without probing by decoding, the container may not have said; the header says.
    coreRate = sampling_rate_of_index(first->data[2] >> 2 & 0xF);
    if (stream_.rate == 0) stream_.rate = coreRate;
    // The channel configuration is three bits split over two bytes. With data[2] = 0x50 and
    // data[3] = 0x80 it is 0 << 2 | 2 = 2, and the rate index above is 0x14 & 0xF = 4.
    // Configuration 7 stands for eight channels; 0 gives no count.
    const uint32_t config = uint32_t(first->data[2] & 1) << 2 | first->data[3] >> 6;
    if (stream_.channels == 0) stream_.channels = config == 7 ? 8 : config;
  } else {
    const AudioConfig config =
        parse_audio_specific_config(stream_.codecData.data(), stream_.codecData.size());
    coreRate = config.valid ? config.coreRate : 0;
  }
  const AVRational base = context_->streams[stream_.index]->time_base;
  // The core rate is used because SBR doubles the rate and the samples per frame together, leaving
  // the duration unchanged. At 48000 Hz and a time base of 1/90000 a frame lasts 1024 * 90000 /
  // 48000 = 1920 ticks; at 44100 Hz it is a fraction, hence the double.
  if (coreRate != 0 && base.num > 0 && base.den > 0)
    ticksPerFrame_ = 1024.0 * base.den / (double(coreRate) * base.num);
  return true;
}

// Leaves the stream's next packet in packet_. The end of input is a success with `end` set to
// true; `end` is not cleared here, so callers do that.
bool Demuxer::read_packet(bool &end, std::string &error) {
  for (;;) {
    av_->packet_unref(packet_);
    const int r = av_->read_frame(context_, packet_);
    if (r == AVERROR_EOF) {
      end = true;
      return true;
    }
    if (r < 0) {
      error = "cannot read " + input_->name() + ": " + av_error_text(*av_, r);
      return false;
    }
    // Still needed with the other streams set to be discarded, since a stream that appears later
    // does not have that setting.
    if (packet_->stream_index == stream_.index) return true;
  }
}

// Gives -1 when the frame cannot be told.
int64_t Demuxer::frame_index_of(int64_t pts) const {
  if (pts == AV_NOPTS_VALUE || firstPts_ == AV_NOPTS_VALUE || firstPts_ == INT64_MIN ||
      ticksPerFrame_ <= 0)
    return -1;
  // Rounds because containers with coarse ticks store rounded times. In milliseconds at 48000 Hz a
  // frame lasts 21.33 ticks, so frame 1 is stamped 21, which is 0.98 frames; cutting off the
  // fraction would give 0.
  return int64_t(std::llround(double(pts - firstPts_) / ticksPerFrame_));
}

// At the end of input `packet` is left untouched and the result is true, so `end` has to be
// checked first.
bool Demuxer::next(ContainerPacket &packet, bool &end, std::string &error) {
  end = false;
  if (!queued_.empty()) {
    av_->packet_unref(packet_);
    av_->packet_move_ref(packet_, queued_.front());
    av_->packet_free(&queued_.front());
    queued_.pop_front();
  } else {
    if (!read_packet(end, error)) return false;
    if (end) return true;
  }
  packet = ContainerPacket();
  // The bytes belong to packet_ and stay valid only until the following call, which releases them.
  packet.data = packet_->data;
  packet.size = uint32_t(packet_->size);
  packet.frameIndex = frame_index_of(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts);
  packet.discard = (packet_->flags & AV_PKT_FLAG_DISCARD) != 0;
  size_t sideSize = 0;
  const uint8_t *side = av_->packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
  if (side != nullptr && sideSize >= 8) {
    packet.skipStart = AV_RL32(side);
    packet.skipEnd = AV_RL32(side + 4);
  }
  return true;
}

// Returns false when the input or its timing does not allow a seek or when libavformat refuses it;
// the queue is then left as it was.
bool Demuxer::seek_to_frame(int64_t frameIndex) {
  if (!stream_.canSeek || ticksPerFrame_ <= 0 || firstPts_ == INT64_MIN) return false;
  // The floor and AVSEEK_FLAG_BACKWARD both lean towards an earlier packet, so reading may resume
  // before the wanted frame; frameIndex of the next packet tells where.
  const int64_t target = firstPts_ + int64_t(std::floor(double(frameIndex) * ticksPerFrame_));
  if (av_->seek_frame(context_, stream_.index, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // Packets queued before the seek belong to the old position and would otherwise come out first.
  for (AVPacket *queued : queued_) av_->packet_free(&queued);
  queued_.clear();
  return true;
}

// This is the current position in the input, so a seek moves it back or forth. A failed query
// counts as 0.
uint64_t Demuxer::bytes_read() const {
  return context_ && context_->pb
             ? uint64_t(std::max<int64_t>(av_->io_seek(context_->pb, 0, SEEK_CUR), 0))
             : 0;
}

} // namespace aacdec
