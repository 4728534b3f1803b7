/* The vector versions of the signal loops (dsp.h), written once over the operations of a vector
   layer (vec_sse2.h, vec_neon.h or vec_avx2.h), which the including file includes first. Only
   the files built for a vector unit include it, and everything here has internal linkage: each
   of them compiles its own copy for its own instructions, and kVectorDsp is the table it
   exports. The layer's four-lane vector is Float4; the including file names its widest, Wide
   (Float4 itself, or the eight lanes of AVX2), with its word conversions WideWords and
   WideWords16. Most loops are written over either width and run the widest while a whole one
   fits (for_lanes); those that are four lanes by nature (the first pass of the transform, the
   noise generator, the analysis bank's output and the autocorrelation, whose registers eight
   lanes would spill) run four. A product and a sum are one multiply-add (mul_add, mul_sub,
   neg_mul_add), fused where the layer has it. A new loop is a function here and its entry in
   kVectorDsp; where it needs an operation the layers lack, that operation goes into each. */
#ifndef AACD_CORE_DSP_DSP_VEC_H
#define AACD_CORE_DSP_DSP_VEC_H

#include <math.h>
#include <stdint.h>

#include "dsp/dsp.h"
#include "dsp/ps_hybrid.h"
#include "dsp/ps_scalar.h"
#include "tables/ps_tables.h"

namespace {

constexpr uint32_t kWideLanes = kLanesOf<Wide>;

/* body(V(), i) for i from `from` to `to`, a multiple of 4 apart, by V's lanes: the widest
   vector while a whole one fits, then four lanes for what is left. */
template <typename Body> inline void for_lanes(uint32_t from, uint32_t to, Body body) {
  uint32_t i = from;
  for (; i + kWideLanes <= to; i += kWideLanes) body(Wide(), i);
  if (kWideLanes > 4 && i < to) body(Float4(), i);
}

/* (a + i b) (c + i d) */
template <typename V> inline void rotate(V a, V b, V c, V d, V *re, V *im) {
  *re = mul_sub(a, c, mul(b, d));
  *im = mul_add(a, d, mul(b, c));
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
    for_lanes(0, l, [&](auto lanes, uint32_t k) {
      typedef decltype(lanes) V;
      V br, bi, cr, ci, dr, di;
      rotate(load<V>(r + l + k), load<V>(i + l + k), load<V>(tw + 2 * l + k),
             load<V>(tw + 3 * l + k), &br, &bi);
      rotate(load<V>(r + 2 * l + k), load<V>(i + 2 * l + k), load<V>(tw + k), load<V>(tw + l + k),
             &cr, &ci);
      rotate(load<V>(r + 3 * l + k), load<V>(i + 3 * l + k), load<V>(tw + 4 * l + k),
             load<V>(tw + 5 * l + k), &dr, &di);
      const V a = load<V>(r + k), b = load<V>(i + k);
      const V sr = add(a, br), si = add(b, bi);
      const V tr = sub(a, br), ti = sub(b, bi);
      const V ur = add(cr, dr), ui = add(ci, di);
      const V vr = sub(cr, dr), vi = sub(ci, di);
      store(r + k, add(sr, ur));
      store(i + k, add(si, ui));
      store(r + l + k, add(tr, vi));
      store(i + l + k, sub(ti, vr));
      store(r + 2 * l + k, sub(sr, ur));
      store(i + 2 * l + k, sub(si, ui));
      store(r + 3 * l + k, sub(tr, vi));
      store(i + 3 * l + k, add(ti, vr));
    });
  }
}

/* The last radix-2 pass where size (2 l points) is not a power of 4. */
template <uint32_t kL>
void radix2_pass(float *__restrict re, float *__restrict im, uint32_t half,
                 const float *__restrict tw) {
  const uint32_t l = kL ? kL : half;
  for_lanes(0, l, [&](auto lanes, uint32_t k) {
    typedef decltype(lanes) V;
    V br, bi;
    rotate(load<V>(re + l + k), load<V>(im + l + k), load<V>(tw + k), load<V>(tw + l + k), &br,
           &bi);
    const V a = load<V>(re + k), b = load<V>(im + k);
    store(re + l + k, sub(a, br));
    store(im + l + k, sub(b, bi));
    store(re + k, add(a, br));
    store(im + k, add(b, bi));
  });
}

/* The butterflies of fft_c in dsp_c.cpp, in the same order, a vector at a time. */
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

/* The pre-rotation of in[2j], in[m-1-2j] for a vector of j from j. */
template <typename V>
inline void rotate_in(const float *in, uint32_t m, const float *c, const float *s, uint32_t j,
                      V *re, V *im) {
  const V xr = load_evens<V>(in + 2 * j);
  const V xi = load_odds_reversed<V>(in + m - 2 * kLanesOf<V> - 2 * j);
  const V cj = load<V>(c + j), sj = load<V>(s + j);
  *re = mul_add(xr, cj, mul(xi, sj));
  *im = mul_sub(xi, cj, mul(xr, sj));
}

/* The first radix-4 pass of pre_rotate_c over the four places of a group, r0/i0 .. r3/i3
   holding places 0 .. 3 (of a vector of groups, a lane each). */
template <typename V>
inline void first_pass(V *r0, V *r1, V *r2, V *r3, V *i0, V *i1, V *i2, V *i3) {
  const V sr = add(*r0, *r1), si = add(*i0, *i1);
  const V tr = sub(*r0, *r1), ti = sub(*i0, *i1);
  const V ur = add(*r2, *r3), ui = add(*i2, *i3);
  const V vr = sub(*r2, *r3), vi = sub(*i2, *i3);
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
   where 4G = bitReverse[j], j < Q, and Q is a quarter of the transform's points. So a vector of
   consecutive j gives as many groups at once, each register one place of the groups: they are
   rotated, run through the first pass, transposed four lanes at a time, and stored a group at a
   time (store_fours). */
/* kSize, where not 0, is m as a constant, which leaves the loop's registers to its pointers
   (a tenth of the transform's time, by core_bench). */
template <uint32_t kSize>
void pre_rotate_at(float *__restrict re, float *__restrict im, const float *__restrict in,
                   uint32_t size, const float *c, const float *s, const uint16_t *bitReverse) {
  const uint32_t m = kSize ? kSize : size;
  const uint32_t quarter = m / 8;
  for_lanes(0, quarter, [&](auto lanes, uint32_t j) {
    typedef decltype(lanes) V;
    V r0, r1, r2, r3, i0, i1, i2, i3;
    rotate_in(in, m, c, s, j, &r0, &i0);
    rotate_in(in, m, c, s, j + 2 * quarter, &r1, &i1);
    rotate_in(in, m, c, s, j + quarter, &r2, &i2);
    rotate_in(in, m, c, s, j + 3 * quarter, &r3, &i3);
    first_pass(&r0, &r1, &r2, &r3, &i0, &i1, &i2, &i3);
    transpose(&r0, &r1, &r2, &r3);
    transpose(&i0, &i1, &i2, &i3);
    const uint16_t *q = bitReverse + j;
    store_fours(re, q, r0);
    store_fours(re, q + 1, r1);
    store_fours(re, q + 2, r2);
    store_fours(re, q + 3, r3);
    store_fours(im, q, i0);
    store_fours(im, q + 1, i1);
    store_fours(im, q + 2, i2);
    store_fours(im, q + 3, i3);
  });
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
  /* Block f of a vector gives out[2f..] (even places) and, backwards, out[m-1-2f..] (odd places
     of the mirrored block), so blocks are taken in mirrored pairs and stored interleaved. */
  for_lanes(0, half / 2, [&](auto lanes, uint32_t f) {
    typedef decltype(lanes) V;
    const uint32_t b = half - kLanesOf<V> - f;
    const V rf = load<V>(re + f), jf = load<V>(im + f), cf = load<V>(c + f), sf = load<V>(s + f);
    const V rb = load<V>(re + b), jb = load<V>(im + b), cb = load<V>(c + b), sb = load<V>(s + b);
    const V evenF = mul_add(rf, cf, mul(jf, sf));
    const V oddF = reverse(mul_sub(rf, sf, mul(jf, cf)));
    const V evenB = mul_add(rb, cb, mul(jb, sb));
    const V oddB = reverse(mul_sub(rb, sb, mul(jb, cb)));
    store_interleaved(out + 2 * f, evenF, oddB);
    store_interleaved(out + 2 * b, evenB, oddF);
  });
}

/* The rising window's sums at j and, mirrored, at k = 2n - lanes - j (window_add). */
template <typename V>
inline void window_sums(const float *ov, const float *win, const float *u, uint32_t j, uint32_t k,
                        V *a, V *b) {
  const V x = load<V>(u + j);
  *a = mul_add(load<V>(win + j), x, load<V>(ov + j));
  *b = neg_mul_add(load<V>(win + k), reverse(x), load<V>(ov + k));
}

void window_add_vec(float *dst, const float *ov, const float *win, const float *u, uint32_t n) {
  for_lanes(0, n, [&](auto lanes, uint32_t j) {
    typedef decltype(lanes) V;
    const uint32_t k = 2 * n - kLanesOf<V> - j;
    V a, b;
    window_sums(ov, win, u, j, k, &a, &b);
    store(dst + j, a);
    store(dst + k, b);
  });
}

void window_save_vec(float *__restrict dst, const float *rise, const float *u, uint32_t n) {
  for_lanes(0, n, [&](auto lanes, uint32_t j) {
    typedef decltype(lanes) V;
    const uint32_t k = 2 * n - kLanesOf<V> - j;
    const V x = negate(reverse(load<V>(u + n - kLanesOf<V> - j))); /* -u[n-1-j], ... */
    store(dst + j, mul(reverse(load<V>(rise + k)), x));
    store(dst + k, reverse(mul(load<V>(rise + j), x)));
  });
}

/* Runs loop with the conversion of pcmBits (the layer's): the 16-bit one, with fewer operations
   a sample, where it applies. */
template <typename Loop> inline void with_words(uint32_t pcmBits, Loop loop) {
  if (pcmBits == 16)
    loop(WideWords16());
  else
    loop(WideWords(pcmBits));
}

template <typename Ints> inline void put(int32_t *out, uint32_t stride, Ints w) {
  if (stride == 1)
    store_ints(out, w);
  else
    store_ints_strided(out, stride, w);
}

void window_words_vec(int32_t *out, uint32_t stride, const float *ov, const float *win,
                      const float *u, uint32_t n, uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for_lanes(0, n, [&](auto lanes, uint32_t j) {
      typedef decltype(lanes) V;
      const uint32_t k = 2 * n - kLanesOf<V> - j;
      V a, b;
      window_sums(ov, win, u, j, k, &a, &b);
      put(out + j * stride, stride, words.of(a));
      put(out + k * stride, stride, words.of(b));
    });
  });
}

void words_vec(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
               uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    if (b) {
      for_lanes(0, n, [&](auto lanes, uint32_t i) {
        typedef decltype(lanes) V;
        put(out + i * stride, stride, words.of(add(load<V>(a + i), load<V>(b + i))));
      });
    } else {
      for_lanes(0, n, [&](auto lanes, uint32_t i) {
        typedef decltype(lanes) V;
        put(out + i * stride, stride, words.of(load<V>(a + i)));
      });
    }
  });
}

void pair_words_vec(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                    uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for_lanes(0, n, [&](auto lanes, uint32_t i) {
      typedef decltype(lanes) V;
      const auto wa = words.of(load<V>(a + i)), wb = words.of(load<V>(b + i));
      int32_t *p = out + i * stride;
      if (stride == 2)
        store_ints_interleaved(p, wa, wb);
      else
        store_int_pairs(p, stride, wa, wb);
    });
  });
}

void add_vec(float *dst, const float *a, const float *b, uint32_t n) {
  for_lanes(0, n, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    store(dst + i, add(load<V>(a + i), load<V>(b + i)));
  });
}

void scale_vec(float *dst, const float *src, uint32_t n, float factor) {
  for_lanes(0, n, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    store(dst + i, mul(load<V>(src + i), broadcast<V>(factor)));
  });
}

void clear(float *out, uint32_t from, uint32_t to) {
  for_lanes(from, to, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    store(out + i, zero<V>());
  });
}

void dequantise_vec(float *out, const uint16_t *start, uint32_t bands, uint32_t end,
                    const uint8_t *kind, const float *gain) {
  for (uint32_t b = 0; b < bands; ++b) {
    const uint32_t from = start[b], to = start[b + 1];
    if (kind[b] == BAND_EMPTY)
      clear(out, from, to);
    else
      scale_vec(out + from, out + from, to - from, gain[b]);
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
  Float4 energy = zero<Float4>();
  for (uint32_t i = 0; i < n; i += 4) {
    if (i) x = add_ints(mul_ints(x, step), stepOffset);
    const Float4 v = to_floats(x);
    store(out + i, v);
    energy = mul_add(v, v, energy);
  }
  *seed = (uint32_t)last_lane(x);
  return sum_lanes(energy);
}

void mid_side_vec(float *l, float *r, uint32_t n) {
  for_lanes(0, n, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    const V mid = load<V>(l + i), side = load<V>(r + i);
    store(l + i, add(mid, side));
    store(r + i, sub(mid, side));
  });
}

void qmf_analysis_window_vec(float *__restrict in, float *ring, uint32_t head, const float *samples,
                             const float *window) {
  float *fresh = ring + 32 * head;
  for_lanes(0, 32, [&](auto lanes, uint32_t n) {
    typedef decltype(lanes) V;
    store(fresh + n, reverse(load<V>(samples + 32 - kLanesOf<V> - n)));
  });
  const float *block[10];
  for (uint32_t b = 0; b < 10; ++b) block[b] = ring + 32 * ((head + b) % 10);
  /* u[n] from the even blocks, u[32 + n] from the odd ones, each summed in block order. */
  alignas(16) float u[64];
  for_lanes(0, 32, [&](auto lanes, uint32_t n) {
    typedef decltype(lanes) V;
    V even = zero<V>(), odd = zero<V>();
    for (uint32_t b = 0; b < 10; b += 2) {
      even = mul_add(load<V>(block[b] + n), load<V>(window + 32 * b + n), even);
      odd = mul_add(load<V>(block[b + 1] + n), load<V>(window + 32 * b + 32 + n), odd);
    }
    store(u + n, even);
    store(u + 32 + n, odd);
  });
  /* Places 2h.. of in: the even ones u's own, the odd ones -u[63 - 2h], -u[61 - 2h], ... */
  for_lanes(0, 32, [&](auto lanes, uint32_t h) {
    typedef decltype(lanes) V;
    store_interleaved(in + 2 * h, load_evens<V>(u + 2 * h),
                      negate(load_odds_reversed<V>(u + 64 - 2 * kLanesOf<V> - 2 * h)));
  });
}

void qmf_synthesis_window_vec(float *__restrict out, const float *ring, uint32_t head,
                              const float *window) {
  const uint32_t lanes = kWideLanes;
  for (uint32_t j = 0; j < 64; j += 4 * lanes) {
    Wide a0 = zero<Wide>(), a1 = zero<Wide>(), a2 = zero<Wide>(), a3 = zero<Wide>();
    for (uint32_t b = 0; b < 10; ++b) {
      const float *block = ring + 128 * ((head + b) % 10) + 64 * (b & 1) + j;
      const float *w = window + 64 * b + j;
      a0 = mul_add(load<Wide>(block), load<Wide>(w), a0);
      a1 = mul_add(load<Wide>(block + lanes), load<Wide>(w + lanes), a1);
      a2 = mul_add(load<Wide>(block + 2 * lanes), load<Wide>(w + 2 * lanes), a2);
      a3 = mul_add(load<Wide>(block + 3 * lanes), load<Wide>(w + 3 * lanes), a3);
    }
    store(out + j, a0);
    store(out + j + lanes, a1);
    store(out + j + 2 * lanes, a2);
    store(out + j + 3 * lanes, a3);
  }
}

void sbr_patch_vec(QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k, uint32_t p,
                   uint32_t count, const float *coef) {
  const float *a0r = coef, *a0i = coef + count, *a1r = coef + 2 * count, *a1i = coef + 3 * count;
  const uint32_t vectors = count & ~3u;
  for (uint32_t s = first; s < last; ++s) {
    const QmfSlot *x1 = &slot[s - 1], *x2 = &slot[s - 2];
    QmfSlot *x0 = &slot[s];
    for_lanes(0, vectors, [&](auto lanes, uint32_t i) {
      typedef decltype(lanes) V;
      const V r1 = load<V>(x1->re + p + i), i1 = load<V>(x1->im + p + i);
      const V r2 = load<V>(x2->re + p + i), i2 = load<V>(x2->im + p + i);
      const V c0r = load<V>(a0r + i), c0i = load<V>(a0i + i), c1r = load<V>(a1r + i),
              c1i = load<V>(a1i + i);
      const V re = add(load<V>(x0->re + p + i),
                       sub(mul_add(c0r, r1, mul(c1r, r2)), mul_add(c0i, i1, mul(c1i, i2))));
      const V im = add(load<V>(x0->im + p + i),
                       add(mul_add(c0r, i1, mul(c0i, r1)), mul_add(c1r, i2, mul(c1i, r2))));
      store(x0->re + k + i, re);
      store(x0->im + k + i, im);
    });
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
  float signs[kWideLanes];
  for (uint32_t i = 0; i < kWideLanes; ++i) signs[i] = i & 1 ? -sineIm : sineIm;
  const uint32_t vectors = m & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    const V gain = load<V>(g + i), noise = load<V>(q + i), sine = load<V>(s + i);
    store(re + i, mul_add(sine, broadcast<V>(sineRe),
                          mul_add(noise, load<V>(noiseRe + i), mul(load<V>(re + i), gain))));
    store(im + i, mul_add(sine, load<V>(signs),
                          mul_add(noise, load<V>(noiseIm + i), mul(load<V>(im + i), gain))));
  });
  for (uint32_t i = vectors; i < m; ++i) {
    const float sign = i & 1 ? -sineIm : sineIm;
    re[i] = (re[i] * g[i] + q[i] * noiseRe[i]) + s[i] * sineRe;
    im[i] = (im[i] * g[i] + q[i] * noiseIm[i]) + s[i] * sign;
  }
}

void qmf_analysis_post_vec(float *__restrict wr, float *__restrict wi, const float *re,
                           const float *im, const float *post) {
  for (uint32_t k = 0; k < 32; k += 4) {
    const Float4 ar = load<Float4>(re + k), ai = negate(load<Float4>(im + k));
    const Float4 br = reverse(load<Float4>(re + 28 - k)), bi = reverse(load<Float4>(im + 28 - k));
    Float4 pr = load<Float4>(post + 4 * k), pi = load<Float4>(post + 4 * k + 4),
           qr = load<Float4>(post + 4 * k + 8), qi = load<Float4>(post + 4 * k + 12);
    transpose(&pr, &pi, &qr, &qi);
    store(wr + k, add(mul_sub(pr, ar, mul(pi, ai)), mul_sub(qr, br, mul(qi, bi))));
    store(wi + k, add(mul_add(pr, ai, mul(pi, ar)), mul_add(qr, bi, mul(qi, br))));
  }
}

void sbr_autocorrelate_vec(const QmfSlot *slot, uint32_t last, uint32_t p, uint32_t count,
                           float *out) {
  for (uint32_t i = 0; i < count; i += 4) {
    Float4 e = zero<Float4>(), r1 = zero<Float4>(), i1 = zero<Float4>(), r2 = zero<Float4>(),
           i2 = zero<Float4>();
    Float4 ar = load<Float4>(slot[1].re + p + i), ai = load<Float4>(slot[1].im + p + i);
    Float4 br = load<Float4>(slot[0].re + p + i), bi = load<Float4>(slot[0].im + p + i);
    for (uint32_t n = 2; n < last; ++n) {
      const Float4 xr = load<Float4>(slot[n].re + p + i), xi = load<Float4>(slot[n].im + p + i);
      e = add(e, mul_add(xr, xr, mul(xi, xi)));
      r1 = add(r1, mul_add(xr, ar, mul(xi, ai)));
      i1 = add(i1, mul_sub(xi, ar, mul(xr, ai)));
      r2 = add(r2, mul_add(xr, br, mul(xi, bi)));
      i2 = add(i2, mul_sub(xi, br, mul(xr, bi)));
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
  const uint32_t vectors = count & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    V e = zero<V>();
    for (uint32_t s = first; s < last; ++s) {
      const V re = load<V>(slot[s].re + k + i), im = load<V>(slot[s].im + k + i);
      e = add(e, mul_add(re, re, mul(im, im)));
    }
    store(out + i, e);
  });
  for (uint32_t i = vectors; i < count; ++i) {
    float e = 0;
    for (uint32_t s = first; s < last; ++s)
      e += slot[s].re[k + i] * slot[s].re[k + i] + slot[s].im[k + i] * slot[s].im[k + i];
    out[i] = e;
  }
}

void qmf_synthesis_fold_vec(float *__restrict v, const float *c, const float *d) {
  float alternate[kWideLanes];
  for (uint32_t i = 0; i < kWideLanes; ++i) alternate[i] = i & 1 ? -1.0f : 1.0f;
  for_lanes(0, 64, [&](auto lanes, uint32_t n) {
    typedef decltype(lanes) V;
    const V cn = load<V>(c + n), dn = mul(load<V>(d + n), load<V>(alternate));
    store(v + n, sub(dn, cn));
    store(v + 128 - kLanesOf<V> - n, reverse(add(cn, dn)));
  });
}

void sbr_gains_vec(float *gain, float *noise, float *sine, const float *eOrig, const float *eCurr,
                   const float *qOrig, const float *sineBand, const float *sineAt, bool noiseOn,
                   uint32_t m) {
  const uint32_t vectors = m & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    const V one = broadcast<V>(1.0f), half = broadcast<V>(0.5f);
    const V qo = load<V>(qOrig + i), eo = load<V>(eOrig + i), ec = load<V>(eCurr + i);
    const V q1 = add(one, qo), e1 = add(one, ec);
    const V withSine = mul(divide(eo, e1), divide(qo, q1));
    const V without = divide(eo, mul(e1, noiseOn ? q1 : one));
    store(gain + i, select_greater(load<V>(sineBand + i), half, withSine, without));
    store(noise + i, divide(mul(eo, qo), q1));
    store(sine + i, select_greater(load<V>(sineAt + i), half, divide(eo, q1), zero<V>()));
  });
  if (vectors < m) {
    const uint32_t i = vectors;
    sbr_gains_c(gain + i, noise + i, sine + i, eOrig + i, eCurr + i, qOrig + i, sineBand + i,
                sineAt + i, noiseOn, m - i);
  }
}

void sbr_amplitudes_vec(float *x, const float *boost, uint32_t n) {
  const uint32_t vectors = n & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    store(x + i, square_root(mul(load<V>(x + i), load<V>(boost + i))));
  });
  for (uint32_t i = vectors; i < n; ++i) x[i] = sqrtf(x[i] * boost[i]);
}

/* The parametric stereo loops: a vector of bands (or hybrid outputs) at a time; band counts off
   multiples of 4 finish with the C version's scalar code (the all-pass chains') or this unit's
   copy of it (dsp/ps_hybrid.h, dsp/ps_scalar.h). */
void ps_hybrid_vec(float *outRe, float *outIm, const float *xRe, const float *xIm,
                   const float *cosTaps, const float *sinTaps, const float *mid, uint32_t outs) {
  PsHybridFold f;
  ps_hybrid_fold(&f, xRe, xIm);
  const uint32_t vectors = outs & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t o) {
    typedef decltype(lanes) V;
    const V m = load<V>(mid + o);
    V re = mul(m, broadcast<V>(xRe[6])), im = mul(m, broadcast<V>(xIm[6]));
    for (uint32_t i = 0; i < 6; ++i) {
      const V c = load<V>(cosTaps + i * outs + o), s = load<V>(sinTaps + i * outs + o);
      re = add(re, mul_sub(c, broadcast<V>(f.sumRe[i]), mul(s, broadcast<V>(f.diffIm[i]))));
      im = add(im, mul_add(c, broadcast<V>(f.sumIm[i]), mul(s, broadcast<V>(f.diffRe[i]))));
    }
    store(outRe + o, re);
    store(outIm + o, im);
  });
  ps_hybrid_outputs(outRe, outIm, &f, xRe, xIm, cosTaps, sinTaps, mid, vectors, outs);
}

void ps_allpass_vec(float *dRe, float *dIm, const float *sRe, const float *sIm,
                    const PsChain *chain, uint32_t n) {
  const uint32_t vectors = n & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t k) {
    typedef decltype(lanes) V;
    const V pr = load<V>(chain->pre[0] + k), pi = load<V>(chain->pre[1] + k);
    store(chain->pre[0] + k, load<V>(sRe + k));
    store(chain->pre[1] + k, load<V>(sIm + k));
    V wr, wi;
    rotate(pr, pi, load<V>(chain->phi[0] + k), load<V>(chain->phi[1] + k), &wr, &wi);
    for (uint32_t m = 0; m < 3; ++m) {
      float *stRe = chain->link[m][0] + k, *stIm = chain->link[m][1] + k;
      const V g = load<V>(chain->gain[m] + k);
      V vr, vi;
      rotate(load<V>(stRe), load<V>(stIm), load<V>(chain->q[m][0] + k), load<V>(chain->q[m][1] + k),
             &vr, &vi);
      const V nr = mul_add(g, vr, wr), ni = mul_add(g, vi, wi);
      store(stRe, nr);
      store(stIm, ni);
      wr = neg_mul_add(g, nr, vr);
      wi = neg_mul_add(g, ni, vi);
    }
    store(dRe + k, wr);
    store(dIm + k, wi);
  });
  if (vectors == n) return;
  const uint32_t k = vectors;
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
  const uint32_t vectors = n & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t k) {
    typedef decltype(lanes) V;
    const V g = load<V>(gain + k), sr = load<V>(lRe + k), si = load<V>(lIm + k);
    const V dr = mul(g, load<V>(rRe + k)), di = mul(g, load<V>(rIm + k));
    const V a = load<V>(h11 + k), b = load<V>(h12 + k), c = load<V>(h21 + k), d = load<V>(h22 + k);
    V lr = mul_add(a, sr, mul(c, dr)), li = mul_add(a, si, mul(c, di));
    V rr = mul_add(b, sr, mul(d, dr)), ri = mul_add(b, si, mul(d, di));
    if (phases) {
      const V ia = load<V>(h + 4 * stride + k), ib = load<V>(h + 5 * stride + k);
      const V ic = load<V>(h + 6 * stride + k), id = load<V>(h + 7 * stride + k);
      lr = sub(lr, mul_add(ia, si, mul(ic, di)));
      li = add(li, mul_add(ia, sr, mul(ic, dr)));
      rr = sub(rr, mul_add(ib, si, mul(id, di)));
      ri = add(ri, mul_add(ib, sr, mul(id, dr)));
    }
    store(lRe + k, lr);
    store(lIm + k, li);
    store(rRe + k, rr);
    store(rIm + k, ri);
    const uint32_t rows = phases ? 8 : 4;
    for (uint32_t row = 0; row < rows; ++row) {
      float *p = h + row * stride + k;
      store(p, add(load<V>(p), load<V>(step + row * stride + k)));
    }
  });
  if (vectors < n) {
    const uint32_t k = vectors;
    ps_mix_body(lRe + k, lIm + k, rRe + k, rIm + k, gain + k, h + k, step + k, stride, n - k,
                phases);
  }
}

void ps_band_power_vec(float *power, const float *re, const float *im, const uint8_t *parBand,
                       uint32_t n, uint32_t bands) {
  ps_band_power_body(power, re, im, parBand, n, bands);
}

void ps_bands_out_vec(float *out, const float *x, uint32_t from, uint32_t bands) {
  const uint32_t copied = from + ((bands - from) & ~3u);
  for_lanes(from, copied, [&](auto lanes, uint32_t j) {
    typedef decltype(lanes) V;
    store(out + j, load<V>(x + j));
  });
  uint32_t j = copied;
  for (; j < bands; ++j) out[j] = x[j];
  for (; j & 3; ++j) out[j] = 0.0f;
  for_lanes(j, kQmfBands, [&](auto lanes, uint32_t i) {
    typedef decltype(lanes) V;
    store(out + i, zero<V>());
  });
}

void ps_transient_vec(float *gain, const float *power, float *peak, float *smoothPower,
                      float *smoothExcess, uint32_t n) {
  const uint32_t vectors = n & ~3u;
  for_lanes(0, vectors, [&](auto lanes, uint32_t b) {
    typedef decltype(lanes) V;
    const V p = load<V>(power + b);
    const V top = larger(mul(broadcast<V>(kPsPeakDecay), load<V>(peak + b)), p);
    store(peak + b, top);
    const V smoothing = broadcast<V>(kPsSmoothing);
    V sp = load<V>(smoothPower + b), se = load<V>(smoothExcess + b);
    sp = mul_add(smoothing, sub(p, sp), sp);
    se = mul_add(smoothing, sub(sub(top, p), se), se);
    store(smoothPower + b, sp);
    store(smoothExcess + b, se);
    const V impact = mul(broadcast<V>(kPsTransientImpact), se);
    store(gain + b, select_greater(impact, sp, divide(sp, impact), broadcast<V>(1.0f)));
  });
  if (vectors < n) {
    const uint32_t b = vectors;
    ps_transient_body(gain + b, power + b, peak + b, smoothPower + b, smoothExcess + b, n - b);
  }
}

/* Temporal noise shaping's filter, four lanes. Each output, once made, is subtracted times its
   taps from the next lines' sums, four lines a vector (a[0] to a[3]: lines n to n + 15 at the
   start of the block of four outputs from n), all but its first two taps: a line's sum is taken
   out of its lane into every lane once the third output before it is in, and the two newest
   outputs' terms are subtracted from that, so that one product and subtraction (fused with FMA)
   and no shuffle lie between one output and the next. The terms go in C's order. The taps from
   the third on lie on a ladder of zeros, ladder[16 + i] = lpc[i], so that the vector at ladder +
   16 + 4 j - k holds in lane m the tap of output k of the block for line 4 j + m of the block's
   sums, or 0. */
struct TnsState {
  Float4 a[4];
  Float4 next[3];      /* the next three lines' sums, taken out, in every lane */
  Float4 last, before; /* the two newest outputs, in every lane (0 before the first) */
  Float4 tap1, tap2;   /* lpc[1], lpc[2] in every lane */
};

/* The first three lines' sums taken out, at the start. */
inline void tns_begin(TnsState *s) {
  s->next[0] = broadcast_lane<0>(s->a[0]);
  s->next[1] = broadcast_lane<1>(s->a[0]);
  s->next[2] = broadcast_lane<2>(s->a[0]);
}

template <uint32_t k> inline Float4 tns_output(TnsState *s, const float *ladder) {
  const Float4 y = neg_mul_add(s->last, s->tap1, neg_mul_add(s->before, s->tap2, s->next[0]));
  s->before = s->last, s->last = y;
  s->next[0] = s->next[1], s->next[1] = s->next[2];
  for (uint32_t j = k == 0 ? 0 : 1; j < 4; ++j)
    s->a[j] = neg_mul_add(y, load<Float4>(ladder + 16 + 4 * j - k), s->a[j]);
  s->next[2] = broadcast_lane<(k + 3) % 4>(s->a[(k + 3) / 4]);
  return y;
}

/* A block's four outputs; the sums move on by four lines, fresh the lines 12 to 15 after them. */
inline Float4 tns_block(TnsState *s, const float *ladder, Float4 fresh) {
  Float4 y = tns_output<0>(s, ladder), y1 = tns_output<1>(s, ladder);
  Float4 y2 = tns_output<2>(s, ladder), y3 = tns_output<3>(s, ladder);
  transpose(&y, &y1, &y2, &y3);
  s->a[0] = s->a[1], s->a[1] = s->a[2], s->a[2] = s->a[3], s->a[3] = fresh;
  return y;
}

/* The blocks whose sums lie within the lines (count >= 20), from and to the lines in the
   filter's order; returns the first output left, the state holding the sums from it on. */
template <bool kDownwards>
uint32_t tns_blocks(float *lines, uint32_t count, const float *ladder, TnsState *s) {
  const auto at = [&](uint32_t n) { return kDownwards ? lines + count - 4 - n : lines + n; };
  const auto get = [&](uint32_t n) {
    return kDownwards ? reverse(load<Float4>(at(n))) : load<Float4>(at(n));
  };
  for (uint32_t j = 0; j < 4; ++j) s->a[j] = get(4 * j);
  tns_begin(s);
  uint32_t n = 0;
  for (; n + 20 <= count; n += 4) {
    const Float4 y = tns_block(s, ladder, get(n + 16));
    store(at(n), kDownwards ? reverse(y) : y);
  }
  return n;
}

void tns_filter_vec(float *lines, uint32_t count, const float *lpc, uint32_t order,
                    bool downwards) {
  alignas(16) float ladder[32] = {};
  for (uint32_t i = 3; i <= order; ++i) ladder[16 + i] = lpc[i];
  TnsState s;
  s.last = s.before = zero<Float4>();
  s.tap1 = broadcast<Float4>(lpc[1]);
  s.tap2 = broadcast<Float4>(order >= 2 ? lpc[2] : 0.0f);
  uint32_t n = 0;
  if (count >= 20)
    n = downwards ? tns_blocks<true>(lines, count, ladder, &s)
                  : tns_blocks<false>(lines, count, ladder, &s);
  /* The last (fewer than 20) lines in the filter's order in a buffer of their own, with the sums
     so far of the first 16, and zeros after them for the loads past the last line. */
  alignas(16) float tail[36] = {};
  const auto line = [&](uint32_t i) -> float & { return lines[downwards ? count - 1 - i : i]; };
  if (n)
    for (uint32_t j = 0; j < 4; ++j) store(tail + 4 * j, s.a[j]);
  for (uint32_t i = n ? 16 : 0; n + i < count; ++i) tail[i] = line(n + i);
  for (uint32_t j = 0; j < 4; ++j) s.a[j] = load<Float4>(tail + 4 * j);
  if (!n) tns_begin(&s);
  for (uint32_t m = 0; n + m < count; m += 4)
    store(tail + m, tns_block(&s, ladder, load<Float4>(tail + m + 16)));
  for (uint32_t i = 0; n + i < count; ++i) line(n + i) = tail[i];
}

/* In the order of the members. */
constexpr SbrDsp kSbrDspVec = {qmf_analysis_window_vec, qmf_synthesis_window_vec, sbr_patch_vec,
                               sbr_adjust_slot_vec,     sbr_autocorrelate_vec,    sbr_energies_vec,
                               qmf_synthesis_fold_vec,  qmf_analysis_post_vec,    sbr_gains_vec,
                               sbr_amplitudes_vec};

constexpr PsDsp kPsDspVec = {ps_hybrid_vec,    ps_allpass_vec, ps_band_power_vec,
                             ps_transient_vec, ps_mix_vec,     ps_bands_out_vec};

/* In the order of Dsp's members. */
constexpr Dsp kVectorDsp = {fft_vec,          pre_rotate_vec,  post_rotate_vec, window_add_vec,
                            window_words_vec, window_save_vec, words_vec,       pair_words_vec,
                            add_vec,          dequantise_vec,  noise_vec,       scale_vec,
                            mid_side_vec,     tns_filter_vec,  &kSbrDspVec,     &kPsDspVec};

} // namespace

#endif
