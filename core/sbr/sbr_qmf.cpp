/* The QMF banks of SBR (14496-3, 4.6.18.4): the 32-band complex analysis of the core's samples
   and the 64-band complex synthesis. Each keeps its delay line as a ring of blocks, so that a
   slot writes one block instead of shifting the line; the window runs over the ring (Dsp), the
   modulation as a complex transform of 32 points between two rotations. */
#include <string.h>

#include "sbr/sbr.h"
#include "tables/sbr_tables.h"

void sbr_analysis_slot(const Dsp *dsp, float *ring, uint32_t *head, const float *samples, float *wr,
                       float *wi) {
  /* The 32 new samples go into the block that was the oldest. */
  *head = (*head + 9) % 10;
  alignas(16) float in[64], re[32], im[32];
  dsp->sbr->qmf_analysis_window(in, ring, *head, samples, kSbrAnalysisWindow);
  dsp->pre_rotate(re, im, in, 64, kSbrAnalysisPreCos, kSbrAnalysisPreSin, kSbrBitReverse32);
  dsp->fft(re, im, 32, kSbrFft32Twiddle);
  dsp->sbr->qmf_analysis_post(wr, wi, re, im, kSbrAnalysisPost);
}

void sbr_synthesis_slot(const Dsp *dsp, QmfSynthesis *bank, const QmfSlot *x, float *out) {
  /* v(n) = -(C(n) - S(n)) and v(127 - n) = C(n) + S(n), n < 64, with C the DCT-IV of the real
     parts and S the DST-IV of the imaginary ones, (-1)^n times the DCT-IV reversed. */
  alignas(16) float c[64], d[64], re[32], im[32];
  dsp->pre_rotate(re, im, x->re, 64, kSbrSynthesisPreCos, kSbrSynthesisPreSin, kSbrBitReverse32);
  dsp->fft(re, im, 32, kSbrFft32Twiddle);
  dsp->post_rotate(c, re, im, 64, kSbrSynthesisPostCos, kSbrSynthesisPostSin);
  for (uint32_t k = 0; k < 64; k += 4) {
    d[k] = x->im[63 - k];
    d[k + 1] = x->im[62 - k];
    d[k + 2] = x->im[61 - k];
    d[k + 3] = x->im[60 - k];
  }
  dsp->pre_rotate(re, im, d, 64, kSbrSynthesisPreCos, kSbrSynthesisPreSin, kSbrBitReverse32);
  dsp->fft(re, im, 32, kSbrFft32Twiddle);
  dsp->post_rotate(d, re, im, 64, kSbrSynthesisPostCos, kSbrSynthesisPostSin);
  bank->head = (bank->head + 9) % 10;
  float *v = bank->ring + 128 * bank->head;
  dsp->sbr->qmf_synthesis_fold(v, c, d);
  dsp->sbr->qmf_synthesis_window(out, bank->ring, bank->head, kSbrQmfWindow);
}

void sbr_analysis(const Dsp *dsp, SbrChannel *ch, const float *samples, SbrWork *work) {
  for (uint32_t s = 0; s < kSbrLookBack; ++s) {
    memcpy(work->slot[s].re, ch->lowRe[s], sizeof(ch->lowRe[s]));
    memcpy(work->slot[s].im, ch->lowIm[s], sizeof(ch->lowIm[s]));
  }
  for (uint32_t l = 0; l < kSbrFrameSlots; ++l) {
    QmfSlot *slot = &work->slot[kSbrLookBack + l];
    sbr_analysis_slot(dsp, ch->analysis, &ch->analysisHead, samples + 32 * l, slot->re, slot->im);
  }
  for (uint32_t s = 0; s < kSbrLookBack; ++s) {
    const QmfSlot *slot = &work->slot[kSbrFrameSlots + s];
    memcpy(ch->lowRe[s], slot->re, sizeof(ch->lowRe[s]));
    memcpy(ch->lowIm[s], slot->im, sizeof(ch->lowIm[s]));
  }
}

void sbr_synthesis(const Dsp *dsp, QmfSynthesis *bank, const QmfSlot *slots, float *out) {
  for (uint32_t l = 0; l < kSbrFrameSlots; ++l)
    sbr_synthesis_slot(dsp, bank, &slots[l], out + 64 * l);
}
