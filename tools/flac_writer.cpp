// FLAC through libFLAC's stream encoder, written to the output by callbacks. Where the output
// can seek, the encoder completes STREAMINFO (length, MD5) at the end; on a pipe they stay
// unknown, as a FLAC stream allows. More than two channels get the WAVEFORMATEXTENSIBLE channel
// mask as a Vorbis comment, which FFmpeg reads as the layout.
#include "pcm_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <vector>

namespace aacdec {

namespace {

const uint32_t kCompressionLevel = 5; // libFLAC's and FFmpeg's default

// start() must succeed before write() is called, and finish() comes after the last write().
// libFLAC is given `this` for its callbacks, so the object has to stay where it is while the
// encoder lives.
class FlacWriter : public PcmWriter {
public:
  FlacWriter(OutputFd &out, const PcmFormat &format) : out_(out), format_(format) {}

  // libFLAC does not copy the metadata object it was pointed to, so the encoder goes first. Either
  // pointer may still be null when start() failed early.
  ~FlacWriter() override {
    if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
    if (comments_ != nullptr) FLAC__metadata_object_delete(comments_);
  }

  bool start(std::string &error) {
    encoder_ = FLAC__stream_encoder_new();
    if (encoder_ == nullptr) {
      error = "out of memory";
      return false;
    }
    FLAC__stream_encoder_set_channels(encoder_, format_.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder_, format_.depth);
    FLAC__stream_encoder_set_sample_rate(encoder_, format_.sampleRate);
    FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel);
    // This has to come before the stream is initialised, since the encoder takes no settings
    // afterwards. A mask of 0 writes no comment.
    if (format_.channels > 2 && format_.channelMask != 0 && !set_channel_mask(error)) return false;
    const bool seekable = out_.seekable();
    // Seek and tell are passed as a pair, because libFLAC refuses a seek callback without a tell
    // callback.
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(encoder_, write_bytes, seekable ? seek_to : nullptr,
                                         seekable ? tell : nullptr, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      error = failure("cannot start FLAC in ");
      return false;
    }
    return true;
  }

  bool write(const uint8_t *pcm, uint32_t frames, std::string &error) override {
    // libFLAC takes every sample as a 32-bit integer.
    const uint32_t bytesPerSample = format_.depth / 8;
    // Widened before multiplying, so that a large buffer cannot wrap in 32 bits.
    const size_t count = size_t(frames) * format_.channels;
    samples_.resize(count);
    if (bytesPerSample == 2) {
      // Low byte first: 00 80 gives 0x8000, which the int16_t cast turns into -32768.
      for (size_t i = 0; i < count; ++i)
        samples_[i] = int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
    } else {
      // Samples that are not two bytes wide are read as packed three-byte ones. They are placed in
      // the upper 24 bits so that the shift back extends the sign: FF FF FF becomes 0xFFFFFF00,
      // then -1.
      for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = pcm + 3 * i;
        samples_[i] =
            int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
      }
    }
    // The count here is per channel, not `count`. libFLAC collects samples into blocks, so an
    // output error may surface in a later call than the one that brought the samples.
    if (FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(), frames)) return true;
    error = failure("cannot encode FLAC to ");
    return false;
  }

  bool finish(std::string &error) override {
    // This encodes the last, partly filled block and may seek back to the header, so the callbacks
    // still run and `out_` must still be usable.
    if (FLAC__stream_encoder_finish(encoder_)) return true;
    error = failure("cannot finish FLAC in ");
    return false;
  }

private:
  bool set_channel_mask(std::string &error) {
    char value[16];
    // The longest 32-bit value, "0xffffffff", takes 11 bytes with its terminator.
    std::snprintf(value, sizeof value, "0x%x", unsigned(format_.channelMask));
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The steps rely on short-circuit order. Passing false to append hands the entry's memory to
    // `comments_`, which frees it later, so it must not be freed here.
    if (comments_ == nullptr ||
        !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
            &entry, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", value) ||
        !FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false) ||
        !FLAC__stream_encoder_set_metadata(encoder_, &comments_, 1)) {
      error = "out of memory";
      return false;
    }
    return true;
  }

  // The output's own error where it failed, else the encoder's state.
  std::string failure(const char *what) const {
    // After a failed callback the encoder's state tells only that a callback failed, not why.
    if (!outError_.empty()) return outError_;
    return what + out_.name() + ": " + FLAC__stream_encoder_get_resolved_state_string(encoder_);
  }

  // A fatal status makes the libFLAC call in progress fail, and its caller then reports
  // `outError_` through failure().
  static FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder *,
                                                    const FLAC__byte buffer[], size_t bytes,
                                                    uint32_t, uint32_t, void *self) {
    FlacWriter *w = static_cast<FlacWriter *>(self);
    return w->out_.write(buffer, bytes, w->outError_)
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }

  static FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder *, FLAC__uint64 offset,
                                               void *self) {
    FlacWriter *w = static_cast<FlacWriter *>(self);
    return w->out_.seek(offset, w->outError_) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                              : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }

  // libFLAC notes offsets from here and later seeks back to them, so position() and seek() must
  // count from the same origin.
  static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset,
                                            void *self) {
    *offset = static_cast<FlacWriter *>(self)->out_.position();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  // Held by reference: the output must outlive the writer.
  OutputFd &out_;
  PcmFormat format_;
  FLAC__StreamEncoder *encoder_ = nullptr;
  FLAC__StreamMetadata *comments_ = nullptr;
  std::vector<FLAC__int32> samples_;
  // Carries the error text out of the callbacks, which can return only a status.
  std::string outError_;
};

} // namespace

std::unique_ptr<PcmWriter> make_flac_writer(OutputFd &out, const PcmFormat &format,
                                            std::string &error) {
  std::unique_ptr<FlacWriter> writer(new FlacWriter(out, format));
  // On failure the half-started writer is destroyed here and `error` holds the reason.
  if (!writer->start(error)) return nullptr;
  return writer;
}

} // namespace aacdec
