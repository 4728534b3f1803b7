/* The signal loops of the decoder behind function pointers: a portable C version of each, and
   an SSE2 (x86) or NEON (32-bit ARM Linux) version chosen at set-up when the processor has it.
   The pointers live in the instance's state, so nothing is chosen or kept outside it. Every
   count is a multiple of 4; no pointer needs any alignment. */
#ifndef AACD_CORE_DSP_H
#define AACD_CORE_DSP_H

#include <stdint.h>

/* What the lines of a band hold for Dsp::dequantise. */
enum BandKind : uint8_t {
  BAND_EMPTY = 0,     /* no values: the lines become 0 */
  BAND_POWERS = 1,    /* out holds sign(q) |q|^(4/3): multiplied by the band's gain */
  BAND_QUANTISED = 2, /* q holds the values: out = sign(q) table[|q|] gain */
};

/* The noise generator: a linear congruential one over 32-bit words. */
enum : uint32_t { kNoiseMul = 1664525u, kNoiseAdd = 1013904223u };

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
  void (*dequantise)(float *out, const int16_t *q, const uint16_t *start, uint32_t bands,
                     uint32_t end, const uint8_t *kind, const float *gain, const float *table);
  /* n values (a multiple of 4) of the noise generator from the state *seed, each step
     x' = kNoiseMul x + kNoiseAdd (mod 2^32), as floats of the signed words; *seed becomes the
     last. Returns their energy: the sums of squares of every fourth value, added (0 + 1) +
     (2 + 3). */
  float (*noise)(float *out, uint32_t n, uint32_t *seed);
  /* dst[i] = src[i] * factor; dst may be src. */
  void (*scale)(float *dst, const float *src, uint32_t n, float factor);
  /* (l, r) = (l + r, l - r). */
  void (*mid_side)(float *l, float *r, uint32_t n);
};

/* The processor's best versions. */
void dsp_init(Dsp *dsp);
/* The C versions; and the SSE2 or NEON ones, false (dsp untouched) without SSE2 or NEON. For
   tests. */
void dsp_init_c(Dsp *dsp);
bool dsp_init_sse2(Dsp *dsp);
bool dsp_init_neon(Dsp *dsp);

#endif
