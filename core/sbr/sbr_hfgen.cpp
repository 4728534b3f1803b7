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

/* The predictor coefficients of subband p over the 40 slots. */
void predictor(const SbrWork *w, uint32_t p, Complex *a0, Complex *a1) {
  /* phi(i, j) = sum_{n < 38} x(n + 2 - i) conj(x(n + 2 - j)) */
  float r01 = 0, i01 = 0, r02 = 0, i02 = 0, r12 = 0, i12 = 0, e11 = 0, e22 = 0;
  for (uint32_t n = 0; n < 38; ++n) {
    const float x0r = w->slot[n + 2].re[p], x0i = w->slot[n + 2].im[p];
    const float x1r = w->slot[n + 1].re[p], x1i = w->slot[n + 1].im[p];
    const float x2r = w->slot[n].re[p], x2i = w->slot[n].im[p];
    r01 += x0r * x1r + x0i * x1i;
    i01 += x0i * x1r - x0r * x1i;
    r02 += x0r * x2r + x0i * x2i;
    i02 += x0i * x2r - x0r * x2i;
    r12 += x1r * x2r + x1i * x2i;
    i12 += x1i * x2r - x1r * x2i;
    e11 += x1r * x1r + x1i * x1i;
    e22 += x2r * x2r + x2i * x2i;
  }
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

void sbr_hf_generate(const SbrFreqTables *t, const SbrGrid *g, const uint8_t *invf,
                     SbrChannel *ch, SbrWork *w) {
  float bw[kSbrMaxNoiseBands];
  for (uint32_t i = 0; i < t->nNoise; ++i) {
    bw[i] = chirp(invf[i], ch->invfPrev[i], ch->bwPrev[i]);
    ch->bwPrev[i] = bw[i];
    ch->invfPrev[i] = invf[i];
  }
  const uint32_t first = 2 * g->border[0] + kSbrAdjustOffset;
  const uint32_t last = 2 * g->border[g->envelopes] + kSbrAdjustOffset;
  uint32_t k = t->kx, band = 0;
  for (uint32_t patch = 0; patch < t->patches; ++patch) {
    for (uint32_t x = 0; x < t->patchSubbands[patch]; ++x, ++k) {
      const uint32_t p = t->patchStart[patch] + x;
      while (k >= t->noise[band + 1] && band + 1 < t->nNoise) ++band;
      Complex a0, a1;
      predictor(w, p, &a0, &a1);
      const float b = bw[band], b2 = b * b;
      a0.re *= b;
      a0.im *= b;
      a1.re *= b2;
      a1.im *= b2;
      for (uint32_t s = first; s < last; ++s) {
        const float x0r = w->slot[s].re[p], x0i = w->slot[s].im[p];
        const float x1r = w->slot[s - 1].re[p], x1i = w->slot[s - 1].im[p];
        const float x2r = w->slot[s - 2].re[p], x2i = w->slot[s - 2].im[p];
        w->slot[s].re[k] = x0r + a0.re * x1r - a0.im * x1i + a1.re * x2r - a1.im * x2i;
        w->slot[s].im[k] = x0i + a0.re * x1i + a0.im * x1r + a1.re * x2i + a1.im * x2r;
      }
    }
  }
}
