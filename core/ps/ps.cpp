/* The stereo pair from the mono signal (14496-3, 8.6.4.3 to 8.6.4.7), one QMF slot at a time:
   hybrid analysis of the lowest QMF bands (filters centred on the slot, reading 6 slots ahead),
   the decorrelated signal, transient attenuation, the mixing, and the hybrid synthesis. */
#include <math.h>
#include <string.h>

#include "ps/ps.h"
#include "tables/ps_tables.h"

namespace {

/* One split QMF band's filters. */
struct Split {
  uint32_t first; /* its first hybrid band */
  uint32_t outs;
  const float *cosTaps, *sinTaps, *mid;
};

/* What sets the 20- and 34-band layouts apart. Bands k below hybridBands are hybrid bands,
   the others QMF band k - hybridBands + splitBands. */
struct Layout {
  uint32_t splitBands, hybridBands, parBands, phaseBands;
  uint32_t allpassBands, allpassWidth, longDelayEnd, negativeFirst, negativeEnd;
  const uint8_t *parBand;
  Split split[kPsMaxSplitBands];
  const float *allpassGain, *phiFract, *qFract;
};

const Layout kLayout20 = {
    3,
    10,
    20,
    11,
    kPsAllpassBands20,
    kPsAllpassWidth20,
    kPsLongDelayEnd20,
    kPsNegativeFirst20,
    kPsNegativeEnd20,
    kPsParBand20,
    {{0, 6, kPsHybrid20_0Cos[0], kPsHybrid20_0Sin[0], kPsHybrid20_0Mid},
     {6, 2, kPsHybrid20_1Cos[0], kPsHybrid20_1Sin[0], kPsHybrid20_1Mid},
     {8, 2, kPsHybrid20_2Cos[0], kPsHybrid20_2Sin[0], kPsHybrid20_2Mid}},
    kPsAllpassGain20[0],
    kPsPhiFract20[0],
    kPsQFract20[0][0],
};

const Layout kLayout34 = {
    5,
    32,
    34,
    17,
    kPsAllpassBands34,
    kPsAllpassWidth34,
    kPsLongDelayEnd34,
    kPsNegativeFirst34,
    kPsNegativeEnd34,
    kPsParBand34,
    {{0, 12, kPsHybrid34_0Cos[0], kPsHybrid34_0Sin[0], kPsHybrid34_0Mid},
     {12, 8, kPsHybrid34_1Cos[0], kPsHybrid34_1Sin[0], kPsHybrid34_1Mid},
     {20, 4, kPsHybrid34_2Cos[0], kPsHybrid34_2Sin[0], kPsHybrid34_2Mid},
     {24, 4, kPsHybrid34_3Cos[0], kPsHybrid34_3Sin[0], kPsHybrid34_3Mid},
     {28, 4, kPsHybrid34_4Cos[0], kPsHybrid34_4Sin[0], kPsHybrid34_4Mid}},
    kPsAllpassGain34[0],
    kPsPhiFract34[0],
    kPsQFract34[0][0],
};

const uint32_t kLinkDelay[3] = {3, 4, 5};
static_assert(uint32_t{kPsAllpassWidth20} <= kPsMaxAllpassBands &&
                  uint32_t{kPsAllpassWidth34} <= kPsMaxAllpassBands,
              "the lines hold the tables' rows");

/* The mixing that passes the mono signal to both channels unchanged. */
void set_identity(PsState *state) {
  memset(state->mix, 0, sizeof(state->mix));
  for (uint32_t b = 0; b < kPsMaxParBands; ++b) state->mix[0][b] = state->mix[1][b] = 1.0f;
}

/* The decorrelator's lines and the detector's levels, for bands k from first on. */
void clear_decorrelator(PsState *state, uint32_t first) {
  for (uint32_t k = first; k < kPsMaxAllpassBands; ++k) {
    for (uint32_t part = 0; part < 2; ++part) {
      for (auto &slot : state->preDelay) slot[part][k] = 0.0f;
      for (auto &slot : state->link0) slot[part][k] = 0.0f;
      for (auto &slot : state->link1) slot[part][k] = 0.0f;
      for (auto &slot : state->link2) slot[part][k] = 0.0f;
    }
  }
}

/* A change of layout: the decorrelator's bands mean others now, the mixing moves to the new
   parameter bands. */
void change_layout(PsState *state, bool layout34) {
  memset(state->longDelay, 0, sizeof(state->longDelay));
  memset(state->shortDelay, 0, sizeof(state->shortDelay));
  clear_decorrelator(state, 0);
  memset(state->peakDecay, 0, sizeof(state->peakDecay));
  memset(state->smoothPower, 0, sizeof(state->smoothPower));
  memset(state->smoothDiff, 0, sizeof(state->smoothDiff));
  float old[8][kPsMaxParBands];
  memcpy(old, state->mix, sizeof(old));
  for (uint32_t row = 0; row < 8; ++row) {
    for (uint32_t b = 0; b < (layout34 ? 34u : 20u); ++b) {
      float sum = 0.0f, weight = 0.0f;
      if (layout34) {
        for (const uint8_t *pair : kPsMap20To34[b]) {
          sum += pair[1] * old[row][pair[0]];
          weight += pair[1];
        }
      } else {
        for (const uint8_t *pair : kPsMap34To20[b]) {
          sum += pair[1] * old[row][pair[0]];
          weight += pair[1];
        }
      }
      state->mix[row][b] = sum / weight;
    }
  }
  state->layout34 = layout34;
}

/* The bands from QMF band first on begin with empty lines: they carried no signal before. */
void clear_from(PsState *state, const Layout *layout, uint32_t first) {
  if (first < layout->splitBands) first = layout->splitBands;
  const uint32_t k = first + layout->hybridBands - layout->splitBands;
  clear_decorrelator(state, k);
  for (uint32_t j = k > layout->allpassBands ? k : layout->allpassBands; j < layout->longDelayEnd;
       ++j) {
    for (auto &slot : state->longDelay) slot[0][j - layout->allpassBands] = 0.0f;
    for (auto &slot : state->longDelay) slot[1][j - layout->allpassBands] = 0.0f;
  }
  for (uint32_t j = k > layout->longDelayEnd ? k : layout->longDelayEnd;
       j < layout->longDelayEnd + kPsShortDelayBands; ++j) {
    state->shortDelay[0][j - layout->longDelayEnd] = 0.0f;
    state->shortDelay[1][j - layout->longDelayEnd] = 0.0f;
  }
}

/* exp(j phi) of the smoothed phase of a band from its value and the two before. */
void smoothed_phase(uint32_t now, uint32_t before, uint32_t earlier, float *c, float *s) {
  float re = 0.0f, im = 0.0f;
  const uint32_t index[3] = {now, before, earlier};
  for (uint32_t i = 0; i < 3; ++i) {
    re += kPsPhaseSmoothing[i] * kPsPhase[index[i]][0];
    im += kPsPhaseSmoothing[i] * kPsPhase[index[i]][1];
  }
  /* The first weight outweighs the others: the sum is never 0. */
  const float norm = 1.0f / sqrtf(re * re + im * im);
  *c = re * norm;
  *s = im * norm;
}

/* The mixing that envelope e of the frame reaches at its last slot, by parameter band; it
   moves the phase history on. */
void envelope_mix(PsState *state, const Layout *layout, const PsFrame *frame, uint32_t e,
                  float target[8][kPsMaxParBands]) {
  const float(*table)[8][4] = frame->procedureB ? kPsMixB : kPsMixA;
  const int rowBase = frame->iidFine ? 30 : 7;
  for (uint32_t b = 0; b < layout->parBands; ++b) {
    const float *h = table[rowBase + frame->iid[e][b]][frame->icc[e][b]];
    for (uint32_t row = 0; row < 4; ++row) {
      target[row][b] = h[row];
      target[row + 4][b] = 0.0f;
    }
  }
  for (uint32_t b = 0; b < layout->phaseBands; ++b) {
    const uint32_t ipd = frame->ipd[e][b], opd = frame->opd[e][b];
    if (frame->phases) {
      /* The left channel turns by the OPD, the right one by the OPD less the IPD. */
      float ic, is, oc, os;
      smoothed_phase(ipd, state->ipdHistory[0][b], state->ipdHistory[1][b], &ic, &is);
      smoothed_phase(opd, state->opdHistory[0][b], state->opdHistory[1][b], &oc, &os);
      const float rc = oc * ic + os * is, rs = os * ic - oc * is;
      const float h11 = target[0][b], h12 = target[1][b], h21 = target[2][b], h22 = target[3][b];
      target[0][b] = h11 * oc;
      target[4][b] = h11 * os;
      target[2][b] = h21 * oc;
      target[6][b] = h21 * os;
      target[1][b] = h12 * rc;
      target[5][b] = h12 * rs;
      target[3][b] = h22 * rc;
      target[7][b] = h22 * rs;
    }
    state->ipdHistory[1][b] = state->ipdHistory[0][b];
    state->ipdHistory[0][b] = uint8_t(ipd);
    state->opdHistory[1][b] = state->opdHistory[0][b];
    state->opdHistory[0][b] = uint8_t(opd);
  }
}

/* The rows of the mixing and their steps by band, for an envelope of count slots from the last
   mixing to the target; the imaginary parts turn the other way in the bands of negative
   frequency. */
void spread_mix(PsState *state, const Layout *layout, const float target[8][kPsMaxParBands],
                uint32_t count, uint32_t bands, bool phases) {
  const float scale = 1.0f / float(count);
  const uint32_t rows = phases ? 8 : 4;
  for (uint32_t row = 0; row < rows; ++row) {
    float step[kPsMaxParBands];
    for (uint32_t b = 0; b < layout->parBands; ++b) {
      step[b] = (target[row][b] - state->mix[row][b]) * scale;
    }
    for (uint32_t k = 0; k < bands; ++k) {
      const uint32_t b = layout->parBand[k];
      state->step[row][k] = step[b];
      state->h[row][k] = state->mix[row][b] + step[b];
    }
    if (row >= 4) {
      for (uint32_t k = layout->negativeFirst; k < layout->negativeEnd; ++k) {
        state->step[row][k] = -state->step[row][k];
        state->h[row][k] = -state->h[row][k];
      }
    }
  }
  memcpy(state->mix, target, sizeof(state->mix));
}

/* The transient detector's gain for each band below `bands` from this slot's power in its
   parameter band. */
void transient_gains(PsState *state, const Dsp *dsp, const Layout *layout, uint32_t bands,
                     float *gain) {
  float power[kPsMaxParBands];
  dsp->ps->band_power(power, state->s[0], state->s[1], layout->parBand, bands, layout->parBands);
  float bandGain[kPsMaxParBands];
  dsp->ps->transient(bandGain, power, state->peakDecay, state->smoothPower, state->smoothDiff,
                     layout->parBands);
  for (uint32_t k = 0; k < bands; ++k) gain[k] = bandGain[layout->parBand[k]];
}

/* The decorrelated signal d of this slot's s, in bands below `bands`. */
void decorrelate(PsState *state, const Dsp *dsp, const Layout *layout, uint32_t bands) {
  /* Whole groups of 4 bands: the tables' rows and the lines run past the all-pass bands. */
  const uint32_t allpass =
      ((bands < layout->allpassBands ? bands : layout->allpassBands) + 3) & ~3u;
  const uint32_t n = layout->allpassWidth;
  PsChain chain;
  chain.pre[0] = state->preDelay[state->prePos][0];
  chain.pre[1] = state->preDelay[state->prePos][1];
  chain.link[0][0] = state->link0[state->linkPos[0]][0];
  chain.link[0][1] = state->link0[state->linkPos[0]][1];
  chain.link[1][0] = state->link1[state->linkPos[1]][0];
  chain.link[1][1] = state->link1[state->linkPos[1]][1];
  chain.link[2][0] = state->link2[state->linkPos[2]][0];
  chain.link[2][1] = state->link2[state->linkPos[2]][1];
  chain.phi[0] = layout->phiFract;
  chain.phi[1] = layout->phiFract + n;
  for (uint32_t m = 0; m < 3; ++m) {
    chain.q[m][0] = layout->qFract + 2 * m * n;
    chain.q[m][1] = layout->qFract + (2 * m + 1) * n;
    chain.gain[m] = layout->allpassGain + m * n;
  }
  dsp->ps->allpass(state->d[0], state->d[1], state->s[0], state->s[1], &chain, allpass);
  state->prePos ^= 1;
  for (uint32_t m = 0; m < 3; ++m) {
    state->linkPos[m] =
        uint8_t(state->linkPos[m] + 1u == kLinkDelay[m] ? 0 : state->linkPos[m] + 1);
  }

  /* Then the plain delays of the bands above. */
  float(*line)[kPsLongDelayBands] = state->longDelay[state->longPos];
  for (uint32_t k = layout->allpassBands; k < bands && k < layout->longDelayEnd; ++k) {
    const uint32_t j = k - layout->allpassBands;
    for (uint32_t part = 0; part < 2; ++part) {
      state->d[part][k] = line[part][j];
      line[part][j] = state->s[part][k];
    }
  }
  state->longPos = uint8_t(state->longPos + 1u == kPsLongDelay ? 0 : state->longPos + 1);
  for (uint32_t k = layout->longDelayEnd; k < bands; ++k) {
    const uint32_t j = k - layout->longDelayEnd;
    for (uint32_t part = 0; part < 2; ++part) {
      state->d[part][k] = state->shortDelay[part][j];
      state->shortDelay[part][j] = state->s[part][k];
    }
  }
}

} // namespace

void ps_reset(PsState *state) {
  memset(state, 0, sizeof(*state));
  set_identity(state);
}

void ps_apply(PsState *state, const Dsp *dsp, const PsFrame *frame, QmfSlot *left, QmfSlot *right,
              uint32_t bands) {
  if (bands > kQmfBands) bands = kQmfBands;
  if (bands < kPsMaxSplitBands) bands = kPsMaxSplitBands;
  if (frame->envelopes && frame->layout34 != state->layout34) {
    change_layout(state, frame->layout34);
  }
  const Layout *layout = state->layout34 ? &kLayout34 : &kLayout20;
  if (bands > state->qmfBands) clear_from(state, layout, state->qmfBands);
  state->qmfBands = uint8_t(bands);
  const uint32_t split = layout->splitBands;
  const uint32_t hybridOffset = layout->hybridBands - split;
  const uint32_t k_end = bands + hybridOffset;

  /* The split bands' input of the frame, from kPsLookAhead slots on, behind the last 12 slots
     of the one before. */
  const uint32_t history = kPsHybridTaps - 1;
  for (uint32_t m = 0; m < kPsMaxSplitBands; ++m) {
    for (uint32_t part = 0; part < 2; ++part) {
      float *in = state->hybridIn[part][m];
      memmove(in, in + kQmfFrameSlots, history * sizeof(float));
      for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
        const QmfSlot *slot = &left[n + kPsLookAhead];
        in[history + n] = part ? slot->im[m] : slot->re[m];
      }
    }
  }

  const bool phases = frame->phases || state->complexMix;
  const uint32_t envelopes = frame->envelopes ? frame->envelopes : 1;
  uint32_t e = 0, envelopeEnd = 0;
  for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
    if (n == 0 || n > envelopeEnd) {
      /* A new envelope: the mixing moves from the last one's to this one's by its last slot. */
      float target[8][kPsMaxParBands];
      if (frame->envelopes) {
        envelope_mix(state, layout, frame, e, target);
        envelopeEnd = frame->border[e] < n ? kQmfFrameSlots - 1 : frame->border[e];
      } else {
        memcpy(target, state->mix, sizeof(target));
        envelopeEnd = kQmfFrameSlots - 1;
      }
      spread_mix(state, layout, target, envelopeEnd + 1 - n, k_end, phases);
      if (e + 1 < envelopes) ++e;
    }

    /* s: the hybrid bands, then the other QMF bands of the slot. */
    for (uint32_t m = 0; m < split; ++m) {
      const Split *f = &layout->split[m];
      dsp->ps->hybrid(state->s[0] + f->first, state->s[1] + f->first, state->hybridIn[0][m] + n,
                      state->hybridIn[1][m] + n, f->cosTaps, f->sinTaps, f->mid, f->outs);
    }
    const size_t high = (bands - split) * sizeof(float);
    memcpy(state->s[0] + layout->hybridBands, left[n].re + split, high);
    memcpy(state->s[1] + layout->hybridBands, left[n].im + split, high);

    float gain[kPsMaxBands];
    transient_gains(state, dsp, layout, k_end, gain);
    decorrelate(state, dsp, layout, k_end);
    dsp->ps->mix(state->s[0], state->s[1], state->d[0], state->d[1], gain, state->h[0],
                 state->step[0], kPsMaxBands, k_end, phases);

    /* Hybrid synthesis: each split band is the sum of its hybrid bands. */
    for (uint32_t m = 0; m < split; ++m) {
      const Split *f = &layout->split[m];
      float lr = 0.0f, li = 0.0f, rr = 0.0f, ri = 0.0f;
      for (uint32_t o = f->first; o < f->first + f->outs; ++o) {
        lr += state->s[0][o];
        li += state->s[1][o];
        rr += state->d[0][o];
        ri += state->d[1][o];
      }
      left[n].re[m] = lr;
      left[n].im[m] = li;
      right[n].re[m] = rr;
      right[n].im[m] = ri;
    }
    dsp->ps->bands_out(left[n].re, state->s[0] + hybridOffset, split, bands);
    dsp->ps->bands_out(left[n].im, state->s[1] + hybridOffset, split, bands);
    dsp->ps->bands_out(right[n].re, state->d[0] + hybridOffset, split, bands);
    dsp->ps->bands_out(right[n].im, state->d[1] + hybridOffset, split, bands);
  }
  state->complexMix = frame->phases || (!frame->envelopes && state->complexMix);
}
