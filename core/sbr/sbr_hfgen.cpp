/* HF generation (14496-3, 4.6.18.6): the low band's subbands copied up along the patches,
   each through a second-order linear predictor, whose coefficients come from the subband's
   covariance over the frame and are scaled by the chirp factor of its noise band. */
#include "sbr/sbr.h"

namespace {

struct Complex {
  float re, im;
};

/* The chirp factor of a noise band from its inverse filtering mode, the last frame's mode and
   the last factor. */
float chirp(uint32_t mode, uint32_t prevMode, float prev) {
  float next;
  switch (mode) {
  case 0:
    next = prevMode == 1 ? 0.6f : 0.0f;
    break;
  case 1:
    next = prevMode == 0 ? 0.6f : 0.75f;
    break;
  case 2:
    next = 0.9f;
    break;
  default:
    next = 0.98f;
    break;
  }
  float bw = next < prev ? 0.75f * next + 0.25f * prev : 0.90625f * next + 0.09375f * prev;
  if (bw < 0.015625f) bw = 0.0f;
  if (bw > 0.99609375f) bw = 0.99609375f;
  return bw;
}

/* The predictor coefficients of subband p over the 40 slots, from its autocorrelation at lags
   0, 1 and 2 over slots 2 to 39 (ac: e, r1, i1, r2, i2 at stride): the covariances over their
   windows differ from it by the end terms only. */
void predictor(const SbrWork *w, uint32_t p, const float *ac, uint32_t stride, Complex *a0,
               Complex *a1) {
  const float e = ac[0], r1 = ac[stride], i1 = ac[2 * stride], r2 = ac[3 * stride],
              i2 = ac[4 * stride];
  const QmfSlot &s0 = w->slot[0], &s1 = w->slot[1], &s38 = w->slot[38], &s39 = w->slot[39];
  const float e0 = s0.re[p] * s0.re[p] + s0.im[p] * s0.im[p];
  const float e1 = s1.re[p] * s1.re[p] + s1.im[p] * s1.im[p];
  const float e38 = s38.re[p] * s38.re[p] + s38.im[p] * s38.im[p];
  const float e39 = s39.re[p] * s39.re[p] + s39.im[p] * s39.im[p];
  /* Lag 1 between slots 1 and 0, and between 39 and 38. */
  const float r10 = s1.re[p] * s0.re[p] + s1.im[p] * s0.im[p];
  const float i10 = s1.im[p] * s0.re[p] - s1.re[p] * s0.im[p];
  const float r3938 = s39.re[p] * s38.re[p] + s39.im[p] * s38.im[p];
  const float i3938 = s39.im[p] * s38.re[p] - s39.re[p] * s38.im[p];
  /* phi(i, j) = sum_{n < 38} x(n + 2 - i) conj(x(n + 2 - j)) */
  const float r01 = r1, i01 = i1;                             /* slots 2..39 against 1..38 */
  const float r02 = r2, i02 = i2;                             /* slots 2..39 against 0..37 */
  const float r12 = r1 - r3938 + r10, i12 = i1 - i3938 + i10; /* slots 1..38 against 0..37 */
  const float e11 = e - e39 + e1;                             /* slots 1..38 */
  const float e22 = e11 - e38 + e0;                           /* slots 0..37 */
  const float d = e22 * e11 - (r12 * r12 + i12 * i12) / (1.0f + 1e-6f);
  a1->re = a1->im = a0->re = a0->im = 0.0f;
  if (d != 0.0f) {
    a1->re = (r01 * r12 - i01 * i12 - r02 * e11) / d;
    a1->im = (i01 * r12 + r01 * i12 - i02 * e11) / d;
  }
  if (e11 != 0.0f) {
    /* -(phi01 + a1 conj(phi12)) / phi11 */
    a0->re = -(r01 + a1->re * r12 + a1->im * i12) / e11;
    a0->im = -(i01 + a1->im * r12 - a1->re * i12) / e11;
  }
  const float m0 = a0->re * a0->re + a0->im * a0->im, m1 = a1->re * a1->re + a1->im * a1->im;
  if (!(m0 < 16.0f && m1 < 16.0f)) a1->re = a1->im = a0->re = a0->im = 0.0f;
}

} // namespace

void sbr_hf_generate(const Dsp *dsp, const SbrFreqTables *t, const SbrGrid *g, const uint8_t *invf,
                     SbrChannel *ch, SbrWork *w) {
  float bw[kSbrMaxNoiseBands];
  for (uint32_t i = 0; i < t->nNoise; ++i) {
    bw[i] = chirp(invf[i], ch->invfPrev[i], ch->bwPrev[i]);
    ch->bwPrev[i] = bw[i];
    ch->invfPrev[i] = invf[i];
  }
  /* The predictors of the subbands the patches copy, each once. */
  Complex a0[kSbrLowSubbands], a1[kSbrLowSubbands];
  uint32_t lowest = t->k0;
  for (uint32_t patch = 0; patch < t->patches; ++patch)
    if (t->patchStart[patch] < lowest) lowest = t->patchStart[patch];
  /* Four subbands at a time: those past k0 (below 36) are worked out and not used. */
  const uint32_t count = (t->k0 - lowest + 3) & ~3u;
  float ac[5 * kSbrLowSubbands];
  dsp->sbr->sbr_autocorrelate(w->slot, kSbrWorkSlots, lowest, count, ac);
  for (uint32_t p = lowest; p < t->k0; ++p)
    predictor(w, p, ac + (p - lowest), count, &a0[p], &a1[p]);

  const uint32_t first = 2 * g->border[0] + kSbrAdjustOffset;
  const uint32_t last = 2 * g->border[g->envelopes] + kSbrAdjustOffset;
  uint32_t k = t->kx, band = 0;
  for (uint32_t patch = 0; patch < t->patches; ++patch) {
    const uint32_t count = t->patchSubbands[patch], start = t->patchStart[patch];
    float coef[4 * kSbrLowSubbands];
    for (uint32_t x = 0; x < count; ++x) {
      while (k + x >= t->noise[band + 1] && band + 1 < t->nNoise) ++band;
      const float b = bw[band], b2 = b * b;
      const Complex c0 = a0[start + x], c1 = a1[start + x];
      coef[x] = c0.re * b;
      coef[count + x] = c0.im * b;
      coef[2 * count + x] = c1.re * b2;
      coef[3 * count + x] = c1.im * b2;
    }
    dsp->sbr->sbr_patch(w->slot, first, last, k, start, count, coef);
    k += count;
  }
  /* Where a short last patch was dropped, the high band stays empty. */
  for (uint32_t s = first; s < last; ++s) {
    for (uint32_t j = k; j < t->kx + t->m; ++j) w->slot[s].re[j] = w->slot[s].im[j] = 0.0f;
  }
}
