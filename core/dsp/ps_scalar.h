/* Parametric stereo loops in scalar code (dsp.h): the band powers in every version, the
   transient detector and the mixing in the C versions and for the vector ones' bands off
   multiples of 4. Each file that includes it compiles its own copy for its own instructions
   (internal linkage), so that in the vector units these run on the unit's scalar operations
   rather than on x87. */
#ifndef AACD_CORE_DSP_PS_SCALAR_H
#define AACD_CORE_DSP_PS_SCALAR_H

#include <stdint.h>
#include <string.h>

#include "tables/ps_tables.h"

/* Runs of one parameter band are mostly a few bands long: lanes across a run gained nothing
   over these sums. */
static inline void ps_band_power_body(float *power, const float *re, const float *im,
                                      const uint8_t *parBand, uint32_t n, uint32_t bands) {
  memset(power, 0, bands * sizeof(float));
  for (uint32_t k = 0; k < n;) {
    const uint32_t b = parBand[k];
    float sum = 0.0f;
    for (; k < n && parBand[k] == b; ++k) sum += re[k] * re[k] + im[k] * im[k];
    power[b] += sum;
  }
}

static inline void ps_transient_body(float *gain, const float *power, float *peak,
                                     float *smoothPower, float *smoothExcess, uint32_t n) {
  for (uint32_t b = 0; b < n; ++b) {
    const float decayed = kPsPeakDecay * peak[b];
    const float top = decayed > power[b] ? decayed : power[b];
    peak[b] = top;
    smoothPower[b] += kPsSmoothing * (power[b] - smoothPower[b]);
    smoothExcess[b] += kPsSmoothing * (top - power[b] - smoothExcess[b]);
    const float impact = kPsTransientImpact * smoothExcess[b];
    gain[b] = impact > smoothPower[b] ? smoothPower[b] / impact : 1.0f;
  }
}

static inline void ps_mix_body(float *__restrict lRe, float *__restrict lIm, float *__restrict rRe,
                               float *__restrict rIm, const float *__restrict gain,
                               float *__restrict h, const float *__restrict step, uint32_t stride,
                               uint32_t n, bool phases) {
  float *h11 = h, *h12 = h + stride, *h21 = h + 2 * stride, *h22 = h + 3 * stride;
  for (uint32_t k = 0; k < n; ++k) {
    const float sr = lRe[k], si = lIm[k], dr = gain[k] * rRe[k], di = gain[k] * rIm[k];
    lRe[k] = h11[k] * sr + h21[k] * dr;
    lIm[k] = h11[k] * si + h21[k] * di;
    rRe[k] = h12[k] * sr + h22[k] * dr;
    rIm[k] = h12[k] * si + h22[k] * di;
    if (phases) {
      const float *i11 = h + 4 * stride, *i12 = h + 5 * stride, *i21 = h + 6 * stride,
                  *i22 = h + 7 * stride;
      lRe[k] -= i11[k] * si + i21[k] * di;
      lIm[k] += i11[k] * sr + i21[k] * dr;
      rRe[k] -= i12[k] * si + i22[k] * di;
      rIm[k] += i12[k] * sr + i22[k] * dr;
    }
  }
  const uint32_t rows = phases ? 8 : 4;
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t k = 0; k < n; ++k) h[row * stride + k] += step[row * stride + k];
  }
}

#endif
