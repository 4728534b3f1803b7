#include "aac/filterbank.h"

#include <string.h>

#include "tables/transform_tables.h"
#include "tables/window_tables.h"

/* The inverse MDCT of m coefficients is a DCT-IV of size m unfolded with its symmetries into
   2m samples; the DCT-IV runs as a complex transform of m/2 points between a pre- and a
   post-rotation. Complex data are kept as separate real and imaginary arrays so that every
   pass is a plain loop over arrays. */
struct ImdctPlan {
  uint32_t m; /* coefficients */
  const float *preCos, *preSin, *postCos, *postSin;
  const float *fftTwiddle;
  const uint16_t *bitReverse;
};

const ImdctPlan kImdctLong = {
    1024,           kImdctLongPreCos, kImdctLongPreSin, kImdctLongPostCos, kImdctLongPostSin,
    kFft512Twiddle, kBitReverse512};
const ImdctPlan kImdctShort = {
    128,           kImdctShortPreCos, kImdctShortPreSin, kImdctShortPostCos, kImdctShortPostSin,
    kFft64Twiddle, kBitReverse64};

void filterbank_dct4(const Dsp *dsp, float *io, float *work, const ImdctPlan *t) {
  const uint32_t half = t->m / 2;
  float *re = work, *im = work + half;
  dsp->pre_rotate(re, im, io, t->m, t->preCos, t->preSin, t->bitReverse);
  dsp->fft(re, im, half, t->fftTwiddle);
  dsp->post_rotate(io, re, im, t->m, t->postCos, t->postSin);
}

enum : uint32_t {
  kFrame = 1024,
  kShortLen = 128,
  kFlat = (kFrame - kShortLen) / 2,
  kShortEnd = kFlat + 9 * kShortLen, /* end of the last short window */
};

void filterbank(const Dsp *dsp, float *spectrum, float *overlap, float *time,
                uint32_t windowSequence, uint32_t windowShape, uint32_t prevWindowShape,
                const PcmOut *pcm) {
  if (windowSequence == EIGHT_SHORT_SEQUENCE) {
    const float *shortPrev = prevWindowShape ? kWindowKbdShort : kWindowSineShort;
    const float *shortCur = windowShape ? kWindowKbdShort : kWindowSineShort;
    for (uint32_t w = 0; w < 8; ++w)
      filterbank_dct4(dsp, spectrum + kShortLen * w, time, &kImdctShort);
    /* Window w covers [kFlat + 128 w, kFlat + 128 w + 256) of the 2048-sample frame; the
       first one's rise lies over the overlap. */
    const uint32_t h = kShortLen / 2;
    dsp->window_add(time + kFlat, overlap + kFlat, shortPrev, spectrum + h, h);
    for (uint32_t w = 0; w < 7; ++w) {
      float *dst = time + kFlat + kShortLen * (w + 1);
      dsp->window_save(dst, shortCur, spectrum + kShortLen * w, h);
      dsp->window_add(dst, dst, shortCur, spectrum + kShortLen * (w + 1) + h, h);
    }
    dsp->window_save(time + kFlat + kShortLen * 8, shortCur, spectrum + kShortLen * 7, h);
    const uint32_t start = kFlat + kShortLen; /* from here the overlap is still to be added */
    if (pcm) {
      const uint32_t s = pcm->stride;
      dsp->words(pcm->words, s, overlap, nullptr, kFlat, pcm->pcmBits);
      dsp->words(pcm->words + kFlat * s, s, time + kFlat, nullptr, kShortLen, pcm->pcmBits);
      dsp->words(pcm->words + start * s, s, time + start, overlap + start, kFrame - start,
                 pcm->pcmBits);
    } else {
      memcpy(time, overlap, kFlat * sizeof(float));
      dsp->add(time + start, time + start, overlap + start, kFrame - start);
    }
    memcpy(overlap, time + kFrame, (kShortEnd - kFrame) * sizeof(float));
    memset(overlap + kShortEnd - kFrame, 0, (2 * kFrame - kShortEnd) * sizeof(float));
    return;
  }

  filterbank_dct4(dsp, spectrum, time, &kImdctLong);
  const float *stopPrev = prevWindowShape ? kWindowKbdLongStop : kWindowSineLongStop;
  const float *longPrev = prevWindowShape ? kWindowKbdLong : kWindowSineLong;
  const float *rise = windowSequence == LONG_STOP_SEQUENCE ? stopPrev : longPrev;
  const uint32_t h = kFrame / 2;
  if (pcm)
    dsp->window_words(pcm->words, pcm->stride, overlap, rise, spectrum + h, h, pcm->pcmBits);
  else
    dsp->window_add(time, overlap, rise, spectrum + h, h);
  const float *stopCur = windowShape ? kWindowKbdLongStop : kWindowSineLongStop;
  const float *longCur = windowShape ? kWindowKbdLong : kWindowSineLong;
  dsp->window_save(overlap, windowSequence == LONG_START_SEQUENCE ? stopCur : longCur, spectrum, h);
}
