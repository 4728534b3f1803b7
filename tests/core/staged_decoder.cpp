/*
 * Decodes AAC raw data blocks by calling the decoder's stages directly, with an optional stopwatch
 * around each. start() fixes the element order and channel count and resets what is carried
 * between frames: the overlap, the window shapes and the noise state. frame() parses one channel
 * element at a time into a single shared Element, and render() turns it into output words before
 * the next element overwrites it. Frames must be passed in stream order, after a start() that
 * returned true.
 */
#include "staged_decoder.h"

#include <algorithm>
#include <chrono>

#include "aac/filterbank.h"
#include "aac/noise.h"
#include "aac/quant.h"
#include "aac/syntax.h"
#include "aac/tns.h"
#include "bits.h"

// Follows the order of the Stage enum, which also indexes seconds.
const char *const kStageNames[STAGES] = {"syntax+Huffman", "inv.quant", "noise",
                                         "M/S+IS",         "TNS",       "filterbank+output"};

namespace {
const uint32_t kNoiseSeed = 0x2545f491u; /* the core's first noise state */
}

StagedDecoder::StagedDecoder(const Dsp &dsp, bool timing) : dsp_(dsp), timing_(timing) {}

bool StagedDecoder::start(int32_t channelConfig) {
  static const std::vector<uint32_t> kElements[7] = {
      {},
      {AAC_ID_SCE},
      {AAC_ID_CPE},
      {AAC_ID_SCE, AAC_ID_CPE},
      {AAC_ID_SCE, AAC_ID_CPE, AAC_ID_SCE},
      {AAC_ID_SCE, AAC_ID_CPE, AAC_ID_CPE},
      {AAC_ID_SCE, AAC_ID_CPE, AAC_ID_CPE, AAC_ID_LFE}};
  if (channelConfig < 1 || channelConfig > 6) return false;
  elements_ = kElements[channelConfig];
  channels_ = uint32_t(channelConfig);
  seed_ = kNoiseSeed;
  std::fill(overlap_.begin(), overlap_.end(), 0.0f);
  std::fill(shapes_.begin(), shapes_.end(), 0u);
  return true;
}

template <typename Fn> void StagedDecoder::timed(Stage stage, Fn fn) {
  if (!timing_) {
    fn();
    return;
  }
  const auto begin = std::chrono::steady_clock::now();
  fn();
  seconds[stage] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

bool StagedDecoder::frame(const uint8_t *data, uint32_t bytes, uint32_t samplingIndex,
                          int32_t *out) {
  Bits bits;
  bits_init(&bits, data, bytes);
  uint32_t next = 0, first = 0;
  for (;;) {
    const uint32_t id = bits_read(&bits, 3);
    if (bits_overrun(&bits)) return false;
    // A block that ends too early fails: configuration 3 needs a single element and then a pair.
    if (id == AAC_ID_END) return next == elements_.size();
    if (id == AAC_ID_FIL) {
      if (syntax_skip_fill(&bits)) return false;
      continue;
    }
    if (id == AAC_ID_DSE) {
      if (syntax_skip_data_stream(&bits)) return false;
      continue;
    }
    if (next >= elements_.size() || elements_[next] != id) return false;
    const uint32_t count = id == AAC_ID_CPE ? 2 : 1;
    int error = 0;
    timed(STAGE_SYNTAX,
          [&] { error = syntax_channel_element(&bits, samplingIndex, count, element_.get()); });
    if (error) return false;
    render(first, out);
    // first is the element's first output channel: in configuration 5 the two pairs start at
    // channels 1 and 3.
    first += count;
    ++next;
  }
}

void StagedDecoder::render(uint32_t first, int32_t *out) {
  Element *e = element_.get();
  timed(STAGE_DEQUANT, [&] {
    for (uint32_t c = 0; c < e->channels; ++c) quant_dequantise(&dsp_, &e->ch[c]);
  });
  timed(STAGE_NOISE, [&] { noise_fill(&dsp_, e, &seed_); });
  if (e->channels == 2) {
    timed(STAGE_STEREO, [&] {
      stereo_mid_side(&dsp_, e);
      stereo_intensity(&dsp_, e);
    });
  }
  /* As the core does: a pair's words written together once both channels are done. */
  const bool pair = e->channels == 2;
  for (uint32_t c = 0; c < e->channels; ++c) {
    Channel *ch = &e->ch[c];
    timed(STAGE_TNS, [&] { tns_apply(&dsp_, ch); });
    float *ov = &overlap_[(first + c) * kFrameLength];
    const PcmOut pcm = {out + first + c, channels_, 16};
    timed(STAGE_FILTERBANK, [&] {
      // The first channel of a pair gets its own buffer, since the second would overwrite time_
      // before pair_words() has read both.
      filterbank(&dsp_, ch->spectrum, ov, c == 0 && pair ? pairTime_.data() : time_.data(),
                 ch->ics.windowSequence, ch->ics.windowShape, shapes_[first + c],
                 pair ? nullptr : &pcm);
    });
    // The next frame's filterbank call takes this as the previous shape, so it is stored after the
    // call that still needs the old one.
    shapes_[first + c] = ch->ics.windowShape;
  }
  if (pair) {
    timed(STAGE_FILTERBANK, [&] {
      dsp_.pair_words(out + first, channels_, pairTime_.data(), time_.data(), kFrameLength, 16);
    });
  }
}
