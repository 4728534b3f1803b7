/* Parametric stereo (14496-3, 8.6.4): the ps_data() of an SBR payload read into a PsFrame, and
   the stereo pair made from a mono signal's QMF slots: the hybrid analysis of the lowest QMF
   bands, a decorrelated copy (all-pass chains with fractional delays, or plain delays, and
   transient attenuation), the mixing of the two by rotation matrices from IID and ICC (with
   IPD and OPD phases) interpolated across the envelope borders, and the hybrid synthesis. */
#ifndef AACD_CORE_PS_PS_H
#define AACD_CORE_PS_PS_H

#include <stdint.h>

#include "bits.h"
#include "dsp/dsp.h"
#include "dsp/qmf_slot.h"

enum : uint32_t {
  kPsMaxEnvelopes = 5, /* four sent, and one more that holds the last to the frame's end */
  kPsMaxParBands = 34,
  kPsMaxPhaseBands = 17,
  kPsMaxBands = 96, /* hybrid and QMF bands of the 34-band layout (91), rounded up */
  kPsLookAhead = 6, /* slots the hybrid filters read beyond the one they give */
  kPsHybridTaps = 13,
  kPsMaxSplitBands = 5,
  kPsMaxAllpassBands = 52, /* the 34-band layout's 50, in groups of 4 */
  kPsLongDelay = 14,
  kPsLongDelayBands = 12,
  kPsShortDelayBands = 29,
};

/* One frame's parameters in the bands of its layout (20 or 34 parameter bands; 11 or 17 phase
   bands). Envelope e ends with slot border[e]; the last border is 31. */
struct PsFrame {
  uint8_t envelopes; /* 0: none read (damaged data): the last mixing holds for the frame */
  uint8_t layout34;  /* the 34-band layout, else the 20-band one */
  uint8_t procedureB;
  uint8_t phases; /* IPD and OPD sent */
  uint8_t iidFine;
  uint8_t border[kPsMaxEnvelopes];
  int8_t iid[kPsMaxEnvelopes][kPsMaxParBands];
  uint8_t icc[kPsMaxEnvelopes][kPsMaxParBands];
  uint8_t ipd[kPsMaxEnvelopes][kPsMaxPhaseBands];
  uint8_t opd[kPsMaxEnvelopes][kPsMaxPhaseBands];
};

/* What persists from frame to frame: the header in force and the last envelope's values as
   sent (for deltas in time), the filter histories and delay lines, the detector's levels, the
   last mixing. The scratch at the end holds nothing between calls. */
struct PsState {
  uint8_t headerSeen, enableIid, iidMode, enableIcc, iccMode, enableExt;
  int8_t lastIid[kPsMaxParBands];
  uint8_t lastIcc[kPsMaxParBands];
  uint8_t lastIpd[kPsMaxPhaseBands], lastOpd[kPsMaxPhaseBands];

  uint8_t layout34;   /* the layout the signal state below belongs to */
  uint8_t complexMix; /* the last mixing has phases */
  uint8_t qmfBands;   /* QMF bands with signal in the last frame */
  uint8_t prePos, longPos, linkPos[3];
  uint8_t ipdHistory[2][kPsMaxPhaseBands], opdHistory[2][kPsMaxPhaseBands];
  /* The split bands' input: the last 12 slots of the frame before, then this frame's, each
     kPsLookAhead slots ahead of the slot it gives. */
  alignas(16) float hybridIn[2][kPsMaxSplitBands][kPsHybridTaps - 1 + kQmfFrameSlots];
  alignas(16) float preDelay[2][2][kPsMaxAllpassBands];
  alignas(16) float link0[3][2][kPsMaxAllpassBands];
  alignas(16) float link1[4][2][kPsMaxAllpassBands];
  alignas(16) float link2[5][2][kPsMaxAllpassBands];
  alignas(16) float longDelay[kPsLongDelay][2][kPsLongDelayBands];
  alignas(16) float shortDelay[2][kPsShortDelayBands];
  float peakDecay[kPsMaxParBands], smoothPower[kPsMaxParBands], smoothDiff[kPsMaxParBands];
  /* h11, h12, h21, h22 and their imaginary parts, by parameter band. */
  float mix[8][kPsMaxParBands];

  alignas(16) float s[2][kPsMaxBands];
  alignas(16) float d[2][kPsMaxBands];
  alignas(16) float h[8][kPsMaxBands];
  alignas(16) float step[8][kPsMaxBands];
};

void ps_reset(PsState *state);

/* Reads the ps_data() in the count bits from bit pos of the frame's bytes; reads nothing
   beyond them. False when they are damaged or no header has been seen: the frame then holds
   no envelope and the state is as before. */
bool ps_read(PsState *state, const Bits *frameBits, uint32_t pos, uint32_t count, PsFrame *frame);

/* One symbol of a PsBook (tables/ps_tables.h), as its value. */
int ps_read_symbol(Bits *bits, uint32_t book);

/* A frame without parameters: the last mixing holds. */
void ps_hold(PsFrame *frame);

/* Makes the two channels of a frame. left holds the mono signal's 32 slots of the frame, of
   which the first bands (at most 64) carry signal, and behind them kPsLookAhead slots more of
   the bands the hybrid filters split (0 to 4), which those filters centred on the frame's last
   slots reach (SBR's analysis has them: the low band runs that far ahead of its output). On
   return left's and right's first 32 slots hold the channels. */
void ps_apply(PsState *state, const Dsp *dsp, const PsFrame *frame, QmfSlot *left, QmfSlot *right,
              uint32_t bands);

#endif
