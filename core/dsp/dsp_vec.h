/* The vector versions of the signal loops (dsp.h), four floats at a time, written once over the
   operations of a vector layer (vec_sse2.h or vec_neon.h), which the including file includes
   first. Only the files built for a vector unit include it, and everything here has internal
   linkage: each of them compiles its own copy for its own instructions, and kVectorDsp is the
   table it exports. A new loop is a function here and its entry in kVectorDsp; where it needs an
   operation the layers lack, that operation goes into both. */
#ifndef AACD_CORE_DSP_DSP_VEC_H
#define AACD_CORE_DSP_DSP_VEC_H

#include <stdint.h>

#include "dsp/dsp.h"

namespace {

/* (a + i b) (c + i d) */
inline void rotate(Float4 a, Float4 b, Float4 c, Float4 d, Float4 *re, Float4 *im) {
  *re = sub(mul(a, c), mul(b, d));
  *im = add(mul(a, d), mul(b, c));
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
      Float4 br, bi, cr, ci, dr, di;
      rotate(load(r + l + k), load(i + l + k), load(tw + 2 * l + k), load(tw + 3 * l + k), &br,
             &bi);
      rotate(load(r + 2 * l + k), load(i + 2 * l + k), load(tw + k), load(tw + l + k), &cr, &ci);
      rotate(load(r + 3 * l + k), load(i + 3 * l + k), load(tw + 4 * l + k), load(tw + 5 * l + k),
             &dr, &di);
      const Float4 a = load(r + k), b = load(i + k);
      const Float4 sr = add(a, br), si = add(b, bi);
      const Float4 tr = sub(a, br), ti = sub(b, bi);
      const Float4 ur = add(cr, dr), ui = add(ci, di);
      const Float4 vr = sub(cr, dr), vi = sub(ci, di);
      store(r + k, add(sr, ur));
      store(i + k, add(si, ui));
      store(r + l + k, add(tr, vi));
      store(i + l + k, sub(ti, vr));
      store(r + 2 * l + k, sub(sr, ur));
      store(i + 2 * l + k, sub(si, ui));
      store(r + 3 * l + k, sub(tr, vi));
      store(i + 3 * l + k, add(ti, vr));
    }
  }
}

/* The last radix-2 pass where size (2 l points) is not a power of 4. */
template <uint32_t kL>
void radix2_pass(float *__restrict re, float *__restrict im, uint32_t half,
                 const float *__restrict tw) {
  const uint32_t l = kL ? kL : half;
  for (uint32_t k = 0; k < l; k += 4) {
    Float4 br, bi;
    rotate(load(re + l + k), load(im + l + k), load(tw + k), load(tw + l + k), &br, &bi);
    const Float4 a = load(re + k), b = load(im + k);
    store(re + l + k, sub(a, br));
    store(im + l + k, sub(b, bi));
    store(re + k, add(a, br));
    store(im + k, add(b, bi));
  }
}

/* The butterflies of fft_c in dsp_c.cpp, in the same order, four at a time. */
void fft_vec(float *__restrict re, float *__restrict im, uint32_t size,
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
  if (size == 32) { /* the QMF banks' */
    radix4_pass<4>(re, im, size, 4, tw);
    radix2_pass<16>(re, im, 16, tw + 6 * 4);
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
                      Float4 *re, Float4 *im) {
  const Float4 xr = load_evens(in + 2 * j);
  const Float4 xi = load_odds_reversed(in + m - 8 - 2 * j);
  const Float4 cj = load(c + j), sj = load(s + j);
  *re = add(mul(xr, cj), mul(xi, sj));
  *im = sub(mul(xi, cj), mul(xr, sj));
}

/* The first radix-4 pass of pre_rotate_c over the four places of a group, r0/i0 .. r3/i3
   holding places 0 .. 3 (of four groups, a lane each). */
inline void first_pass(Float4 *r0, Float4 *r1, Float4 *r2, Float4 *r3, Float4 *i0, Float4 *i1,
                       Float4 *i2, Float4 *i3) {
  const Float4 sr = add(*r0, *r1), si = add(*i0, *i1);
  const Float4 tr = sub(*r0, *r1), ti = sub(*i0, *i1);
  const Float4 ur = add(*r2, *r3), ui = add(*i2, *i3);
  const Float4 vr = sub(*r2, *r3), vi = sub(*i2, *i3);
  *r0 = add(sr, ur);
  *i0 = add(si, ui);
  *r1 = add(tr, vi);
  *i1 = sub(ti, vr);
  *r2 = sub(sr, ur);
  *i2 = sub(si, ui);
  *r3 = sub(tr, vi);
  *i3 = add(ti, vr);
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
    Float4 r0, r1, r2, r3, i0, i1, i2, i3;
    rotate_in(in, m, c, s, j, &r0, &i0);
    rotate_in(in, m, c, s, j + 2 * quarter, &r1, &i1);
    rotate_in(in, m, c, s, j + quarter, &r2, &i2);
    rotate_in(in, m, c, s, j + 3 * quarter, &r3, &i3);
    first_pass(&r0, &r1, &r2, &r3, &i0, &i1, &i2, &i3);
    transpose(&r0, &r1, &r2, &r3);
    transpose(&i0, &i1, &i2, &i3);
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

void pre_rotate_vec(float *__restrict re, float *__restrict im, const float *__restrict in,
                    uint32_t m, const float *c, const float *s, const uint16_t *bitReverse) {
  if (m == 1024)
    pre_rotate_at<1024>(re, im, in, m, c, s, bitReverse);
  else if (m == 128)
    pre_rotate_at<128>(re, im, in, m, c, s, bitReverse);
  else if (m == 64) /* the QMF banks' */
    pre_rotate_at<64>(re, im, in, m, c, s, bitReverse);
  else
    pre_rotate_at<0>(re, im, in, m, c, s, bitReverse);
}

void post_rotate_vec(float *__restrict out, const float *__restrict re, const float *__restrict im,
                     uint32_t m, const float *c, const float *s) {
  const uint32_t half = m / 2;
  /* Block j of four gives out[2j..] (even places) and, backwards, out[m-1-2j..] (odd places
     of the mirrored block), so blocks are taken in mirrored pairs and stored interleaved. */
  for (uint32_t f = 0; f < half / 2; f += 4) {
    const uint32_t b = half - 4 - f;
    const Float4 rf = load(re + f), jf = load(im + f), cf = load(c + f), sf = load(s + f);
    const Float4 rb = load(re + b), jb = load(im + b), cb = load(c + b), sb = load(s + b);
    const Float4 evenF = add(mul(rf, cf), mul(jf, sf));
    const Float4 oddF = reverse(sub(mul(rf, sf), mul(jf, cf)));
    const Float4 evenB = add(mul(rb, cb), mul(jb, sb));
    const Float4 oddB = reverse(sub(mul(rb, sb), mul(jb, cb)));
    store_interleaved(out + 2 * f, evenF, oddB);
    store_interleaved(out + 2 * b, evenB, oddF);
  }
}

void window_add_vec(float *dst, const float *ov, const float *win, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 4) {
    const uint32_t k = 2 * n - 4 - j;
    const Float4 x = load(u + j);
    const Float4 a = add(load(ov + j), mul(load(win + j), x));
    const Float4 b = sub(load(ov + k), mul(load(win + k), reverse(x)));
    store(dst + j, a);
    store(dst + k, b);
  }
}

void window_save_vec(float *__restrict dst, const float *rise, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 4) {
    const uint32_t k = 2 * n - 4 - j;
    const Float4 x = negate(reverse(load(u + n - 4 - j))); /* -u[n-1-j], ... */
    store(dst + j, mul(reverse(load(rise + k)), x));
    store(dst + k, reverse(mul(load(rise + j), x)));
  }
}

/* Runs loop with the conversion of pcmBits (the layer's Words): the 16-bit one, with fewer
   operations a sample, where it applies. */
template <typename Loop> inline void with_words(uint32_t pcmBits, Loop loop) {
  if (pcmBits == 16)
    loop(Words16());
  else
    loop(Words(pcmBits));
}

inline void put(int32_t *out, uint32_t stride, Int4 w) {
  if (stride == 1)
    store_ints(out, w);
  else
    store_ints_strided(out, stride, w);
}

void window_words_vec(int32_t *out, uint32_t stride, const float *ov, const float *win,
                      const float *u, uint32_t n, uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for (uint32_t j = 0; j < n; j += 4) {
      const uint32_t k = 2 * n - 4 - j;
      const Float4 x = load(u + j);
      const Float4 a = add(load(ov + j), mul(load(win + j), x));
      const Float4 b = sub(load(ov + k), mul(load(win + k), reverse(x)));
      put(out + j * stride, stride, words.of(a));
      put(out + k * stride, stride, words.of(b));
    }
  });
}

void words_vec(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
               uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    if (b) {
      for (uint32_t i = 0; i < n; i += 4)
        put(out + i * stride, stride, words.of(add(load(a + i), load(b + i))));
    } else {
      for (uint32_t i = 0; i < n; i += 4) put(out + i * stride, stride, words.of(load(a + i)));
    }
  });
}

void pair_words_vec(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                    uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for (uint32_t i = 0; i < n; i += 4) {
      const Int4 wa = words.of(load(a + i)), wb = words.of(load(b + i));
      int32_t *p = out + i * stride;
      if (stride == 2)
        store_ints_interleaved(p, wa, wb);
      else
        store_int_pairs(p, stride, wa, wb);
    }
  });
}

void add_vec(float *dst, const float *a, const float *b, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) store(dst + i, add(load(a + i), load(b + i)));
}

void scale_vec(float *dst, const float *src, uint32_t n, float factor) {
  const Float4 f = broadcast(factor);
  for (uint32_t i = 0; i < n; i += 4) store(dst + i, mul(load(src + i), f));
}

void dequantise_looked_up(float *out, const int16_t *q, uint32_t from, uint32_t to,
                          const float *table, Float4 gain) {
  for (uint32_t i = from; i < to; i += 4)
    store(out + i, flip_signs_where_negative(mul(lookup_magnitudes(table, q + i), gain), q + i));
}

void clear(float *out, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i += 4) store(out + i, zero());
}

void dequantise_vec(float *out, const int16_t *q, const uint16_t *start, uint32_t bands,
                    uint32_t end, const uint8_t *kind, const float *gain, const float *table) {
  for (uint32_t b = 0; b < bands; ++b) {
    const uint32_t from = start[b], to = start[b + 1];
    if (kind[b] == BAND_EMPTY)
      clear(out, from, to);
    else if (kind[b] == BAND_POWERS)
      scale_vec(out + from, out + from, to - from, gain[b]);
    else
      dequantise_looked_up(out, q, from, to, table, broadcast(gain[b]));
  }
  clear(out, start[bands], end);
}

/* Lane k holds value k of each four: the first four from the state by steps of 1 to 4, and each
   next four from the last by four steps. */
float noise_vec(float *out, uint32_t n, uint32_t *seed) {
  int32_t factor[4], offset[4];
  for (uint32_t k = 0, m = 1, a = 0; k < 4; ++k) {
    a = kNoiseMul * a + kNoiseAdd;
    m *= kNoiseMul;
    factor[k] = (int32_t)m, offset[k] = (int32_t)a;
  }
  const Int4 step = broadcast_int(factor[3]), stepOffset = broadcast_int(offset[3]);
  Int4 x = add_ints(mul_ints(broadcast_int((int32_t)*seed), load_ints(factor)), load_ints(offset));
  Float4 energy = zero();
  for (uint32_t i = 0; i < n; i += 4) {
    if (i) x = add_ints(mul_ints(x, step), stepOffset);
    const Float4 v = to_floats(x);
    store(out + i, v);
    energy = add(energy, mul(v, v));
  }
  *seed = (uint32_t)last_lane(x);
  return sum_lanes(energy);
}

void mid_side_vec(float *l, float *r, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) {
    const Float4 mid = load(l + i), side = load(r + i);
    store(l + i, add(mid, side));
    store(r + i, sub(mid, side));
  }
}

void qmf_analysis_window_vec(float *__restrict in, float *ring, uint32_t head, const float *samples,
                             const float *window) {
  float *fresh = ring + 32 * head;
  for (uint32_t n = 0; n < 32; n += 4) store(fresh + n, reverse(load(samples + 28 - n)));
  Float4 acc[16];
  for (uint32_t i = 0; i < 16; ++i) acc[i] = zero();
  for (uint32_t b = 0; b < 10; ++b) {
    const float *block = ring + 32 * ((head + b) % 10);
    const float *w = window + 32 * b;
    Float4 *dst = acc + 8 * (b & 1);
    for (uint32_t n = 0; n < 8; ++n)
      dst[n] = add(dst[n], mul(load(block + 4 * n), load(w + 4 * n)));
  }
  alignas(16) float u[64];
  for (uint32_t i = 0; i < 16; ++i) store(u + 4 * i, acc[i]);
  /* Places 8i.. of in: the even ones u's own, the odd ones -u[63 - 8i], -u[61 - 8i], ... */
  for (uint32_t i = 0; i < 64; i += 8)
    store_interleaved(in + i, load_evens(u + i), negate(load_odds_reversed(u + 56 - i)));
}

void qmf_synthesis_window_vec(float *__restrict out, const float *ring, uint32_t head,
                              const float *window) {
  for (uint32_t j = 0; j < 64; j += 16) {
    Float4 a0 = zero(), a1 = zero(), a2 = zero(), a3 = zero();
    for (uint32_t b = 0; b < 10; ++b) {
      const float *block = ring + 128 * ((head + b) % 10) + 64 * (b & 1) + j;
      const float *w = window + 64 * b + j;
      a0 = add(a0, mul(load(block), load(w)));
      a1 = add(a1, mul(load(block + 4), load(w + 4)));
      a2 = add(a2, mul(load(block + 8), load(w + 8)));
      a3 = add(a3, mul(load(block + 12), load(w + 12)));
    }
    store(out + j, a0);
    store(out + j + 4, a1);
    store(out + j + 8, a2);
    store(out + j + 12, a3);
  }
}

void sbr_patch_vec(QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k, uint32_t p,
                   uint32_t count, const float *coef) {
  const float *a0r = coef, *a0i = coef + count, *a1r = coef + 2 * count, *a1i = coef + 3 * count;
  const uint32_t vectors = count & ~3u;
  for (uint32_t s = first; s < last; ++s) {
    const QmfSlot *x1 = &slot[s - 1], *x2 = &slot[s - 2];
    QmfSlot *x0 = &slot[s];
    for (uint32_t i = 0; i < vectors; i += 4) {
      const Float4 r1 = load(x1->re + p + i), i1 = load(x1->im + p + i);
      const Float4 r2 = load(x2->re + p + i), i2 = load(x2->im + p + i);
      const Float4 c0r = load(a0r + i), c0i = load(a0i + i), c1r = load(a1r + i),
                   c1i = load(a1i + i);
      const Float4 re = add(load(x0->re + p + i),
                            sub(add(mul(c0r, r1), mul(c1r, r2)), add(mul(c0i, i1), mul(c1i, i2))));
      const Float4 im = add(load(x0->im + p + i),
                            add(add(mul(c0r, i1), mul(c0i, r1)), add(mul(c1r, i2), mul(c1i, r2))));
      store(x0->re + k + i, re);
      store(x0->im + k + i, im);
    }
    for (uint32_t i = vectors; i < count; ++i) {
      const float r1 = x1->re[p + i], i1 = x1->im[p + i], r2 = x2->re[p + i], i2 = x2->im[p + i];
      x0->re[k + i] = x0->re[p + i] + (a0r[i] * r1 + a1r[i] * r2) - (a0i[i] * i1 + a1i[i] * i2);
      x0->im[k + i] = x0->im[p + i] + (a0r[i] * i1 + a0i[i] * r1) + (a1r[i] * i2 + a1i[i] * r2);
    }
  }
}

void sbr_adjust_slot_vec(float *re, float *im, const float *g, const float *q, const float *s,
                         uint32_t m, const float *noiseRe, const float *noiseIm, float sineRe,
                         float sineIm) {
  const float signs[4] = {sineIm, -sineIm, sineIm, -sineIm};
  const Float4 sr = broadcast(sineRe), si = load(signs);
  uint32_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Float4 gain = load(g + i), noise = load(q + i), sine = load(s + i);
    store(re + i, add(add(mul(load(re + i), gain), mul(noise, load(noiseRe + i))), mul(sine, sr)));
    store(im + i, add(add(mul(load(im + i), gain), mul(noise, load(noiseIm + i))), mul(sine, si)));
  }
  for (; i < m; ++i) {
    const float sign = i & 1 ? -sineIm : sineIm;
    re[i] = (re[i] * g[i] + q[i] * noiseRe[i]) + s[i] * sineRe;
    im[i] = (im[i] * g[i] + q[i] * noiseIm[i]) + s[i] * sign;
  }
}

void qmf_analysis_post_vec(float *__restrict wr, float *__restrict wi, const float *re,
                           const float *im, const float *post) {
  for (uint32_t k = 0; k < 32; k += 4) {
    const Float4 ar = load(re + k), ai = negate(load(im + k));
    const Float4 br = reverse(load(re + 28 - k)), bi = reverse(load(im + 28 - k));
    Float4 pr = load(post + 4 * k), pi = load(post + 4 * k + 4), qr = load(post + 4 * k + 8),
           qi = load(post + 4 * k + 12);
    transpose(&pr, &pi, &qr, &qi);
    store(wr + k, add(sub(mul(pr, ar), mul(pi, ai)), sub(mul(qr, br), mul(qi, bi))));
    store(wi + k, add(add(mul(pr, ai), mul(pi, ar)), add(mul(qr, bi), mul(qi, br))));
  }
}

void sbr_autocorrelate_vec(const QmfSlot *slot, uint32_t last, uint32_t p, uint32_t count,
                           float *out) {
  for (uint32_t i = 0; i < count; i += 4) {
    Float4 e = zero(), r1 = zero(), i1 = zero(), r2 = zero(), i2 = zero();
    Float4 ar = load(slot[1].re + p + i), ai = load(slot[1].im + p + i);
    Float4 br = load(slot[0].re + p + i), bi = load(slot[0].im + p + i);
    for (uint32_t n = 2; n < last; ++n) {
      const Float4 xr = load(slot[n].re + p + i), xi = load(slot[n].im + p + i);
      e = add(e, add(mul(xr, xr), mul(xi, xi)));
      r1 = add(r1, add(mul(xr, ar), mul(xi, ai)));
      i1 = add(i1, sub(mul(xi, ar), mul(xr, ai)));
      r2 = add(r2, add(mul(xr, br), mul(xi, bi)));
      i2 = add(i2, sub(mul(xi, br), mul(xr, bi)));
      br = ar;
      bi = ai;
      ar = xr;
      ai = xi;
    }
    store(out + i, e);
    store(out + count + i, r1);
    store(out + 2 * count + i, i1);
    store(out + 3 * count + i, r2);
    store(out + 4 * count + i, i2);
  }
}

void sbr_energies_vec(const QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k,
                      uint32_t count, float *out) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Float4 e = zero();
    for (uint32_t s = first; s < last; ++s) {
      const Float4 re = load(slot[s].re + k + i), im = load(slot[s].im + k + i);
      e = add(e, add(mul(re, re), mul(im, im)));
    }
    store(out + i, e);
  }
  for (; i < count; ++i) {
    float e = 0;
    for (uint32_t s = first; s < last; ++s)
      e += slot[s].re[k + i] * slot[s].re[k + i] + slot[s].im[k + i] * slot[s].im[k + i];
    out[i] = e;
  }
}

void qmf_synthesis_fold_vec(float *__restrict v, const float *c, const float *d) {
  const float alternate[4] = {1.0f, -1.0f, 1.0f, -1.0f};
  const Float4 signs = load(alternate);
  for (uint32_t n = 0; n < 64; n += 4) {
    const Float4 cn = load(c + n), dn = mul(load(d + n), signs);
    store(v + n, sub(dn, cn));
    store(v + 124 - n, reverse(add(cn, dn)));
  }
}

/* The parametric stereo loops: four bands (or hybrid outputs) at a time; band counts off
   multiples of 4 finish with the C versions. */
void ps_hybrid_vec(float *outRe, float *outIm, const float *xRe, const float *xIm,
                   const float *cosTaps, const float *sinTaps, const float *mid, uint32_t outs) {
  Float4 sumRe[6], sumIm[6], diffRe[6], diffIm[6];
  for (uint32_t i = 0; i < 6; ++i) {
    const float a = xRe[12 - i], b = xRe[i], c = xIm[12 - i], d = xIm[i];
    sumRe[i] = broadcast(a + b);
    sumIm[i] = broadcast(c + d);
    diffRe[i] = broadcast(a - b);
    diffIm[i] = broadcast(c - d);
  }
  const Float4 centreRe = broadcast(xRe[6]), centreIm = broadcast(xIm[6]);
  uint32_t o = 0;
  for (; o + 4 <= outs; o += 4) {
    const Float4 m = load(mid + o);
    Float4 re = mul(m, centreRe), im = mul(m, centreIm);
    for (uint32_t i = 0; i < 6; ++i) {
      const Float4 c = load(cosTaps + i * outs + o), s = load(sinTaps + i * outs + o);
      re = add(re, sub(mul(c, sumRe[i]), mul(s, diffIm[i])));
      im = add(im, add(mul(c, sumIm[i]), mul(s, diffRe[i])));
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

void ps_allpass_vec(float *dRe, float *dIm, const float *sRe, const float *sIm,
                    const PsChain *chain, uint32_t n) {
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const Float4 pr = load(chain->pre[0] + k), pi = load(chain->pre[1] + k);
    store(chain->pre[0] + k, load(sRe + k));
    store(chain->pre[1] + k, load(sIm + k));
    Float4 wr, wi;
    rotate(pr, pi, load(chain->phi[0] + k), load(chain->phi[1] + k), &wr, &wi);
    for (uint32_t m = 0; m < 3; ++m) {
      float *stRe = chain->link[m][0] + k, *stIm = chain->link[m][1] + k;
      const Float4 g = load(chain->gain[m] + k);
      Float4 vr, vi;
      rotate(load(stRe), load(stIm), load(chain->q[m][0] + k), load(chain->q[m][1] + k), &vr, &vi);
      const Float4 nr = add(wr, mul(g, vr)), ni = add(wi, mul(g, vi));
      store(stRe, nr);
      store(stIm, ni);
      wr = sub(vr, mul(g, nr));
      wi = sub(vi, mul(g, ni));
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

void ps_mix_vec(float *lRe, float *lIm, float *rRe, float *rIm, const float *gain, float *h,
                const float *step, uint32_t stride, uint32_t n, bool phases) {
  float *h11 = h, *h12 = h + stride, *h21 = h + 2 * stride, *h22 = h + 3 * stride;
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const Float4 g = load(gain + k), sr = load(lRe + k), si = load(lIm + k);
    const Float4 dr = mul(g, load(rRe + k)), di = mul(g, load(rIm + k));
    const Float4 a = load(h11 + k), b = load(h12 + k), c = load(h21 + k), d = load(h22 + k);
    Float4 lr = add(mul(a, sr), mul(c, dr)), li = add(mul(a, si), mul(c, di));
    Float4 rr = add(mul(b, sr), mul(d, dr)), ri = add(mul(b, si), mul(d, di));
    if (phases) {
      const Float4 ia = load(h + 4 * stride + k), ib = load(h + 5 * stride + k);
      const Float4 ic = load(h + 6 * stride + k), id = load(h + 7 * stride + k);
      lr = sub(lr, add(mul(ia, si), mul(ic, di)));
      li = add(li, add(mul(ia, sr), mul(ic, dr)));
      rr = sub(rr, add(mul(ib, si), mul(id, di)));
      ri = add(ri, add(mul(ib, sr), mul(id, dr)));
    }
    store(lRe + k, lr);
    store(lIm + k, li);
    store(rRe + k, rr);
    store(rIm + k, ri);
    const uint32_t rows = phases ? 8 : 4;
    for (uint32_t row = 0; row < rows; ++row) {
      float *p = h + row * stride + k;
      store(p, add(load(p), load(step + row * stride + k)));
    }
  }
  if (k < n) {
    ps_mix_c(lRe + k, lIm + k, rRe + k, rIm + k, gain + k, h + k, step + k, stride, n - k, phases);
  }
}

/* In the order of the members. */
constexpr SbrDsp kSbrDspVec = {qmf_analysis_window_vec, qmf_synthesis_window_vec, sbr_patch_vec,
                               sbr_adjust_slot_vec,     sbr_autocorrelate_vec,    sbr_energies_vec,
                               qmf_synthesis_fold_vec,  qmf_analysis_post_vec};

/* The transient detector's few bands stay with the C loop. */
constexpr PsDsp kPsDspVec = {ps_hybrid_vec, ps_allpass_vec, ps_transient_c, ps_mix_vec};

/* In the order of Dsp's members. */
constexpr Dsp kVectorDsp = {fft_vec,          pre_rotate_vec,  post_rotate_vec, window_add_vec,
                            window_words_vec, window_save_vec, words_vec,       pair_words_vec,
                            add_vec,          dequantise_vec,  noise_vec,       scale_vec,
                            mid_side_vec,     &kSbrDspVec,     &kPsDspVec};

} // namespace

#endif
