/* The parametric stereo band powers in scalar code (PsDsp::band_power), the C and the vector
   versions alike: each file that includes it compiles its own copy for its own instructions
   (internal linkage), so that in the vector units the sums run on the vector unit's scalar
   operations rather than on x87. Runs of one parameter band are mostly a few bands long: lanes
   across a run gained nothing over the scalar sums. */
#ifndef AACD_CORE_DSP_PS_BANDS_H
#define AACD_CORE_DSP_PS_BANDS_H

#include <stdint.h>
#include <string.h>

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

#endif
