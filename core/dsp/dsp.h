/* The signal loops of the decoder behind function pointers: a portable C version of each, and
   an AVX2 or SSE2 (x86) or NEON (32-bit ARM Linux) version chosen at set-up when the processor
   has it. The pointers live in the instance's state, so nothing is chosen or kept outside it.
   Every count is a multiple of 4; no pointer needs any alignment.
   The formulas below give each sum in the order it is made. Where the versions round apart:
   the C versions on x87 keep products and sums in extended precision; the AVX2 versions fuse a
   product with the term it is added to or subtracted from (a b + c) into one operation, rounded
   once, where SSE2 and NEON round the product and the sum; NEON flushes denormals to zero. */
#ifndef AACD_CORE_DSP_H
#define AACD_CORE_DSP_H

#include <stdint.h>

#include "dsp/qmf_slot.h"

/* What the lines of a band hold for Dsp::dequantise. */
enum BandKind : uint8_t {
  BAND_EMPTY = 0,  /* no values: the lines become 0 */
  BAND_POWERS = 1, /* out holds sign(q) |q|^(4/3): multiplied by the band's gain */
};

/* The noise generator: a linear congruential one over 32-bit words. */
enum : uint32_t { kNoiseMul = 1664525u, kNoiseAdd = 1013904223u };

/* The signal loops of the SBR stage, a table of their own that Dsp points to. */
struct SbrDsp {
  /* The analysis bank's slot up to its transform: the 32 new samples, newest first, into block
     head of the ring of 10 blocks of 32; the windowed sums u[n + 32 (b & 1)] = sum over blocks b
     of block(b)[n] window[32 b + n], n < 32, block(b) = ring + 32 ((head + b) mod 10); and
     from them the transform's input as pre_rotate reads it, in[2j] = u[2j], in[63 - 2j] =
     -u[2j + 1]. Synthesis: ring of 10 blocks of 128, out[j] = sum_{b < 10} block(b)[64 (b & 1)
     + j] window[64 b + j], j < 64, block(b) = ring + 128 ((head + b) mod 10). */
  void (*qmf_analysis_window)(float *in, float *ring, uint32_t head, const float *samples,
                              const float *window);
  void (*qmf_synthesis_window)(float *out, const float *ring, uint32_t head, const float *window);
  /* SBR's HF generator over one patch: for slots s in [first, last) (first >= 2) and i < count
     (any count; subbands from 64 on are never reached), with x = slot[s] and the coefficients
     of subband i at coef[i], coef[count + i], coef[2 count + i], coef[3 count + i] (a0 re, a0
     im, a1 re, a1 im): x[k + i] = x[p + i] + a0 slot[s - 1][p + i] + a1 slot[s - 2][p + i],
     complex. The source subbands p + i lie below k. */
  void (*sbr_patch)(QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k, uint32_t p,
                    uint32_t count, const float *coef);
  /* One slot of SBR's adjusted high band, i < m (any m): (re + i im)[i] = (re + i im)[i] g[i]
     + q[i] (noiseRe + i noiseIm)[i] + s[i] (sineRe + i sineIm (-1)^i). */
  void (*sbr_adjust_slot)(float *re, float *im, const float *g, const float *q, const float *s,
                          uint32_t m, const float *noiseRe, const float *noiseIm, float sineRe,
                          float sineIm);
  /* Autocorrelation of QMF subbands p + i, i < count (a multiple of 4; p + count <= 64), over
     slots 2 to last - 1 at lags 0, 1 and 2: out[i] = sum |x(n)|^2, out[count + i] + i
     out[2 count + i] = sum x(n) conj(x(n - 1)), out[3 count + i] + i out[4 count + i] = sum
     x(n) conj(x(n - 2)), x(n) = slot[n][p + i]. */
  void (*sbr_autocorrelate)(const QmfSlot *slot, uint32_t last, uint32_t p, uint32_t count,
                            float *out);
  /* Energies of QMF subbands k + i, i < count (any count; k + count <= 64), over slots [first,
     last): out[i] = sum |slot[s][k + i]|^2. */
  void (*sbr_energies)(const QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k,
                       uint32_t count, float *out);
  /* The synthesis bank's v of a slot from the DCT-IV c of its real parts and the DCT-IV d of
     its reversed imaginary parts, n < 64: v[n] = (-1)^n d[n] - c[n], v[127 - n] = c[n] + (-1)^n
     d[n]. */
  void (*qmf_synthesis_fold)(float *v, const float *c, const float *d);
  /* The analysis bank's output from its transform's F (re, im, 32 points): for k < 32,
     (wr + i wi)[k] = P(k) conj(F(k)) + Q(k) F(31 - k), with P, Q as post[4k..4k+3] = P re, P im,
     Q re, Q im. */
  void (*qmf_analysis_post)(float *wr, float *wi, const float *re, const float *im,
                            const float *post);
  /* One envelope's energies of SBR's adjustment by subband, i < m (any m), from eo = eOrig[i],
     ec = eCurr[i], qo = qOrig[i] and the flags (0 or 1) sineBand[i], a sinusoid in the band,
     and sineAt[i], one in the subband: gain[i] = eo / (1 + ec) (qo / (1 + qo)) with sineBand,
     else eo / ((1 + ec) (1 + qo)), qo left out where noiseOn is false; noise[i] = eo qo / (1 +
     qo); sine[i] = eo / (1 + qo) with sineAt, else 0. */
  void (*sbr_gains)(float *gain, float *noise, float *sine, const float *eOrig, const float *eCurr,
                    const float *qOrig, const float *sineBand, const float *sineAt, bool noiseOn,
                    uint32_t m);
  /* The adjustment's energies as amplitudes, i < n (any n): x[i] = sqrt(x[i] boost[i]), the
     product rounded to float before the root (in extended precision on x87). */
  void (*sbr_amplitudes)(float *x, const float *boost, uint32_t n);
};

/* The delay-line slots and coefficients of the parametric stereo all-pass chains that one QMF
   slot uses (PsDsp::allpass), each pointer at the first band's value. */
struct PsChain {
  float *pre[2];        /* re, im: the input two slots back; given this slot's input */
  float *link[3][2];    /* each link's state d(m) = 3, 4, 5 slots back; given this slot's */
  const float *phi[2];  /* the chain's phase factor */
  const float *q[3][2]; /* each link's phase factor */
  const float *gain[3]; /* each link's coefficient */
};

/* The signal loops of the parametric stereo stage, a table of their own that Dsp points to. */
struct PsDsp {
  /* The folded hybrid filters of one QMF band at one slot: x holds the band's last 13 values,
     oldest first; for o < outs, out[o] = mid[o] x[6] + sum over i < 6 of
     cosTaps[i outs + o] (x[12-i] + x[i]) + j sinTaps[i outs + o] (x[12-i] - x[i]). */
  void (*hybrid)(float *outRe, float *outIm, const float *xRe, const float *xIm,
                 const float *cosTaps, const float *sinTaps, const float *mid, uint32_t outs);
  /* One slot of the all-pass chains of n bands: the input s, two slots late, turned by phi;
     then for each link m, with v the link's state from d(m) slots back turned by q[m] and g its
     gain, the new state w + g v, and the link's output v - g (w + g v), the next link's w. */
  void (*allpass)(float *dRe, float *dIm, const float *sRe, const float *sIm, const PsChain *chain,
                  uint32_t n);
  /* The power of parameter bands b < bands from n bands x (re, im), parBand[k] the parameter
     band of band k: power[b] = sum of |x[k]|^2 over k with parBand[k] = b, each run of
     neighbours in one parameter band summed in order before it is added (dsp/ps_scalar.h, in
     every version: the vector ones on their unit's scalar operations). */
  void (*band_power)(float *power, const float *re, const float *im, const uint8_t *parBand,
                     uint32_t n, uint32_t bands);
  /* One slot of the transient detector of n parameter bands from their power p: the peak
     decays by kPsPeakDecay, the smoothed power and peak excess follow by kPsSmoothing, and
     gain is 1, or where kPsTransientImpact times the excess is above the power, their ratio
     (tables/ps_tables.h). */
  void (*transient)(float *gain, const float *power, float *peak, float *smoothPower,
                    float *smoothExcess, uint32_t n);
  /* One slot of the stereo mixing of n bands, in place: l = h11 s + h21 g d and
     r = h12 s + h22 g d from s in l, d in r and g in gain, with h the rows h11, h12, h21, h22
     of h (the next row stride values on), and with phases their imaginary parts in the four
     rows after them; then every row of h moves on by its row of step. */
  void (*mix)(float *lRe, float *lIm, float *rRe, float *rIm, const float *gain, float *h,
              const float *step, uint32_t stride, uint32_t n, bool phases);
  /* One part (re or im) of a QMF slot of the stage's output, its bands from `from` on (from <=
     bands <= 64): out[j] = x[j] for j < bands, and 0 above. */
  void (*bands_out)(float *out, const float *x, uint32_t from, uint32_t bands);
};

struct Dsp {
  /* The passes of a complex transform in place (re and im apart) of size points, 64 or 512,
     after the first, which pre_rotate runs; twiddle: the size's table of
     transform_tables.cpp. */
  void (*fft)(float *re, float *im, uint32_t size, const float *twiddle);
  /* Pre-rotation of a DCT-IV of m coefficients into the transform's bit-reversed input: for
     j < m/2, with x = in[2j] + i in[m-1-2j], (re + i im)[bitReverse[j]] = x (c[j] - i s[j]);
     then the transform's first pass, radix 4 over every four neighbours. */
  void (*pre_rotate)(float *re, float *im, const float *in, uint32_t m, const float *c,
                     const float *s, const uint16_t *bitReverse);
  /* Post-rotation: for j < m/2, out[2j] = re c + im s, out[m-1-2j] = re s - im c at j. */
  void (*post_rotate)(float *out, const float *re, const float *im, uint32_t m, const float *c,
                      const float *s);
  /* Rising window half of 2n samples over the overlap: for j < n,
     dst[j] = ov[j] + win[j] u[j] and dst[2n-1-j] = ov[2n-1-j] - win[2n-1-j] u[j].
     dst may be ov. */
  void (*window_add)(float *dst, const float *ov, const float *win, const float *u, uint32_t n);
  /* The same, the sums delivered as words (see words) at out[0], out[stride], ... */
  void (*window_words)(int32_t *out, uint32_t stride, const float *ov, const float *win,
                       const float *u, uint32_t n, uint32_t pcmBits);
  /* Falling half of 2n samples, rise being its rising form: for j < n,
     dst[j] = -rise[2n-1-j] u[n-1-j] and dst[2n-1-j] = -rise[j] u[n-1-j]. */
  void (*window_save)(float *dst, const float *rise, const float *u, uint32_t n);
  /* a[i] (+ b[i] where b is given), in units of 16-bit full scale, rounded to nearest (ties to
     even) and clipped to pcmBits (16, 24 or 32) into out[i * stride]; NaN gives 0. */
  void (*words)(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                uint32_t pcmBits);
  /* The words (as words gives them) of a channel pair's samples: a[i] at out[i * stride],
     b[i] at out[i * stride + 1]; stride >= 2. */
  void (*pair_words)(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                     uint32_t pcmBits);
  /* dst[i] = a[i] + b[i]; dst may be a or b. */
  void (*add)(float *dst, const float *a, const float *b, uint32_t n);
  /* One window's inverse quantisation: band b < bands covers the lines [start[b], start[b + 1])
     and holds what kind[b] says (BandKind); lines from start[bands] to end become 0. Every start
     is a multiple of 4, and start[bands] <= end. */
  void (*dequantise)(float *out, const uint16_t *start, uint32_t bands, uint32_t end,
                     const uint8_t *kind, const float *gain);
  /* n values (a multiple of 4) of the noise generator from the state *seed, each step
     x' = kNoiseMul x + kNoiseAdd (mod 2^32), as floats of the signed words; *seed becomes the
     last. Returns their energy: the sums of squares of every fourth value, added (0 + 1) +
     (2 + 3). */
  float (*noise)(float *out, uint32_t n, uint32_t *seed);
  /* dst[i] = src[i] * factor; dst may be src. */
  void (*scale)(float *dst, const float *src, uint32_t n, float factor);
  /* (l, r) = (l + r, l - r). */
  void (*mid_side)(float *l, float *r, uint32_t n);
  /* Temporal noise shaping's all-pole filter in place over count lines (any count), from
     lines[0] upwards or from lines[count - 1] downwards: with x the lines and y the outputs in
     the order the filter runs, y[n] = x[n] - lpc[k] y[n - k] - ... - lpc[1] y[n - 1],
     k = min(n, order), order <= 12, the terms subtracted in that order, the oldest output's
     first. The filter's gain carries the versions' roundings on into later lines, and an
     infinite output makes NaNs of the later ones at other places in the vector versions than in
     C. */
  void (*tns_filter)(float *lines, uint32_t count, const float *lpc, uint32_t order,
                     bool downwards);
  /* The loops of the SBR stage (below). */
  const struct SbrDsp *sbr;
  /* The loops of the parametric stereo stage (above). */
  const PsDsp *ps;
};

/* The C version of SBR's gains, which the vector ones finish subband counts off multiples of 4
   with. */
void sbr_gains_c(float *gain, float *noise, float *sine, const float *eOrig, const float *eCurr,
                 const float *qOrig, const float *sineBand, const float *sineAt, bool noiseOn,
                 uint32_t m);
/* The C version of the parametric stereo all-pass chains, which the vector ones finish band
   counts off multiples of 4 with (the other loops' with their own copies of dsp/ps_hybrid.h and
   dsp/ps_scalar.h). */
void ps_allpass_c(float *dRe, float *dIm, const float *sRe, const float *sIm, const PsChain *chain,
                  uint32_t n);

/* The processor's best versions. */
void dsp_init(Dsp *dsp);
/* The C versions; and the AVX2 (with FMA), SSE2 or NEON ones, false (dsp untouched) where the
   processor lacks them. For tests. */
void dsp_init_c(Dsp *dsp);
bool dsp_init_avx2(Dsp *dsp);
bool dsp_init_sse2(Dsp *dsp);
bool dsp_init_neon(Dsp *dsp);

#endif
