/* Envelope and noise floor levels from their deltas (14496-3, 4.6.18.3.4) and their energies
   (4.6.18.3.5), with the balance of coupled channel pairs. */
#include <string.h>

#include "libm_versions.h"
#include "sbr/sbr.h"

namespace {

/* The previous envelope's band that band k of the current one continues. */
uint32_t time_neighbour(const SbrFreqTables *t, uint32_t res, uint32_t prevRes, uint32_t k) {
  if (res == prevRes) return k;
  if (res == 0) return k == 0 ? 0 : 2 * k - (t->nHigh & 1u); /* F_high(i) = F_low(k) */
  uint32_t i = 0;                                            /* F_low(i) <= F_high(k) */
  while (i + 1 < t->nLow && t->low[i + 1] <= t->high[k]) ++i;
  return i;
}

} // namespace

bool sbr_decode_levels(const SbrChannelData *data, const SbrFreqTables *t, bool balance,
                       SbrChannel *ch, SbrLevels *levels) {
  const SbrGrid *g = &data->grid;
  const int32_t fine = g->ampRes == 0;
  /* A balance step is two level steps: balance values are kept in level steps, so that time
     deltas across frames with and without coupling add alike. The ranges are those of the
     first values, which the deltas must not leave. */
  const int32_t step = balance ? 2 : 1;
  const int32_t envMax = balance ? (fine ? 48 : 24) : (fine ? 127 : 63);
  const int32_t noiseMax = balance ? 24 : 31;
  const int8_t *prev = ch->envPrev;
  uint32_t prevRes = ch->envPrevRes;
  for (uint32_t e = 0; e < g->envelopes; ++e) {
    const uint32_t res = g->freqRes[e];
    const uint32_t bands = res ? t->nHigh : t->nLow;
    int8_t *out = levels->env[e];
    for (uint32_t k = 0; k < bands; ++k) {
      int32_t v = step * data->env[e][k];
      if (data->envTime[e])
        v += prev[time_neighbour(t, res, prevRes, k)];
      else if (k > 0)
        v += out[k - 1];
      if (v < 0 || v > envMax) return false;
      out[k] = static_cast<int8_t>(v);
    }
    prev = out;
    prevRes = res;
  }
  const int8_t *prevNoise = ch->noisePrev;
  for (uint32_t q = 0; q < g->noiseFloors; ++q) {
    int8_t *out = levels->noise[q];
    for (uint32_t k = 0; k < t->nNoise; ++k) {
      int32_t v = step * data->noise[q][k];
      if (data->noiseTime[q])
        v += prevNoise[k];
      else if (k > 0)
        v += out[k - 1];
      if (v < 0 || v > noiseMax) return false;
      out[k] = static_cast<int8_t>(v);
    }
    prevNoise = out;
  }
  /* The last ones are what the next frame's time deltas continue. */
  memset(ch->envPrev, 0, sizeof(ch->envPrev));
  memcpy(ch->envPrev, prev, g->freqRes[g->envelopes - 1] ? t->nHigh : t->nLow);
  ch->envPrevRes = static_cast<uint8_t>(prevRes);
  memcpy(ch->noisePrev, prevNoise, t->nNoise);
  return true;
}

void sbr_dequantise(const SbrGrid *g, const SbrFreqTables *t, const SbrLevels *levels,
                    SbrEnergies *out) {
  const float alpha = g->ampRes ? 1.0f : 0.5f;
  for (uint32_t e = 0; e < g->envelopes; ++e) {
    const uint32_t bands = g->freqRes[e] ? t->nHigh : t->nLow;
    for (uint32_t k = 0; k < bands; ++k) out->env[e][k] = exp2f(levels->env[e][k] * alpha + 6.0f);
  }
  for (uint32_t q = 0; q < g->noiseFloors; ++q)
    for (uint32_t k = 0; k < t->nNoise; ++k) out->noise[q][k] = exp2f(6.0f - levels->noise[q][k]);
}

/* A coupled pair sends the mean level and the balance, whose middle is 12 steps of 3 dB. */
void sbr_dequantise_pair(const SbrGrid *g, const SbrFreqTables *t, const SbrLevels *left,
                         const SbrLevels *right, SbrEnergies *outLeft, SbrEnergies *outRight) {
  const float alpha = g->ampRes ? 1.0f : 0.5f;
  for (uint32_t e = 0; e < g->envelopes; ++e) {
    const uint32_t bands = g->freqRes[e] ? t->nHigh : t->nLow;
    for (uint32_t k = 0; k < bands; ++k) {
      const float sum = exp2f(left->env[e][k] * alpha + 7.0f);
      const float balance = 12.0f - alpha * right->env[e][k];
      outLeft->env[e][k] = sum / (1.0f + exp2f(balance));
      outRight->env[e][k] = sum / (1.0f + exp2f(-balance));
    }
  }
  for (uint32_t q = 0; q < g->noiseFloors; ++q) {
    for (uint32_t k = 0; k < t->nNoise; ++k) {
      const float sum = exp2f(7.0f - left->noise[q][k]);
      const float balance = 12.0f - right->noise[q][k];
      outLeft->noise[q][k] = sum / (1.0f + exp2f(balance));
      outRight->noise[q][k] = sum / (1.0f + exp2f(-balance));
    }
  }
}
