#include "decode_loop.h"

#include "core_errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aacdec {

namespace {

// Calls in a row that neither take input, use staged bytes nor give PCM before the decoder
// is considered stuck on staged bytes it cannot use (a cut-off last frame, a frame longer
// than the staging buffer). Such calls repeat exactly, so two are enough.
const unsigned kStallLimit = 2;

uint32_t stream_format_code(DeclaredFormat format) {
  switch (format) {
  case DeclaredFormat::Adts:
    return STREAM_ADTS;
  case DeclaredFormat::Adif:
    return STREAM_ADIF;
  case DeclaredFormat::Raw:
    return STREAM_RAW;
  case DeclaredFormat::Auto:
    break;
  }
  return STREAM_AUTO;
}

const char *fatal_text(int result) {
  switch (result) {
  case AACDEC_ERR_NO_MEMORY:
    return "out of memory";
  case AACDEC_ERR_MEM_QUERY:
    return "the core's memory query failed";
  case AACDEC_ERR_CORE_INIT:
    return "the core's initialisation failed";
  default:
    return "unexpected result";
  }
}

// A frame of digital silence right after one that ended louder than this (at 16 bits) cannot
// come from decoding: the overlap of the frame before would still sound in it.
const int32_t kLoudTail = 64;
const uint32_t kTailSamples = 16;

int32_t sample_at(const uint8_t *p, uint32_t bytesPerSample) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytesPerSample; ++i) value |= uint32_t(p[i]) << (8 * i);
  const uint32_t unused = 32 - 8 * bytesPerSample;
  return int32_t(value << unused) >> unused;
}

} // namespace

void DecodeLoop::set_packet_trim(const PacketTrim &trim) {
  trim_ = trim;
  if (trim.skipStart != 0) skipLeft_ = trim.skipStart;
}

void DecodeLoop::set_window(double start, double duration) {
  windowStartSeconds_ = start;
  windowSeconds_ = duration;
  windowRate_ = 0; // placed in samples at the first PCM
  windowEnd_ = UINT64_MAX;
}

// The window in samples of `rate`; at a change of rate the position is carried over in time.
void DecodeLoop::place_window(uint32_t rate) {
  if (rate == windowRate_ || rate == 0) return;
  if (windowRate_ != 0) position_ = uint64_t(std::llround(double(position_) * rate / windowRate_));
  windowRate_ = rate;
  windowStart_ = uint64_t(std::llround(windowStartSeconds_ * rate));
  windowEnd_ = windowSeconds_ >= 0 ? windowStart_ + uint64_t(std::llround(windowSeconds_ * rate))
                                   : UINT64_MAX;
}

// The library conceals a damaged ADTS frame with silence and reports success: such a frame is
// told by silence that begins where sound was going on, and the silent frames after it.
void DecodeLoop::note_silence(const uint8_t *pcm, uint32_t frames, uint32_t channels) {
  const uint32_t bytesPerSample = settings_.depth / 8;
  const size_t bytes = size_t(frames) * channels * bytesPerSample;
  bool silent = true;
  for (size_t i = 0; i < bytes && silent; ++i) silent = pcm[i] == 0;
  if (silent) {
    if (loudTail_ || silentRun_) {
      ++stats_.concealed;
      silentRun_ = true;
    }
    loudTail_ = false;
    return;
  }
  silentRun_ = false;
  const int32_t loud = kLoudTail << (settings_.depth - 16);
  const uint32_t tail = std::min(frames, kTailSamples) * channels;
  int32_t peak = 0;
  for (uint32_t i = frames * channels - tail; i < frames * channels; ++i)
    peak = std::max(peak, std::abs(sample_at(pcm + size_t(i) * bytesPerSample, bytesPerSample)));
  loudTail_ = peak >= loud;
}

bool DecodeLoop::configure(const StreamSettings &settings, std::string &error) {
  settings_ = settings;
  const AacdHostOps &ops = decoder_.ops();
  AACDecInstance *dec = decoder_.get();
  uint32_t outputSize = 0;
  ops.getPara(dec, PARAM_OUTPUT_BUFFER_SIZE, &outputSize);
  output_.assign((std::max<uint32_t>(outputSize, AACD_OUTPUT_BUFFER_SIZE) + 3) / 4, 0);

  uint32_t format = stream_format_code(settings_.format);
  uint32_t framed = settings_.framed ? 1 : 0;
  uint32_t depth = settings_.depth;
  layouts_ = wav_layout_table();
  bool ok = ops.setPara(dec, PARAM_STREAM_FORMAT, &format) == AACDEC_OK &&
            ops.setPara(dec, PARAM_FRAMED_INPUT, &framed) == AACDEC_OK &&
            ops.setPara(dec, PARAM_LAYOUT_TABLE, &layouts_) == AACDEC_OK;
  if (ok && ops.setPara(dec, PARAM_DEPTH, &depth) != AACDEC_OK) {
    error = "the decoder refuses --depth " + std::to_string(depth);
    return false;
  }
  if (ok && settings_.rate != 0)
    ok = ops.setPara(dec, PARAM_SAMPLE_RATE, &settings_.rate) == AACDEC_OK;
  if (ok && settings_.channels != 0 &&
      ops.setPara(dec, PARAM_CHANNELS, &settings_.channels) != AACDEC_OK) {
    error = "the decoder refuses --channels " + std::to_string(settings_.channels);
    return false;
  }
  if (ok && !settings_.codecData.empty()) {
    struct {
      uint32_t size;
      uint8_t *bytes;
    } codecData = {uint32_t(settings_.codecData.size()), settings_.codecData.data()};
    ok = ops.setPara(dec, PARAM_CODEC_DATA, &codecData) == AACDEC_OK;
  }
  if (!ok) error = "the decoder refuses its settings";
  return ok;
}

// Reads the output format before each block of PCM, not only when a change is announced:
// whether the decoder reorders to our layout is settled by the packing of a frame, which may
// come after the announcement (a frame without samples announces but packs nothing).
bool DecodeLoop::follow_format(std::string &error) {
  OutputFormat format = {};
  decoder_.ops().getPara(decoder_.get(), PARAM_OUTPUT_FORMAT, &format);
  if (sink_.started() && std::memcmp(&format, &format_, sizeof format) == 0) return true;
  const bool changed = sink_.started() && (format.sampleRate != format_.sampleRate ||
                                           format.channels != format_.channels);
  format_ = format;
  stats_.formatChanges += changed ? 1 : 0;
  stats_.sampleRate = format.sampleRate;
  stats_.layout = wav_layout_for(format);
  return sink_.begin(format.sampleRate, stats_.layout, error);
}

bool DecodeLoop::handle_pcm(const int32_t *pcm, uint32_t outLen, std::string &error) {
  if (outLen == 0) {
    ++stats_.emptyFrames;
    return true;
  }
  if (!announced_) {
    ++stats_.droppedFrames;
    return true;
  }
  if (!follow_format(error)) return false;
  const uint32_t channels = stats_.layout.channels;
  const uint32_t frameBytes = channels * (settings_.depth / 8);
  const uint32_t frames = outLen / frameBytes;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(pcm);
  ++stats_.frames;
  if (settings_.format == DeclaredFormat::Adts) note_silence(bytes, frames, channels);
  // The container's marks first, then the window.
  uint32_t from = 0, to = frames;
  const uint32_t skipped = uint32_t(std::min<uint64_t>(skipLeft_, frames));
  skipLeft_ -= skipped;
  if (trim_.discard) {
    from = to;
  } else {
    from = skipped;
    to -= std::min(trim_.skipEnd, to - from);
  }
  stats_.trimmed += frames - (to - from);
  if (startFrame_ >= 0) {
    const uint64_t start = uint64_t(startFrame_) * frames;
    position_ = start > startSkip_ ? start - startSkip_ : 0;
    startFrame_ = -1;
  }
  place_window(stats_.sampleRate);
  const uint64_t begin = position_, end = position_ + (to - from);
  position_ = end;
  const uint64_t keepFrom = std::max(begin, windowStart_), keepTo = std::min(end, windowEnd_);
  if (keepTo <= keepFrom) {
    stats_.outside += end - begin;
    return true;
  }
  stats_.outside += (end - begin) - (keepTo - keepFrom);
  const uint32_t first = from + uint32_t(keepFrom - begin);
  const uint32_t count = uint32_t(keepTo - keepFrom);
  if (!sink_.write(bytes + size_t(first) * frameBytes, count * frameBytes, error)) return false;
  stats_.samples += count;
  return true;
}

bool DecodeLoop::note_progress(bool progressed, std::string &error) {
  if (progressed) {
    stalledCalls_ = 0;
    return true;
  }
  if (++stalledCalls_ < kStallLimit) return true;
  // Drops the staged bytes the decoder cannot get past; decoding goes on with new input.
  ++stats_.resyncs;
  stalledCalls_ = 0;
  if (decoder_.ops().reset(decoder_.get()) == AACDEC_OK) return true;
  error = "decoder: the reset after a stall failed";
  return false;
}

DecodeLoop::Step DecodeLoop::call(const uint8_t *src, uint32_t len, uint32_t &consumed,
                                  std::string &error) {
  const AacdHostOps &ops = decoder_.ops();
  AACDecInstance *dec = decoder_.get();
  int32_t *out = output_.data();
  uint32_t outLen = 0;
  const uint32_t before = consumed;
  int result = ops.decode(dec, const_cast<uint8_t *>(src), len, &consumed, &out, &outLen);
  uint32_t usedStaged = 0;
  ops.getPara(dec, PARAM_CONSUMED_BYTES, &usedStaged);
  bool progressed = consumed != before || usedStaged != 0 || outLen != 0;
  if (result != AACDEC_ERR_INVALID) invalidRun_ = 0;

  if (result == AACDEC_END_OF_STREAM) return Step::End;
  if (result == AACDEC_OK || result == AACDEC_FORMAT_CHANGED) {
    announced_ = announced_ || result == AACDEC_FORMAT_CHANGED;
    if (!handle_pcm(out, outLen, error)) return Step::Fatal;
  } else if (result == AACDEC_ERR_FRAME) {
    ++stats_.failedFrames;
    const char *name = ops.lastError(dec);
    stats_.lastError = name ? name : "";
  } else if (result == AACDEC_ERR_UNSUPPORTED) {
    ++stats_.unsupported;
  } else if (result == AACDEC_ERR_INVALID) {
    ++stats_.badHeaders;
    // A rejected ADTS header skips one staged byte without counting it, so a run of these
    // is progress, but never longer than the staged bytes; a header the decoder refuses
    // at start-up repeats without end.
    progressed = ++invalidRun_ <= AACD_STAGING_THRESHOLD;
  } else if (result != AACDEC_NEED_MORE_DATA) {
    const char *name = ops.lastError(dec);
    error = std::string("decoder: ") + fatal_text(result) +
            (name ? std::string(" (") + core_error_text(name) + ")" : "");
    return Step::Fatal;
  }
  return note_progress(progressed, error) ? Step::Go : Step::Fatal;
}

bool DecodeLoop::feed(const uint8_t *data, uint32_t len, std::string &error) {
  uint32_t consumed = 0;
  while (consumed < len) {
    if (call(data, len, consumed, error) == Step::Fatal) return false;
  }
  return true;
}

bool DecodeLoop::drain(std::string &error) {
  uint32_t consumed = 0;
  for (;;) {
    Step step = call(nullptr, 0, consumed, error);
    if (step == Step::Fatal) return false;
    if (step == Step::End) return true;
  }
}

bool DecodeLoop::restart(const std::vector<uint8_t> &codecData, std::string &error) {
  if (!drain(error)) return false;
  std::string coreVersion;
  if (!decoder_.create(coreVersion)) {
    error = "cannot create a decoder instance";
    return false;
  }
  StreamSettings settings = settings_;
  settings.codecData = codecData;
  announced_ = false;
  stalledCalls_ = 0;
  invalidRun_ = 0;
  return configure(settings, error);
}

} // namespace aacdec
