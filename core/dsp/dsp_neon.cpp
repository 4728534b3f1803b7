/* The NEON versions of the signal loops (dsp.h) for 32-bit ARM, four floats at a time. This file
   alone is built for NEON; nothing here is reached unless dsp_init found NEON among the
   processor's capabilities. It includes no header with inline functions of its own, which
   another file could then share built without NEON.
   ARMv7's NEON always rounds to nearest and flushes denormal inputs and results to zero,
   whatever the floating-point control register holds; without fused multiply-adds, every
   product and sum is otherwise rounded as the C versions round them on VFP, in the same order. */
#include <arm_neon.h>
#include <stdint.h>

#include "dsp/dsp.h"

namespace {

typedef float32x4_t V;

inline V load(const float *p) {
  return vld1q_f32(p);
}

inline void store(float *p, V v) {
  vst1q_f32(p, v);
}

inline V reverse(V v) {
  const V r = vrev64q_f32(v);
  return vcombine_f32(vget_high_f32(r), vget_low_f32(r));
}

/* (a + i b) (c + i d) */
inline void rotate(V a, V b, V c, V d, V *re, V *im) {
  *re = vsubq_f32(vmulq_f32(a, c), vmulq_f32(b, d));
  *im = vaddq_f32(vmulq_f32(a, d), vmulq_f32(b, c));
}

/* One radix-4 pass over groups of 4 l points, size points in all; with l a constant (kL not 0)
   every quarter and twiddle row is a fixed offset from one pointer. */
template <uint32_t kL>
void radix4_pass(float *__restrict re, float *__restrict im, uint32_t size, uint32_t quarter,
                 const float *__restrict tw) {
  const uint32_t l = kL ? kL : quarter;
  for (uint32_t g = 0; g < size; g += 4 * l) {
    float *r = re + g, *i = im + g;
    for (uint32_t k = 0; k < l; k += 4) {
      V br, bi, cr, ci, dr, di;
      rotate(load(r + l + k), load(i + l + k), load(tw + 2 * l + k), load(tw + 3 * l + k), &br,
             &bi);
      rotate(load(r + 2 * l + k), load(i + 2 * l + k), load(tw + k), load(tw + l + k), &cr, &ci);
      rotate(load(r + 3 * l + k), load(i + 3 * l + k), load(tw + 4 * l + k), load(tw + 5 * l + k),
             &dr, &di);
      const V a = load(r + k), b = load(i + k);
      const V sr = vaddq_f32(a, br), si = vaddq_f32(b, bi);
      const V tr = vsubq_f32(a, br), ti = vsubq_f32(b, bi);
      const V ur = vaddq_f32(cr, dr), ui = vaddq_f32(ci, di);
      const V vr = vsubq_f32(cr, dr), vi = vsubq_f32(ci, di);
      store(r + k, vaddq_f32(sr, ur));
      store(i + k, vaddq_f32(si, ui));
      store(r + l + k, vaddq_f32(tr, vi));
      store(i + l + k, vsubq_f32(ti, vr));
      store(r + 2 * l + k, vsubq_f32(sr, ur));
      store(i + 2 * l + k, vsubq_f32(si, ui));
      store(r + 3 * l + k, vsubq_f32(tr, vi));
      store(i + 3 * l + k, vaddq_f32(ti, vr));
    }
  }
}

/* The last radix-2 pass where size (2 l points) is not a power of 4. */
template <uint32_t kL>
void radix2_pass(float *__restrict re, float *__restrict im, uint32_t half,
                 const float *__restrict tw) {
  const uint32_t l = kL ? kL : half;
  for (uint32_t k = 0; k < l; k += 4) {
    V br, bi;
    rotate(load(re + l + k), load(im + l + k), load(tw + k), load(tw + l + k), &br, &bi);
    const V a = load(re + k), b = load(im + k);
    store(re + l + k, vsubq_f32(a, br));
    store(im + l + k, vsubq_f32(b, bi));
    store(re + k, vaddq_f32(a, br));
    store(im + k, vaddq_f32(b, bi));
  }
}

/* The butterflies of fft_c in dsp_c.cpp, in the same order, four at a time. */
void fft_neon(float *__restrict re, float *__restrict im, uint32_t size,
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

/* The pre-rotation of in[2j], in[m-1-2j] for j .. j+3: the even places from one de-interleaving
   load, the odd ones, backwards, from another. */
inline void rotate_in(const float *in, uint32_t m, const float *c, const float *s, uint32_t j,
                      V *re, V *im) {
  const V xr = vld2q_f32(in + 2 * j).val[0];
  const V xi = reverse(vld2q_f32(in + m - 8 - 2 * j).val[1]);
  const V cj = load(c + j), sj = load(s + j);
  *re = vaddq_f32(vmulq_f32(xr, cj), vmulq_f32(xi, sj));
  *im = vsubq_f32(vmulq_f32(xi, cj), vmulq_f32(xr, sj));
}

/* The first radix-4 pass of pre_rotate_c over the four places of a group, r0/i0 .. r3/i3
   holding places 0 .. 3 (of four groups, a lane each). */
inline void first_pass(V *r0, V *r1, V *r2, V *r3, V *i0, V *i1, V *i2, V *i3) {
  const V sr = vaddq_f32(*r0, *r1), si = vaddq_f32(*i0, *i1);
  const V tr = vsubq_f32(*r0, *r1), ti = vsubq_f32(*i0, *i1);
  const V ur = vaddq_f32(*r2, *r3), ui = vaddq_f32(*i2, *i3);
  const V vr = vsubq_f32(*r2, *r3), vi = vsubq_f32(*i2, *i3);
  *r0 = vaddq_f32(sr, ur);
  *i0 = vaddq_f32(si, ui);
  *r1 = vaddq_f32(tr, vi);
  *i1 = vsubq_f32(ti, vr);
  *r2 = vsubq_f32(sr, ur);
  *i2 = vsubq_f32(si, ui);
  *r3 = vsubq_f32(tr, vi);
  *i3 = vaddq_f32(ti, vr);
}

inline void transpose(V *a, V *b, V *c, V *d) {
  const float32x4x2_t ab = vtrnq_f32(*a, *b), cd = vtrnq_f32(*c, *d);
  *a = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
  *b = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
  *c = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
  *d = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

/* The group of bit-reversed places 4G .. 4G+3 takes its inputs from j, j + 2Q, j + Q and j + 3Q,
   where 4G = bitReverse[j], j < Q, and Q is a quarter of the transform's points. So four
   consecutive j give four groups at once, each register one place of the four groups: they are
   rotated, run through the first pass, transposed, and stored a group at a time. kSize, where
   not 0, is m as a constant. */
template <uint32_t kSize>
void pre_rotate_at(float *__restrict re, float *__restrict im, const float *__restrict in,
                   uint32_t size, const float *c, const float *s, const uint16_t *bitReverse) {
  const uint32_t m = kSize ? kSize : size;
  const uint32_t quarter = m / 8;
  for (uint32_t j = 0; j < quarter; j += 4) {
    V r0, r1, r2, r3, i0, i1, i2, i3;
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

void pre_rotate_neon(float *__restrict re, float *__restrict im, const float *__restrict in,
                     uint32_t m, const float *c, const float *s, const uint16_t *bitReverse) {
  if (m == 1024)
    pre_rotate_at<1024>(re, im, in, m, c, s, bitReverse);
  else if (m == 128)
    pre_rotate_at<128>(re, im, in, m, c, s, bitReverse);
  else
    pre_rotate_at<0>(re, im, in, m, c, s, bitReverse);
}

void post_rotate_neon(float *__restrict out, const float *__restrict re, const float *__restrict im,
                      uint32_t m, const float *c, const float *s) {
  const uint32_t half = m / 2;
  /* Block j of four gives out[2j..] (even places) and, backwards, out[m-1-2j..] (odd places
     of the mirrored block), so blocks are taken in mirrored pairs and stored interleaved. */
  for (uint32_t f = 0; f < half / 2; f += 4) {
    const uint32_t b = half - 4 - f;
    const V rf = load(re + f), jf = load(im + f), cf = load(c + f), sf = load(s + f);
    const V rb = load(re + b), jb = load(im + b), cb = load(c + b), sb = load(s + b);
    float32x4x2_t front, back;
    front.val[0] = vaddq_f32(vmulq_f32(rf, cf), vmulq_f32(jf, sf));
    back.val[1] = reverse(vsubq_f32(vmulq_f32(rf, sf), vmulq_f32(jf, cf)));
    back.val[0] = vaddq_f32(vmulq_f32(rb, cb), vmulq_f32(jb, sb));
    front.val[1] = reverse(vsubq_f32(vmulq_f32(rb, sb), vmulq_f32(jb, cb)));
    vst2q_f32(out + 2 * f, front);
    vst2q_f32(out + 2 * b, back);
  }
}

void window_add_neon(float *dst, const float *ov, const float *win, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 4) {
    const uint32_t k = 2 * n - 4 - j;
    const V x = load(u + j);
    const V a = vaddq_f32(load(ov + j), vmulq_f32(load(win + j), x));
    const V b = vsubq_f32(load(ov + k), vmulq_f32(load(win + k), reverse(x)));
    store(dst + j, a);
    store(dst + k, b);
  }
}

void window_save_neon(float *__restrict dst, const float *rise, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 4) {
    const uint32_t k = 2 * n - 4 - j;
    const V x = vnegq_f32(reverse(load(u + n - 4 - j))); /* -u[n-1-j], ... */
    store(dst + j, vmulq_f32(reverse(load(rise + k)), x));
    store(dst + k, reverse(vmulq_f32(load(rise + j), x)));
  }
}

/* Rounding and clipping as WordFormat in dsp_c.cpp does. ARMv7's conversion to integers
   truncates, so the rounding is done in float: below 2^23, adding 2^23 of the value's sign
   leaves a float with no fraction, rounded to nearest with ties to even, and subtracting it again
   is exact; from 2^23 on every float is an integer already. Clipped first to the lowest word and
   to the highest word as a float (2^31 at 32 bits, which the conversion saturates to the highest
   word), the conversion is exact. A NaN stays NaN through the clipping, and converts to 0. */
struct Words {
  V scale, bottom, top, big;
  explicit Words(uint32_t pcmBits) {
    scale = vdupq_n_f32((float)(1u << (pcmBits - 16)));
    bottom = vdupq_n_f32(-(float)(1u << (pcmBits - 1)));
    top = vdupq_n_f32((float)((1u << (pcmBits - 1)) - 1));
    big = vdupq_n_f32(8388608.0f);
  }
  int32x4_t of(V v) const {
    v = vminq_f32(vmaxq_f32(vmulq_f32(v, scale), bottom), top);
    const V shift = vbslq_f32(vdupq_n_u32(0x80000000u), v, big);
    const V rounded = vsubq_f32(vaddq_f32(v, shift), shift);
    return vcvtq_s32_f32(vbslq_f32(vcaltq_f32(v, big), rounded, v));
  }
};

/* The same at 16 bits, the common width: once clipped, the value plus 1.5 * 2^23 lies in
   [2^23, 2^24), where floats are the integers, so the rounded sum's bits less those of
   1.5 * 2^23 are the word, with no conversion; a NaN, which would give garbage, is made 0 first. */
struct Words16 {
  V bottom = vdupq_n_f32(-32768.0f), highest = vdupq_n_f32(32767.0f);
  V magic = vdupq_n_f32(12582912.0f);
  int32x4_t magicBits = vdupq_n_s32(0x4B400000);
  explicit Words16(uint32_t) {}
  int32x4_t of(V v) const {
    v = vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(v), vceqq_f32(v, v)));
    v = vminq_f32(vmaxq_f32(v, bottom), highest);
    return vsubq_s32(vreinterpretq_s32_f32(vaddq_f32(v, magic)), magicBits);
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

inline void put(int32_t *out, uint32_t stride, int32x4_t w) {
  if (stride == 1) {
    vst1q_s32(out, w);
    return;
  }
  vst1q_lane_s32(out, w, 0);
  vst1q_lane_s32(out + stride, w, 1);
  vst1q_lane_s32(out + 2 * stride, w, 2);
  vst1q_lane_s32(out + 3 * stride, w, 3);
}

void window_words_neon(int32_t *out, uint32_t stride, const float *ov, const float *win,
                       const float *u, uint32_t n, uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for (uint32_t j = 0; j < n; j += 4) {
      const uint32_t k = 2 * n - 4 - j;
      const V x = load(u + j);
      const V a = vaddq_f32(load(ov + j), vmulq_f32(load(win + j), x));
      const V b = vsubq_f32(load(ov + k), vmulq_f32(load(win + k), reverse(x)));
      put(out + j * stride, stride, words.of(a));
      put(out + k * stride, stride, words.of(b));
    }
  });
}

void words_neon(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    if (b) {
      for (uint32_t i = 0; i < n; i += 4)
        put(out + i * stride, stride, words.of(vaddq_f32(load(a + i), load(b + i))));
    } else {
      for (uint32_t i = 0; i < n; i += 4) put(out + i * stride, stride, words.of(load(a + i)));
    }
  });
}

void pair_words_neon(int32_t *out, uint32_t stride, const float *a, const float *b, uint32_t n,
                     uint32_t pcmBits) {
  with_words(pcmBits, [&](const auto &words) {
    for (uint32_t i = 0; i < n; i += 4) {
      int32x4x2_t pair;
      pair.val[0] = words.of(load(a + i));
      pair.val[1] = words.of(load(b + i));
      int32_t *p = out + i * stride;
      if (stride == 2) {
        vst2q_s32(p, pair);
        continue;
      }
      const int32x4x2_t zip = vzipq_s32(pair.val[0], pair.val[1]);
      vst1_s32(p, vget_low_s32(zip.val[0]));
      vst1_s32(p + stride, vget_high_s32(zip.val[0]));
      vst1_s32(p + 2 * stride, vget_low_s32(zip.val[1]));
      vst1_s32(p + 3 * stride, vget_high_s32(zip.val[1]));
    }
  });
}

void add_neon(float *dst, const float *a, const float *b, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) store(dst + i, vaddq_f32(load(a + i), load(b + i)));
}

/* The sign of each value (an int32) onto its float's sign bit. */
inline V signed_as(V magnitude, int32x4_t value) {
  const uint32x4_t sign = vandq_u32(vreinterpretq_u32_s32(value), vdupq_n_u32(0x80000000u));
  return vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(magnitude), sign));
}

void scale_neon(float *dst, const float *src, uint32_t n, float factor) {
  for (uint32_t i = 0; i < n; i += 4) store(dst + i, vmulq_n_f32(load(src + i), factor));
}

void dequantise_looked_up(float *out, const int16_t *q, uint32_t from, uint32_t to,
                          const float *table, V g) {
  for (uint32_t i = from; i < to; i += 4) {
    /* The indices in core registers, read from memory: no moves out of the vector unit. */
    V m = vdupq_n_f32(0.0f);
    m = vld1q_lane_f32(table + (q[i] < 0 ? -q[i] : q[i]), m, 0);
    m = vld1q_lane_f32(table + (q[i + 1] < 0 ? -q[i + 1] : q[i + 1]), m, 1);
    m = vld1q_lane_f32(table + (q[i + 2] < 0 ? -q[i + 2] : q[i + 2]), m, 2);
    m = vld1q_lane_f32(table + (q[i + 3] < 0 ? -q[i + 3] : q[i + 3]), m, 3);
    store(out + i, signed_as(vmulq_f32(m, g), vmovl_s16(vld1_s16(q + i))));
  }
}

void clear(float *out, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i += 4) store(out + i, vdupq_n_f32(0.0f));
}

void dequantise_neon(float *out, const int16_t *q, const uint16_t *start, uint32_t bands,
                     uint32_t end, const uint8_t *kind, const float *gain, const float *table) {
  for (uint32_t b = 0; b < bands; ++b) {
    const uint32_t from = start[b], to = start[b + 1];
    if (kind[b] == BAND_EMPTY)
      clear(out, from, to);
    else if (kind[b] == BAND_POWERS)
      scale_neon(out + from, out + from, to - from, gain[b]);
    else
      dequantise_looked_up(out, q, from, to, table, vdupq_n_f32(gain[b]));
  }
  clear(out, start[bands], end);
}

/* Lane k holds value k of each four: the first four from the state by steps of 1 to 4, and each
   next four from the last by four steps. */
float noise_neon(float *out, uint32_t n, uint32_t *seed) {
  uint32_t mul[4], add[4];
  for (uint32_t k = 0, m = 1, a = 0; k < 4; ++k) {
    a = kNoiseMul * a + kNoiseAdd;
    m *= kNoiseMul;
    mul[k] = m, add[k] = a;
  }
  const uint32x4_t step = vdupq_n_u32(mul[3]), stepAdd = vdupq_n_u32(add[3]);
  uint32x4_t x = vmlaq_u32(vld1q_u32(add), vdupq_n_u32(*seed), vld1q_u32(mul));
  V energy = vdupq_n_f32(0.0f);
  for (uint32_t i = 0; i < n; i += 4) {
    if (i) x = vmlaq_u32(stepAdd, x, step);
    const V v = vcvtq_f32_s32(vreinterpretq_s32_u32(x));
    store(out + i, v);
    energy = vaddq_f32(energy, vmulq_f32(v, v));
  }
  *seed = vgetq_lane_u32(x, 3);
  return (vgetq_lane_f32(energy, 0) + vgetq_lane_f32(energy, 1)) +
         (vgetq_lane_f32(energy, 2) + vgetq_lane_f32(energy, 3));
}

void mid_side_neon(float *l, float *r, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) {
    const V mid = load(l + i), side = load(r + i);
    store(l + i, vaddq_f32(mid, side));
    store(r + i, vsubq_f32(mid, side));
  }
}

} // namespace

extern const Dsp kDspNeon = {fft_neon, pre_rotate_neon, post_rotate_neon, window_add_neon,
                             window_words_neon, window_save_neon, words_neon, pair_words_neon,
                             add_neon, dequantise_neon, noise_neon, scale_neon, mid_side_neon,
                             /* The QMF and parametric stereo loops: the C ones, which dsp_init
                                fills in. */
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
