/* The parametric stereo hybrid filters in scalar code (PsDsp::hybrid): the folded input and the
   outputs from it. Each file that includes it compiles its own copy for its own instructions
   (internal linkage): the C version's run on the x87 unit, and the vector versions finish their
   outputs off multiples of 4 with copies built for their unit, as their loops round. */
#ifndef AACD_CORE_DSP_PS_HYBRID_H
#define AACD_CORE_DSP_PS_HYBRID_H

#include <stdint.h>

/* x[12-i] + x[i] and x[12-i] - x[i] for i < 6, of the real and the imaginary parts. */
struct PsHybridFold {
  float sumRe[6], sumIm[6], diffRe[6], diffIm[6];
};

static inline void ps_hybrid_fold(PsHybridFold *fold, const float *xRe, const float *xIm) {
  for (uint32_t i = 0; i < 6; ++i) {
    fold->sumRe[i] = xRe[12 - i] + xRe[i];
    fold->sumIm[i] = xIm[12 - i] + xIm[i];
    fold->diffRe[i] = xRe[12 - i] - xRe[i];
    fold->diffIm[i] = xIm[12 - i] - xIm[i];
  }
}

/* Outputs [from, outs), the taps' rows outs apart. */
static inline void ps_hybrid_outputs(float *outRe, float *outIm, const PsHybridFold *fold,
                                     const float *xRe, const float *xIm, const float *cosTaps,
                                     const float *sinTaps, const float *mid, uint32_t from,
                                     uint32_t outs) {
  for (uint32_t o = from; o < outs; ++o) {
    float re = mid[o] * xRe[6], im = mid[o] * xIm[6];
    for (uint32_t i = 0; i < 6; ++i) {
      const float c = cosTaps[i * outs + o], s = sinTaps[i * outs + o];
      re += c * fold->sumRe[i] - s * fold->diffIm[i];
      im += c * fold->sumIm[i] + s * fold->diffRe[i];
    }
    outRe[o] = re;
    outIm[o] = im;
  }
}

#endif
