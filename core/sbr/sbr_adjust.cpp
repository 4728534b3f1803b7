/* HF adjustment (14496-3, 4.6.18.7): the generated high band scaled to the sent envelopes,
   with limiter bands, noise floors and sinusoids, the gains smoothed over time; and the
   assembly of the frame's synthesis input with the part of the last frame's high band that
   reaches into this one. */
#include <math.h>
#include <string.h>

#include "sbr/sbr.h"
#include "tables/sbr_tables.h"

namespace {

const float kEps = 1e-12f;
const float kMaxGain = 1e10f;         /* energy */
const float kMaxBoost = 2.511886432f; /* energy: 1.584893192^2 */

/* One envelope's gains, noise and sinusoid levels by subband of the high band, as amplitudes. */
struct EnvelopeGains {
  float gain[kSbrMaxBands];
  float noise[kSbrMaxBands];
  float sine[kSbrMaxBands];
};

void envelope_gains(const Dsp *dsp, const SbrHeader *h, const SbrFreqTables *t, const SbrGrid *g,
                    const SbrEnergies *en, const uint8_t *sine, uint32_t e, bool noiseOn,
                    const SbrWork *w, EnvelopeGains *out) {
  const uint32_t kx = t->kx, m = t->m;
  const uint32_t first = 2 * g->border[e] + kSbrAdjustOffset;
  const uint32_t last = 2 * g->border[e + 1] + kSbrAdjustOffset;
  const float slots = static_cast<float>(last - first);
  const uint8_t *bands = g->freqRes[e] ? t->high : t->low;
  const uint32_t count = g->freqRes[e] ? t->nHigh : t->nLow;
  const uint32_t q = g->noiseFloors == 2 && g->border[e] >= g->noiseBorder[1] ? 1 : 0;

  /* The sinusoid flags as 0 or 1, as the gains take them. */
  float eOrig[kSbrMaxBands], eCurr[kSbrMaxBands], qOrig[kSbrMaxBands];
  float sineBand[kSbrMaxBands], sineAt[kSbrMaxBands];
  dsp->sbr->sbr_energies(w->slot, first, last, kx, m, eCurr);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t lo = bands[i] - kx, hi = bands[i + 1] - kx;
    uint8_t any = 0;
    float sum = 0.0f;
    for (uint32_t j = lo; j < hi; ++j) {
      any |= sine[j];
      sum += eCurr[j];
    }
    for (uint32_t j = lo; j < hi; ++j) {
      eOrig[j] = en->env[e][i];
      sineBand[j] = any ? 1.0f : 0.0f;
      sineAt[j] = sine[j] ? 1.0f : 0.0f;
      eCurr[j] = h->interpolFreq ? eCurr[j] / slots : sum / (slots * static_cast<float>(hi - lo));
    }
  }
  for (uint32_t i = 0, j = 0; i < t->nNoise; ++i)
    for (; j < static_cast<uint32_t>(t->noise[i + 1] - kx); ++j) qOrig[j] = en->noise[q][i];

  /* Energies first, amplitudes at the end. */
  float *gain = out->gain, *noise = out->noise, *sines = out->sine;
  dsp->sbr->sbr_gains(gain, noise, sines, eOrig, eCurr, qOrig, sineBand, sineAt, noiseOn, m);
  const float limit = kSbrLimiterGain[h->limiterGains] * kSbrLimiterGain[h->limiterGains];
  float boosts[kSbrMaxBands];
  for (uint32_t l = 0; l < t->nLimiter; ++l) {
    const uint32_t lo = t->limiter[l] - kx, hi = t->limiter[l + 1] - kx;
    float sumOrig = 0.0f, sumCurr = 0.0f;
    for (uint32_t j = lo; j < hi; ++j) {
      sumOrig += eOrig[j];
      sumCurr += eCurr[j];
    }
    float maxGain = limit * (kEps + sumOrig) / (kEps + sumCurr);
    if (maxGain > kMaxGain) maxGain = kMaxGain;
    float total = 0.0f;
    for (uint32_t j = lo; j < hi; ++j) {
      if (gain[j] > maxGain) {
        noise[j] *= maxGain / gain[j];
        gain[j] = maxGain;
      }
      total += eCurr[j] * gain[j] + sines[j] + (noiseOn && sines[j] == 0.0f ? noise[j] : 0.0f);
    }
    float boost = (kEps + sumOrig) / (kEps + total);
    if (boost > kMaxBoost) boost = kMaxBoost;
    for (uint32_t j = lo; j < hi; ++j) boosts[j] = boost;
  }
  /* Above the last patch, where a short one was dropped, no limiter band reaches. */
  for (uint32_t j = t->limiter[t->nLimiter] - kx; j < m; ++j) boosts[j] = 1.0f;
  /* Energies boosted, as amplitudes. */
  dsp->sbr->sbr_amplitudes(gain, boosts, m);
  dsp->sbr->sbr_amplitudes(noise, boosts, m);
  dsp->sbr->sbr_amplitudes(sines, boosts, m);
}

} // namespace

void sbr_hf_adjust(const Dsp *dsp, const SbrHeader *h, const SbrFreqTables *t, const SbrGrid *g,
                   const SbrEnergies *en, const uint8_t *harmonic, SbrChannel *ch, SbrWork *w) {
  const uint32_t kx = t->kx, m = t->m;
  const int32_t transient = g->transient;
  const int32_t transientPrev = ch->transientAtEnd ? 0 : -1;
  const uint32_t smooth = h->smoothingMode ? 0 : 4;
  uint8_t sine[kSbrMaxBands];
  uint32_t noiseIndex = ch->noiseIndex, sineIndex = ch->sineIndex;
  EnvelopeGains gains;
  for (uint32_t e = 0; e < g->envelopes; ++e) {
    /* A sinusoid starts at the transient's envelope unless it went on in the last frame. */
    memset(sine, 0, sizeof(sine));
    for (uint32_t i = 0; i < t->nHigh; ++i) {
      if (!harmonic[i]) continue;
      const uint32_t mid = ((t->high[i] + t->high[i + 1]) >> 1) - kx;
      if (static_cast<int32_t>(e) >= transient || ch->sinePrev[mid]) sine[mid] = 1;
    }
    const bool noiseOn =
        static_cast<int32_t>(e) != transient && static_cast<int32_t>(e) != transientPrev;
    envelope_gains(dsp, h, t, g, en, sine, e, noiseOn, w, &gains);
    if (ch->reset && e == 0) {
      memcpy(ch->gainHistory[0], gains.gain, sizeof(float) * m);
      memcpy(ch->noiseHistory[0], gains.noise, sizeof(float) * m);
      memset(ch->historyRow, 0, sizeof(ch->historyRow));
    }
    /* Noise where no sinusoid is, and not in a transient's envelope. */
    float noiseOnly[kSbrMaxBands];
    for (uint32_t j = 0; j < m; ++j)
      noiseOnly[j] = gains.sine[j] != 0.0f || !noiseOn ? 0.0f : gains.noise[j];
    const uint32_t first = 2 * g->border[e] + kSbrAdjustOffset;
    const uint32_t last = 2 * g->border[e + 1] + kSbrAdjustOffset;
    for (uint32_t s = first; s < last; ++s) {
      const float *gf = gains.gain, *qf = noiseOnly;
      float smoothGain[kSbrMaxBands], smoothNoise[kSbrMaxBands];
      if (smooth && noiseOn) {
        /* The gains of the four slots before: this envelope's own for the slots already
           adjusted in it, the history's (historyHead the slot before the envelope) for the
           earlier ones. */
        const uint32_t done = s - first;
        const float *gp[4], *qp[4];
        for (uint32_t lag = 1; lag <= 4; ++lag) {
          const uint32_t row = ch->historyRow[(ch->historyHead + 4 + done + 1 - lag) & 3];
          gp[lag - 1] = lag <= done ? gains.gain : ch->gainHistory[row];
          qp[lag - 1] = lag <= done ? gains.noise : ch->noiseHistory[row];
        }
        for (uint32_t j = 0; j < m; ++j) {
          smoothGain[j] = kSbrSmooth[0] * gains.gain[j] + kSbrSmooth[1] * gp[0][j] +
                          kSbrSmooth[2] * gp[1][j] + kSbrSmooth[3] * gp[2][j] +
                          kSbrSmooth[4] * gp[3][j];
          const float q = kSbrSmooth[0] * gains.noise[j] + kSbrSmooth[1] * qp[0][j] +
                          kSbrSmooth[2] * qp[1][j] + kSbrSmooth[3] * qp[2][j] +
                          kSbrSmooth[4] * qp[3][j];
          smoothNoise[j] = gains.sine[j] != 0.0f ? 0.0f : q;
        }
        gf = smoothGain;
        qf = smoothNoise;
      }
      /* The sinusoid's phase steps a quarter turn per slot; odd subbands see the imaginary
         part negated. */
      const float sineRe = sineIndex == 0 ? 1.0f : sineIndex == 2 ? -1.0f : 0.0f;
      float sineIm = sineIndex == 1 ? 1.0f : sineIndex == 3 ? -1.0f : 0.0f;
      if (kx & 1) sineIm = -sineIm;
      const uint32_t noise = (noiseIndex + 1) & 511;
      dsp->sbr->sbr_adjust_slot(w->slot[s].re + kx, w->slot[s].im + kx, gf, qf, gains.sine, m,
                                kSbrNoiseRe + noise, kSbrNoiseIm + noise, sineRe, sineIm);
      noiseIndex = (noiseIndex + m) & 511;
      sineIndex = (sineIndex + 1) & 3;
    }
    /* The history takes the envelope's gains for its last slots, at most four, in a row that
       none of the (at most three) slots it keeps from before names. */
    const uint32_t kept = last - first < 4 ? last - first : 4;
    if (kept) {
      uint32_t named = 0;
      for (uint32_t i = 0; i + kept < 4; ++i)
        named |= 1u << ch->historyRow[(ch->historyHead - i) & 3];
      uint32_t row = 0;
      while (named & (1u << row)) ++row;
      memcpy(ch->gainHistory[row], gains.gain, sizeof(float) * m);
      memcpy(ch->noiseHistory[row], gains.noise, sizeof(float) * m);
      for (uint32_t i = 0; i < kept; ++i) {
        ch->historyHead = static_cast<uint8_t>((ch->historyHead + 1) & 3);
        ch->historyRow[ch->historyHead] = static_cast<uint8_t>(row);
      }
    }
    if (e + 1 == g->envelopes) memcpy(ch->sinePrev, sine, sizeof(sine));
  }
  ch->noiseIndex = static_cast<uint16_t>(noiseIndex);
  ch->sineIndex = static_cast<uint8_t>(sineIndex);
  ch->transientAtEnd = transient == static_cast<int32_t>(g->envelopes);
  ch->reset = 0;
}

void sbr_assemble(const SbrFreqTables *t, const SbrGrid *g, SbrChannel *ch, SbrWork *w) {
  const uint32_t start = kSbrAdjustOffset, end = kSbrAdjustOffset + kSbrFrameSlots;
  if (!t) {
    /* The core's band alone. */
    for (uint32_t s = start; s < end; ++s) {
      memset(w->slot[s].re + kSbrLowSubbands, 0, sizeof(float) * (kQmfBands - kSbrLowSubbands));
      memset(w->slot[s].im + kSbrLowSubbands, 0, sizeof(float) * (kQmfBands - kSbrLowSubbands));
    }
    ch->tailSlots = 0;
    return;
  }
  const uint32_t first = 2 * g->border[0] + kSbrAdjustOffset;
  const uint32_t last = 2 * g->border[g->envelopes] + kSbrAdjustOffset;
  const uint32_t kx = t->kx, top = t->kx + t->m;
  for (uint32_t s = start; s < end; ++s) {
    QmfSlot *slot = &w->slot[s];
    if (s < first) {
      /* Before this frame's first envelope: the last frame's high band. */
      const uint32_t j = s - start;
      const uint32_t from = ch->tailSlots ? ch->tailKx : kx;
      memset(slot->re + from, 0, sizeof(float) * (kQmfBands - from));
      memset(slot->im + from, 0, sizeof(float) * (kQmfBands - from));
      if (j < ch->tailSlots) {
        memcpy(slot->re + from, ch->tailRe[j], sizeof(float) * ch->tailM);
        memcpy(slot->im + from, ch->tailIm[j], sizeof(float) * ch->tailM);
      }
    } else if (top < kQmfBands) {
      memset(slot->re + top, 0, sizeof(float) * (kQmfBands - top));
      memset(slot->im + top, 0, sizeof(float) * (kQmfBands - top));
    }
  }
  const uint32_t tail = last > end ? last - end : 0;
  for (uint32_t j = 0; j < tail; ++j) {
    memcpy(ch->tailRe[j], w->slot[end + j].re + kx, sizeof(float) * t->m);
    memcpy(ch->tailIm[j], w->slot[end + j].im + kx, sizeof(float) * t->m);
  }
  ch->tailSlots = static_cast<uint8_t>(tail);
  ch->tailKx = t->kx;
  ch->tailM = t->m;
}
