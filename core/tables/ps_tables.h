/* The parametric stereo tables, defined in tables/ps_tables.cpp. Written by
   core/tables/gen/gen_ps_tables.py from core/tables/data/ps.json. Do not edit. */
#ifndef AACD_CORE_TABLES_PS_TABLES_H
#define AACD_CORE_TABLES_PS_TABLES_H

#include <stdint.h>

#pragma GCC visibility push(hidden)

/* The Huffman books, in the order of kPsHuffStart. */
enum PsBook : uint8_t {
  PS_IID_DF,
  PS_IID_DT,
  PS_IID_FINE_DF,
  PS_IID_FINE_DT,
  PS_ICC_DF,
  PS_ICC_DT,
  PS_IPD_DF,
  PS_IPD_DT,
  PS_OPD_DF,
  PS_OPD_DT,
};

enum : uint32_t {
  kPsHuffBooks = 10,
  kPsHuffNodes = 232,
  kPsHuffMaxBits = 20,
  kPsAllpassBands20 = 30,
  kPsAllpassBands34 = 50,
  kPsAllpassWidth20 = 32,
  kPsAllpassWidth34 = 52,
  kPsLongDelayEnd20 = 42,
  kPsLongDelayEnd34 = 62,
  kPsNegativeFirst20 = 0,
  kPsNegativeEnd20 = 2,
  kPsNegativeFirst34 = 9,
  kPsNegativeEnd34 = 12,
};

/* Book b's tree starts at node kPsHuffStart[b]; a node's entry for the next bit is
   the next node (>= 0) or the leaf -(i + 1) of symbol i, whose value is
   i + kPsHuffOffset[b]. */
extern const int16_t kPsHuffTree[kPsHuffNodes][2];
extern const uint16_t kPsHuffStart[kPsHuffBooks];
extern const int8_t kPsHuffOffset[kPsHuffBooks];

/* Parameter and phase bands of the IID and ICC modes 0 to 5 (3 to 5 with fine IID);
   envelopes by frame class and the 2-bit count sent. */
extern const uint8_t kPsParBandsOfMode[6];
extern const uint8_t kPsPhaseBandsOfMode[6];
extern const uint8_t kPsEnvelopesOfClass[2][4];

/* h11, h12, h21, h22 of the mixing (left = h11 s + h21 d, right = h12 s + h22 d) by
   IID row (coarse values -7..7 at rows 0..14, fine values -15..15 at rows 15..45) and
   ICC value 0..7: procedure A for the ICC modes 0 to 2, B for 3 to 5. */
extern const float kPsMixA[46][8][4];
extern const float kPsMixB[46][8][4];
/* cos and sin of i pi / 4; the weights of the current envelope's phase and the two
   before it in the smoothing. */
extern const float kPsPhase[8][2];
extern const float kPsPhaseSmoothing[3];

/* The parameter band of each hybrid or QMF band of the 20- and 34-band layouts. */
extern const uint8_t kPsParBand20[71];
extern const uint8_t kPsParBand34[91];
/* Parameters of one resolution from another: per target band the (source, weight)
   pairs (weight 0 pads), the weighted mean truncated toward zero. */
extern const uint8_t kPsMap34To20[20][4][2];
extern const uint8_t kPsMap20To34[34][2][2];

/* The hybrid filters of each split QMF band, folded: out[o] = Mid[o] x(n-6) +
   sum over i < 6 of Cos[i][o] (x(n-i) + x(n-12+i)) + j Sin[i][o] (x(n-i) - x(n-12+i)). */
extern const float kPsHybrid20_0Cos[6][6];
extern const float kPsHybrid20_0Sin[6][6];
extern const float kPsHybrid20_0Mid[6];
extern const float kPsHybrid20_1Cos[6][2];
extern const float kPsHybrid20_1Sin[6][2];
extern const float kPsHybrid20_1Mid[2];
extern const float kPsHybrid20_2Cos[6][2];
extern const float kPsHybrid20_2Sin[6][2];
extern const float kPsHybrid20_2Mid[2];
extern const float kPsHybrid34_0Cos[6][12];
extern const float kPsHybrid34_0Sin[6][12];
extern const float kPsHybrid34_0Mid[12];
extern const float kPsHybrid34_1Cos[6][8];
extern const float kPsHybrid34_1Sin[6][8];
extern const float kPsHybrid34_1Mid[8];
extern const float kPsHybrid34_2Cos[6][4];
extern const float kPsHybrid34_2Sin[6][4];
extern const float kPsHybrid34_2Mid[4];
extern const float kPsHybrid34_3Cos[6][4];
extern const float kPsHybrid34_3Sin[6][4];
extern const float kPsHybrid34_3Mid[4];
extern const float kPsHybrid34_4Cos[6][4];
extern const float kPsHybrid34_4Sin[6][4];
extern const float kPsHybrid34_4Mid[4];

/* Of the all-pass bands of each layout: the links' coefficients with the decay,
   and the phase factors as re and im rows, the whole chain's and each link's.
   Rows are kPsAllpassWidth* long, zero past the all-pass bands. */
extern const float kPsAllpassGain20[3][kPsAllpassWidth20];
extern const float kPsAllpassGain34[3][kPsAllpassWidth34];
extern const float kPsPhiFract20[2][kPsAllpassWidth20];
extern const float kPsQFract20[3][2][kPsAllpassWidth20];
extern const float kPsPhiFract34[2][kPsAllpassWidth34];
extern const float kPsQFract34[3][2][kPsAllpassWidth34];
/* The transient detector's peak decay, smoothing and impact. */
constexpr float kPsPeakDecay = 0.765928338f, kPsSmoothing = 0.25f, kPsTransientImpact = 1.5f;

#pragma GCC visibility pop

#endif
