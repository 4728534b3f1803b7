/* Constant tables of the SBR stage, defined in tables/sbr_tables.cpp (written by
 * core/tables/gen/gen_sbr_tables.py from core/tables/data/sbr.json). */
#ifndef AACD_CORE_TABLES_SBR_TABLES_H
#define AACD_CORE_TABLES_SBR_TABLES_H

#include <stdint.h>

#pragma GCC visibility push(hidden)

/* The Huffman books, in this order. */
enum SbrBook : uint32_t {
  SBR_ENV_1_5DB_TIME,
  SBR_ENV_1_5DB_FREQ,
  SBR_ENV_BAL_1_5DB_TIME,
  SBR_ENV_BAL_1_5DB_FREQ,
  SBR_ENV_3_0DB_TIME,
  SBR_ENV_3_0DB_FREQ,
  SBR_ENV_BAL_3_0DB_TIME,
  SBR_ENV_BAL_3_0DB_FREQ,
  SBR_NOISE_3_0DB_TIME,
  SBR_NOISE_BAL_3_0DB_TIME,
  SBR_BOOKS,
};

/* Decoding trees: book b's root is the pair at kSbrHuffTree[kSbrHuffTreeStart[b]]; from a pair
   the next bit picks an entry: >= 0 the offset of the next pair, < 0 the leaf of symbol
   -entry - 1, whose value is symbol - kSbrHuffLav[b]. */
extern const int16_t kSbrHuffTree[];
extern const uint16_t kSbrHuffTreeStart[SBR_BOOKS];
extern const uint8_t kSbrHuffLav[SBR_BOOKS];

/* The 640 coefficients of the 64-band QMF window; the 32-band bank takes every second one. */
extern const float kSbrQmfWindow[640];
/* The 512 complex noise values, real and imaginary parts apart, followed by the first 52 again
   (entry 512 + i is entry i). */
extern const float kSbrNoiseRe[564];
extern const float kSbrNoiseIm[564];

/* What the frequency tables start from at one SBR output rate. */
struct SbrRateTable {
  uint32_t rate;
  uint8_t startMin, stopMin;
  int8_t startOffset[16]; /* by bs_start_freq */
  int8_t stopOffset[14];  /* by bs_stop_freq < 14 */
};
extern const SbrRateTable kSbrRates[9];

/* Largest gain by bs_limiter_gains; the band ratio under which limiter bands merge, by
   bs_limiter_bands - 1; the gain smoothing filter, current slot first. */
extern const float kSbrLimiterGain[4];
extern const float kSbrLimiterMerge[3];
extern const float kSbrSmooth[5];

/* The analysis bank: its window (every second coefficient), the rotations into and out of its
   complex transform of 32 points (P and Q of subband k as re, im, re, im at 4k; sbr_qmf.cpp). */
extern const float kSbrAnalysisWindow[320];
extern const float kSbrAnalysisPreCos[32];
extern const float kSbrAnalysisPreSin[32];
extern const float kSbrAnalysisPost[128];
/* The synthesis bank's DCT-IV of 64 coefficients (Dsp::pre_rotate, fft, post_rotate). */
extern const float kSbrSynthesisPreCos[32];
extern const float kSbrSynthesisPreSin[32];
extern const float kSbrSynthesisPostCos[32];
extern const float kSbrSynthesisPostSin[32];
/* The complex transform of 32 points (Dsp::fft). */
extern const float kSbrFft32Twiddle[56];
extern const uint16_t kSbrBitReverse32[32];

#pragma GCC visibility pop

#endif
