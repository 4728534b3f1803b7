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

/* In the order of Dsp's members. */
constexpr Dsp kVectorDsp = {fft_vec,          pre_rotate_vec,  post_rotate_vec, window_add_vec,
                            window_words_vec, window_save_vec, words_vec,       pair_words_vec,
                            add_vec,          dequantise_vec,  noise_vec,       scale_vec,
                            mid_side_vec};

} // namespace

#endif
