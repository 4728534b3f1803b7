/* The SSE2 versions of the signal loops (dsp.h), four floats at a time. This file alone is
   built for SSE2, and relies on the 16-byte stack alignment that the core's exported functions
   restore (aacd_core.cpp); nothing here is reached unless dsp_init found SSE2. It includes no
   header with inline functions of its own, which another file could then share built without
   SSE2. */
#include <emmintrin.h>
#include <stdint.h>

#include "dsp/dsp.h"
#include "tables/ps_tables.h"

namespace {

inline __m128 load(const float *p) {
  return _mm_loadu_ps(p);
}

inline void store(float *p, __m128 v) {
  _mm_storeu_ps(p, v);
}

inline __m128 reverse(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

/* (a + i b) (c + i d) */
inline void rotate(__m128 a, __m128 b, __m128 c, __m128 d, __m128 *re, __m128 *im) {
  *re = _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, d));
  *im = _mm_add_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, c));
}

/* One radix-4 pass over groups of 4 l points, size points in all; with l a constant (kL not 0)
   every quarter and twiddle row is a fixed offset from one pointer, which leaves the loop's
   registers to those pointers. */
template <uint32_t kL>
void radix4_pass(float *__restrict re, float *__restrict im, uint32_t size, uint32_t quarter,
                 const float *__restrict tw) {
  const uint32_t l = kL ? kL : quarter;
  for (uint32_t g = 0; g < size; g += 4 * l) {
    float *r = re + g, *i = im + g;
    for (uint32_t k = 0; k < l; k += 4) {
      __m128 br, bi, cr, ci, dr, di;
      rotate(load(r + l + k), load(i + l + k), load(tw + 2 * l + k), load(tw + 3 * l + k), &br,
             &bi);
      rotate(load(r + 2 * l + k), load(i + 2 * l + k), load(tw + k), load(tw + l + k), &cr, &ci);
      rotate(load(r + 3 * l + k), load(i + 3 * l + k), load(tw + 4 * l + k), load(tw + 5 * l + k),
             &dr, &di);
      const __m128 a = load(r + k), b = load(i + k);
      const __m128 sr = _mm_add_ps(a, br), si = _mm_add_ps(b, bi);
      const __m128 tr = _mm_sub_ps(a, br), ti = _mm_sub_ps(b, bi);
      const __m128 ur = _mm_add_ps(cr, dr), ui = _mm_add_ps(ci, di);
      const __m128 vr = _mm_sub_ps(cr, dr), vi = _mm_sub_ps(ci, di);
      store(r + k, _mm_add_ps(sr, ur));
      store(i + k, _mm_add_ps(si, ui));
      store(r + l + k, _mm_add_ps(tr, vi));
      store(i + l + k, _mm_sub_ps(ti, vr));
      store(r + 2 * l + k, _mm_sub_ps(sr, ur));
      store(i + 2 * l + k, _mm_sub_ps(si, ui));
      store(r + 3 * l + k, _mm_sub_ps(tr, vi));
      store(i + 3 * l + k, _mm_add_ps(ti, vr));
    }
  }
}

/* The last radix-2 pass where size (2 l points) is not a power of 4. */
template <uint32_t kL>
void radix2_pass(float *__restrict re, float *__restrict im, uint32_t half,
                 const float *__restrict tw) {
  const uint32_t l = kL ? kL : half;
  for (uint32_t k = 0; k < l; k += 4) {
    __m128 br, bi;
    rotate(load(re + l + k), load(im + l + k), load(tw + k), load(tw + l + k), &br, &bi);
    const __m128 a = load(re + k), b = load(im + k);
    store(re + l + k, _mm_sub_ps(a, br));
    store(im + l + k, _mm_sub_ps(b, bi));
    store(re + k, _mm_add_ps(a, br));
    store(im + k, _mm_add_ps(b, bi));
  }
}

/* The butterflies of fft_c in dsp_c.cpp, in the same order, four at a time. */
void fft_sse2(float *__restrict re, float *__restrict im, uint32_t size,
              const float *__restrict tw) {
  if (size == 512) {
    radix4_pass<4>(re, im, size, 4, tw);
    radix4_pass<16>(re, im, size, 16, tw + 6 * 4);
    radix4_pass<64>(re, im, size, 64, tw + 6 * (4 + 16));
    radix2_pass<256>(re, im, 256, tw + 6 * (4 + 16 + 64));
    return;
  }
  if (size == 64) {
    radix4_pass<4>(re, im, size, 4, tw);
    radix4_pass<16>(re, im, size, 16, tw + 6 * 4);
    return;
  }
  uint32_t l = 4;
  for (; 4 * l <= size; l *= 4) {
    radix4_pass<0>(re, im, size, l, tw);
    tw += 6 * l;
  }
  if (l < size) radix2_pass<0>(re, im, l, tw);
}

/* The pre-rotation of in[2j], in[m-1-2j] for j .. j+3. */
inline void rotate_in(const float *in, uint32_t m, const float *c, const float *s, uint32_t j,
                      __m128 *re, __m128 *im) {
  const __m128 xr = _mm_shuffle_ps(load(in + 2 * j), load(in + 2 * j + 4), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 xi =
      _mm_shuffle_ps(load(in + m - 4 - 2 * j), load(in + m - 8 - 2 * j), _MM_SHUFFLE(1, 3, 1, 3));
  const __m128 cj = load(c + j), sj = load(s + j);
  *re = _mm_add_ps(_mm_mul_ps(xr, cj), _mm_mul_ps(xi, sj));
  *im = _mm_sub_ps(_mm_mul_ps(xi, cj), _mm_mul_ps(xr, sj));
}

/* The first radix-4 pass of pre_rotate_c over the four places of a group, r0/i0 .. r3/i3
   holding places 0 .. 3 (of four groups, a lane each). */
inline void first_pass(__m128 *r0, __m128 *r1, __m128 *r2, __m128 *r3, __m128 *i0, __m128 *i1,
                       __m128 *i2, __m128 *i3) {
  const __m128 sr = _mm_add_ps(*r0, *r1), si = _mm_add_ps(*i0, *i1);
  const __m128 tr = _mm_sub_ps(*r0, *r1), ti = _mm_sub_ps(*i0, *i1);
  const __m128 ur = _mm_add_ps(*r2, *r3), ui = _mm_add_ps(*i2, *i3);
  const __m128 vr = _mm_sub_ps(*r2, *r3), vi = _mm_sub_ps(*i2, *i3);
  *r0 = _mm_add_ps(sr, ur);
  *i0 = _mm_add_ps(si, ui);
  *r1 = _mm_add_ps(tr, vi);
  *i1 = _mm_sub_ps(ti, vr);
  *r2 = _mm_sub_ps(sr, ur);
  *i2 = _mm_sub_ps(si, ui);
  *r3 = _mm_sub_ps(tr, vi);
  *i3 = _mm_add_ps(ti, vr);
}

/* The group of bit-reversed places 4G .. 4G+3 takes its inputs from j, j + 2Q, j + Q and j + 3Q,
   where 4G = bitReverse[j], j < Q, and Q is a quarter of the transform's points. So four
   consecutive j give four groups at once, each register one place of the four groups: they are
   rotated, run through the first pass, transposed, and stored a group at a time. */
/* kSize, where not 0, is m as a constant, which leaves the loop's registers to its pointers
   (a tenth of the transform's time, by core_bench). */
template <uint32_t kSize>
void pre_rotate_at(float *__restrict re, float *__restrict im, const float *__restrict in,
                   uint32_t size, const float *c, const float *s, const uint16_t *bitReverse) {
  const uint32_t m = kSize ? kSize : size;
  const uint32_t quarter = m / 8;
  for (uint32_t j = 0; j < quarter; j += 4) {
    __m128 r0, r1, r2, r3, i0, i1, i2, i3;
    rotate_in(in, m, c, s, j, &r0, &i0);
    rotate_in(in, m, c, s, j + 2 * quarter, &r1, &i1);
    rotate_in(in, m, c, s, j + quarter, &r2, &i2);
    rotate_in(in, m, c, s, j + 3 * quarter, &r3, &i3);
    first_pass(&r0, &r1, &r2, &r3, &i0, &i1, &i2, &i3);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
    const uint16_t *q = bitReverse + j;
    store(re + q[0], r0);
    store(re + q[1], r1);
    store(re + q[2], r2);
    store(re + q[3], r3);
    store(im + q[0], i0);
    store(im + q[1], i1);
    store(im + q[2], i2);
    store(im + q[3], i3);
  }
}

void pre_rotate_sse2(float *__restrict re, float *__restrict im, const float *__restrict in,
                     uint32_t m, const float *c, const float *s, const uint16_t *bitReverse) {
  if (m == 1024)
    pre_rotate_at<1024>(re, im, in, m, c, s, bitReverse);
  else if (m == 128)
    pre_rotate_at<128>(re, im, in, m, c, s, bitReverse);
  else
    pre_rotate_at<0>(re, im, in, m, c, s, bitReverse);
}

void post_rotate_sse2(float *__restrict out, const float *__restrict re, const float *__restrict im,
                      uint32_t m, const float *c, const float *s) {
  const uint32_t half = m / 2;
  /* Block j of four gives out[2j..] (even places) and, backwards, out[m-1-2j..] (odd places
     of the mirrored block), so blocks are taken in mirrored pairs. */
  for (uint32_t f = 0; f < half / 2; f += 4) {
    const uint32_t b = half - 4 - f;
    const __m128 rf = load(re + f), jf = load(im + f), cf = load(c + f), sf = load(s + f);
    const __m128 rb = load(re + b), jb = load(im + b), cb = load(c + b), sb = load(s + b);
    const __m128 evenF = _mm_add_ps(_mm_mul_ps(rf, cf), _mm_mul_ps(jf, sf));
    const __m128 oddF = reverse(_mm_sub_ps(_mm_mul_ps(rf, sf), _mm_mul_ps(jf, cf)));
    const __m128 evenB = _mm_add_ps(_mm_mul_ps(rb, cb), _mm_mul_ps(jb, sb));
    const __m128 oddB = reverse(_mm_sub_ps(_mm_mul_ps(rb, sb), _mm_mul_ps(jb, cb)));
    store(out + 2 * f, _mm_unpacklo_ps(evenF, oddB));
    store(out + 2 * f + 4, _mm_unpackhi_ps(evenF, oddB));
    store(out + 2 * b, _mm_unpacklo_ps(evenB, oddF));
    store(out + 2 * b + 4, _mm_unpackhi_ps(evenB, oddF));
  }
}

void window_add_sse2(float *dst, const float *ov, const float *win, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 4) {
    const uint32_t k = 2 * n - 4 - j;
    const __m128 x = load(u + j);
    const __m128 a = _mm_add_ps(load(ov + j), _mm_mul_ps(load(win + j), x));
    const __m128 b = _mm_sub_ps(load(ov + k), _mm_mul_ps(load(win + k), reverse(x)));
    store(dst + j, a);
    store(dst + k, b);
  }
}

void window_save_sse2(float *__restrict dst, const float *rise, const float *u, uint32_t n) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (uint32_t j = 0; j < n; j += 4) {
    const uint32_t k = 2 * n - 4 - j;
    const __m128 x = _mm_xor_ps(reverse(load(u + n - 4 - j)), sign); /* -u[n-1-j], ... */
    store(dst + j, _mm_mul_ps(reverse(load(rise + k)), x));
    store(dst + k, reverse(_mm_mul_ps(load(rise + j), x)));
  }
}

/* Rounding and clipping as WordFormat in dsp_c.cpp does: ties to even (the default rounding of
   cvtps2dq), NaN to 0, at or below -top the lowest word, from top - 1/2 the highest. */
struct Words {
  __m128 scale, top, bottom;
  __m128i highest;
  explicit Words(uint32_t pcmBits) {
    const float t = (float)(1u << (pcmBits - 1));
    scale = _mm_set1_ps((float)(1u << (pcmBits - 16)));
    top = _mm_set1_ps(t - 0.5f);
    bottom = _mm_set1_ps(-t);
    highest = _mm_set1_epi32((int32_t)((1u << (pcmBits - 1)) - 1));
  }
  __m128i of(__m128 v) const {
    v = _mm_mul_ps(v, scale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    const __m128i high = _mm_castps_si128(_mm_cmpge_ps(v, top));
    const __m128i word = _mm_cvtps_epi32(_mm_max_ps(v, bottom));
    return _mm_or_si128(_mm_andnot_si128(high, word), _mm_and_si128(high, highest));
  }
};

/* The same at 16 bits, the common width, where the clipping edges are floats and no scaling is
   needed: fewer constants, and fewer operations a sample. */
struct Words16 {
  __m128 bottom = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  explicit Words16(uint32_t) {}
  __m128i of(__m128 v) const {
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, bottom), highest));
  }
};

/* Runs loop with the conversion of pcmBits: the 16-bit one, with fewer operations a sample,
   where it applies. */
template <typename Loop> inline void with_words(uint32_t pcmBits, Loop loop) {
  if (pcmBits == 16)
    loop(Words16(16));
  else
    loop(Words(pcmBits));
}

inline void put(int32_t *out, uint32_t stride, __m128i w) {
  if (stride == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), w);
    return;
  }
  out[0] = _mm_cvtsi128_si32(w);
  out[stride] = _mm_cvtsi128_si32(_mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 1, 1)));
  out[2 * stride] = _mm_cvtsi128_si32(_mm_shuffle_epi32(w, _MM_SHUFFLE(2, 2, 2, 2)));
  out[3 * stride] = _mm_cvtsi128_si32(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 3, 3, 3)));
}

void window_words_sse2(int32_t *out, uint32_t stride, const float *ov, const float *win,
                       const float *u, uint32_t n, uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for (uint32_t j = 0; j < n; j += 4) {
      const uint32_t k = 2 * n - 4 - j;
      const __m128 x = load(u + j);
      const __m128 a = _mm_add_ps(load(ov + j), _mm_mul_ps(load(win + j), x));
      const __m128 b = _mm_sub_ps(load(ov + k), _mm_mul_ps(load(win + k), reverse(x)));
      put(out + j * stride, stride, words.of(a));
      put(out + k * stride, stride, words.of(b));
    }
  });
}

void words_sse2(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    if (b) {
      for (uint32_t i = 0; i < n; i += 4)
        put(out + i * stride, stride, words.of(_mm_add_ps(load(a + i), load(b + i))));
    } else {
      for (uint32_t i = 0; i < n; i += 4) put(out + i * stride, stride, words.of(load(a + i)));
    }
  });
}

void pair_words_sse2(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                     uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for (uint32_t i = 0; i < n; i += 4) {
      const __m128i wa = words.of(load(a + i)), wb = words.of(load(b + i));
      const __m128i lo = _mm_unpacklo_epi32(wa, wb), hi = _mm_unpackhi_epi32(wa, wb);
      int32_t *p = out + i * stride;
      if (stride == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 4), hi);
        continue;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i *>(p), lo);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(p + stride), _mm_unpackhi_epi64(lo, lo));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 2 * stride), hi);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 3 * stride), _mm_unpackhi_epi64(hi, hi));
    }
  });
}

void add_sse2(float *dst, const float *a, const float *b, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) store(dst + i, _mm_add_ps(load(a + i), load(b + i)));
}

void scale_sse2(float *dst, const float *src, uint32_t n, float factor) {
  const __m128 f = _mm_set1_ps(factor);
  for (uint32_t i = 0; i < n; i += 4) store(dst + i, _mm_mul_ps(load(src + i), f));
}

void dequantise_looked_up(float *out, const int16_t *q, uint32_t from, uint32_t to,
                          const float *table, __m128 g) {
  for (uint32_t i = from; i < to; i += 4) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q + i));
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    const __m128 m0 = _mm_load_ss(table + _mm_extract_epi16(magnitude, 0));
    const __m128 m1 = _mm_load_ss(table + _mm_extract_epi16(magnitude, 1));
    const __m128 m2 = _mm_load_ss(table + _mm_extract_epi16(magnitude, 2));
    const __m128 m3 = _mm_load_ss(table + _mm_extract_epi16(magnitude, 3));
    const __m128 m = _mm_movelh_ps(_mm_unpacklo_ps(m0, m1), _mm_unpacklo_ps(m2, m3));
    /* The sign of each value to its float's sign bit. */
    const __m128 negative = _mm_castsi128_ps(_mm_slli_epi32(_mm_unpacklo_epi16(sign, sign), 31));
    store(out + i, _mm_xor_ps(_mm_mul_ps(m, g), negative));
  }
}

void clear(float *out, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i += 4) store(out + i, _mm_setzero_ps());
}

void dequantise_sse2(float *out, const int16_t *q, const uint16_t *start, uint32_t bands,
                     uint32_t end, const uint8_t *kind, const float *gain, const float *table) {
  for (uint32_t b = 0; b < bands; ++b) {
    const uint32_t from = start[b], to = start[b + 1];
    if (kind[b] == BAND_EMPTY)
      clear(out, from, to);
    else if (kind[b] == BAND_POWERS)
      scale_sse2(out + from, out + from, to - from, gain[b]);
    else
      dequantise_looked_up(out, q, from, to, table, _mm_set1_ps(gain[b]));
  }
  clear(out, start[bands], end);
}

/* The low words of a's and b's lanes multiplied. */
inline __m128i multiply(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

/* Lane k holds value k of each four: the first four from the state by steps of 1 to 4, and each
   next four from the last by four steps. */
float noise_sse2(float *out, uint32_t n, uint32_t *seed) {
  uint32_t mul[4], add[4];
  for (uint32_t k = 0, m = 1, a = 0; k < 4; ++k) {
    a = kNoiseMul * a + kNoiseAdd;
    m *= kNoiseMul;
    mul[k] = m, add[k] = a;
  }
  const __m128i step = _mm_set1_epi32((int32_t)mul[3]), stepAdd = _mm_set1_epi32((int32_t)add[3]);
  __m128i x = _mm_add_epi32(multiply(_mm_set1_epi32((int32_t)*seed),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(mul))),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(add)));
  __m128 energy = _mm_setzero_ps();
  for (uint32_t i = 0; i < n; i += 4) {
    if (i) x = _mm_add_epi32(multiply(x, step), stepAdd);
    const __m128 v = _mm_cvtepi32_ps(x);
    store(out + i, v);
    energy = _mm_add_ps(energy, _mm_mul_ps(v, v));
  }
  *seed = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3)));
  float partial[4];
  store(partial, energy);
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

void mid_side_sse2(float *l, float *r, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) {
    const __m128 mid = load(l + i), side = load(r + i);
    store(l + i, _mm_add_ps(mid, side));
    store(r + i, _mm_sub_ps(mid, side));
  }
}

/* The parametric stereo loops: four bands (or hybrid outputs) at a time, the rest by the C
   versions. */
void ps_hybrid_sse2(float *outRe, float *outIm, const float *xRe, const float *xIm,
                    const float *cosTaps, const float *sinTaps, const float *mid, uint32_t outs) {
  __m128 sumRe[6], sumIm[6], diffRe[6], diffIm[6];
  for (uint32_t i = 0; i < 6; ++i) {
    const float a = xRe[12 - i], b = xRe[i], c = xIm[12 - i], d = xIm[i];
    sumRe[i] = _mm_set1_ps(a + b);
    sumIm[i] = _mm_set1_ps(c + d);
    diffRe[i] = _mm_set1_ps(a - b);
    diffIm[i] = _mm_set1_ps(c - d);
  }
  const __m128 centreRe = _mm_set1_ps(xRe[6]), centreIm = _mm_set1_ps(xIm[6]);
  uint32_t o = 0;
  for (; o + 4 <= outs; o += 4) {
    const __m128 m = load(mid + o);
    __m128 re = _mm_mul_ps(m, centreRe), im = _mm_mul_ps(m, centreIm);
    for (uint32_t i = 0; i < 6; ++i) {
      const __m128 c = load(cosTaps + i * outs + o), s = load(sinTaps + i * outs + o);
      re = _mm_add_ps(re, _mm_sub_ps(_mm_mul_ps(c, sumRe[i]), _mm_mul_ps(s, diffIm[i])));
      im = _mm_add_ps(im, _mm_add_ps(_mm_mul_ps(c, sumIm[i]), _mm_mul_ps(s, diffRe[i])));
    }
    store(outRe + o, re);
    store(outIm + o, im);
  }
  for (; o < outs; ++o) {
    float re = mid[o] * xRe[6], im = mid[o] * xIm[6];
    for (uint32_t i = 0; i < 6; ++i) {
      const float c = cosTaps[i * outs + o], s = sinTaps[i * outs + o];
      re += c * (xRe[12 - i] + xRe[i]) - s * (xIm[12 - i] - xIm[i]);
      im += c * (xIm[12 - i] + xIm[i]) + s * (xRe[12 - i] - xRe[i]);
    }
    outRe[o] = re;
    outIm[o] = im;
  }
}

void ps_allpass_sse2(float *dRe, float *dIm, const float *sRe, const float *sIm,
                     const PsChain *chain, uint32_t n) {
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 pr = load(chain->pre[0] + k), pi = load(chain->pre[1] + k);
    store(chain->pre[0] + k, load(sRe + k));
    store(chain->pre[1] + k, load(sIm + k));
    __m128 wr, wi;
    rotate(pr, pi, load(chain->phi[0] + k), load(chain->phi[1] + k), &wr, &wi);
    for (uint32_t m = 0; m < 3; ++m) {
      float *stRe = chain->link[m][0] + k, *stIm = chain->link[m][1] + k;
      const __m128 g = load(chain->gain[m] + k);
      __m128 vr, vi;
      rotate(load(stRe), load(stIm), load(chain->q[m][0] + k), load(chain->q[m][1] + k), &vr, &vi);
      const __m128 nr = _mm_add_ps(wr, _mm_mul_ps(g, vr)), ni = _mm_add_ps(wi, _mm_mul_ps(g, vi));
      store(stRe, nr);
      store(stIm, ni);
      wr = _mm_sub_ps(vr, _mm_mul_ps(g, nr));
      wi = _mm_sub_ps(vi, _mm_mul_ps(g, ni));
    }
    store(dRe + k, wr);
    store(dIm + k, wi);
  }
  if (k == n) return;
  PsChain rest;
  for (uint32_t part = 0; part < 2; ++part) {
    rest.pre[part] = chain->pre[part] + k;
    rest.phi[part] = chain->phi[part] + k;
    for (uint32_t m = 0; m < 3; ++m) {
      rest.link[m][part] = chain->link[m][part] + k;
      rest.q[m][part] = chain->q[m][part] + k;
    }
  }
  for (uint32_t m = 0; m < 3; ++m) rest.gain[m] = chain->gain[m] + k;
  ps_allpass_c(dRe + k, dIm + k, sRe + k, sIm + k, &rest, n - k);
}

void ps_transient_sse2(float *gain, const float *power, float *peak, float *smoothPower,
                       float *smoothExcess, uint32_t n) {
  const __m128 decay = _mm_set1_ps(kPsPeakDecay), smoothing = _mm_set1_ps(kPsSmoothing);
  const __m128 impactOf = _mm_set1_ps(kPsTransientImpact), one = _mm_set1_ps(1.0f);
  uint32_t b = 0;
  for (; b + 4 <= n; b += 4) {
    const __m128 p = load(power + b);
    const __m128 top = _mm_max_ps(_mm_mul_ps(decay, load(peak + b)), p);
    store(peak + b, top);
    __m128 sp = load(smoothPower + b), se = load(smoothExcess + b);
    sp = _mm_add_ps(sp, _mm_mul_ps(smoothing, _mm_sub_ps(p, sp)));
    se = _mm_add_ps(se, _mm_mul_ps(smoothing, _mm_sub_ps(_mm_sub_ps(top, p), se)));
    store(smoothPower + b, sp);
    store(smoothExcess + b, se);
    const __m128 impact = _mm_mul_ps(impactOf, se);
    const __m128 above = _mm_cmpgt_ps(impact, sp);
    /* The ratio only where it is taken: elsewhere the divisor is 1. */
    const __m128 ratio =
        _mm_div_ps(sp, _mm_or_ps(_mm_and_ps(above, impact), _mm_andnot_ps(above, one)));
    store(gain + b, _mm_or_ps(_mm_and_ps(above, ratio), _mm_andnot_ps(above, one)));
  }
  if (b < n) {
    ps_transient_c(gain + b, power + b, peak + b, smoothPower + b, smoothExcess + b, n - b);
  }
}

void ps_mix_sse2(float *lRe, float *lIm, float *rRe, float *rIm, const float *gain, float *h,
                 const float *step, uint32_t stride, uint32_t n, bool phases) {
  float *h11 = h, *h12 = h + stride, *h21 = h + 2 * stride, *h22 = h + 3 * stride;
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 g = load(gain + k), sr = load(lRe + k), si = load(lIm + k);
    const __m128 dr = _mm_mul_ps(g, load(rRe + k)), di = _mm_mul_ps(g, load(rIm + k));
    const __m128 a = load(h11 + k), b = load(h12 + k), c = load(h21 + k), d = load(h22 + k);
    __m128 lr = _mm_add_ps(_mm_mul_ps(a, sr), _mm_mul_ps(c, dr));
    __m128 li = _mm_add_ps(_mm_mul_ps(a, si), _mm_mul_ps(c, di));
    __m128 rr = _mm_add_ps(_mm_mul_ps(b, sr), _mm_mul_ps(d, dr));
    __m128 ri = _mm_add_ps(_mm_mul_ps(b, si), _mm_mul_ps(d, di));
    if (phases) {
      const __m128 ia = load(h + 4 * stride + k), ib = load(h + 5 * stride + k);
      const __m128 ic = load(h + 6 * stride + k), id = load(h + 7 * stride + k);
      lr = _mm_sub_ps(lr, _mm_add_ps(_mm_mul_ps(ia, si), _mm_mul_ps(ic, di)));
      li = _mm_add_ps(li, _mm_add_ps(_mm_mul_ps(ia, sr), _mm_mul_ps(ic, dr)));
      rr = _mm_sub_ps(rr, _mm_add_ps(_mm_mul_ps(ib, si), _mm_mul_ps(id, di)));
      ri = _mm_add_ps(ri, _mm_add_ps(_mm_mul_ps(ib, sr), _mm_mul_ps(id, dr)));
    }
    store(lRe + k, lr);
    store(lIm + k, li);
    store(rRe + k, rr);
    store(rIm + k, ri);
    const uint32_t rows = phases ? 8 : 4;
    for (uint32_t row = 0; row < rows; ++row) {
      float *p = h + row * stride + k;
      store(p, _mm_add_ps(load(p), load(step + row * stride + k)));
    }
  }
  if (k < n) {
    ps_mix_c(lRe + k, lIm + k, rRe + k, rIm + k, gain + k, h + k, step + k, stride, n - k, phases);
  }
}

} // namespace

extern const Dsp kDspSse2 = {fft_sse2, pre_rotate_sse2, post_rotate_sse2, window_add_sse2,
                             window_words_sse2, window_save_sse2, words_sse2, pair_words_sse2,
                             add_sse2, dequantise_sse2, noise_sse2, scale_sse2, mid_side_sse2,
                             /* The QMF loops: the C ones, which dsp_init fills in. */
                             nullptr, nullptr, nullptr, ps_hybrid_sse2, ps_allpass_sse2,
                             ps_transient_sse2, ps_mix_sse2};
