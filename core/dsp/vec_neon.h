/* The vector layer of the NEON loops for 32-bit ARM: four floats, or four 32-bit integers, in a
   register, and what the loops of dsp_vec.h do with them, an operation a function. Included
   only by dsp_neon.cpp, the one file built for NEON; everything has internal linkage, so no file
   built without NEON can end up calling one of these copies.
   ARMv7's NEON always rounds to nearest and flushes denormal inputs and results to zero,
   whatever the floating-point control register holds; without fused multiply-adds, every
   product and sum is otherwise rounded as the C versions round them on VFP, in the same order. */
#ifndef AACD_CORE_DSP_VEC_NEON_H
#define AACD_CORE_DSP_VEC_NEON_H

#ifndef __ARM_NEON
#error "vec_neon.h belongs to the file built for NEON"
#endif

#include <arm_neon.h>
#include <stdint.h>

#include "dsp/vec_layer.h"

namespace {

typedef float32x4_t Float4;
typedef int32x4_t Int4;

template <> inline Float4 load<Float4>(const float *p) {
  return vld1q_f32(p);
}

inline void store(float *p, Float4 v) {
  vst1q_f32(p, v);
}

template <> inline Float4 zero<Float4>() {
  return vdupq_n_f32(0.0f);
}

template <> inline Float4 broadcast<Float4>(float x) {
  return vdupq_n_f32(x);
}

inline Float4 add(Float4 a, Float4 b) {
  return vaddq_f32(a, b);
}

inline Float4 sub(Float4 a, Float4 b) {
  return vsubq_f32(a, b);
}

inline Float4 mul(Float4 a, Float4 b) {
  return vmulq_f32(a, b);
}

/* a b + c, a b - c and c - a b, each product rounded before the sum, as on VFP. */
inline Float4 mul_add(Float4 a, Float4 b, Float4 c) {
  return vaddq_f32(vmulq_f32(a, b), c);
}

inline Float4 mul_sub(Float4 a, Float4 b, Float4 c) {
  return vsubq_f32(vmulq_f32(a, b), c);
}

inline Float4 neg_mul_add(Float4 a, Float4 b, Float4 c) {
  return vsubq_f32(c, vmulq_f32(a, b));
}

inline Float4 negate(Float4 v) {
  return vnegq_f32(v);
}

/* a > b ? a : b, lane by lane (NaN where either is). */
inline Float4 larger(Float4 a, Float4 b) {
  return vmaxq_f32(a, b);
}

/* ARMv7's NEON has no division: the reciprocal estimate with two Newton-Raphson steps, within
   an ulp or two of the quotient. */
inline Float4 divide(Float4 a, Float4 b) {
  float32x4_t r = vrecpeq_f32(b);
  r = vmulq_f32(r, vrecpsq_f32(b, r));
  r = vmulq_f32(r, vrecpsq_f32(b, r));
  return vmulq_f32(a, r);
}

/* Nor has it a square root: VFP's, correctly rounded, lane by lane. */
inline Float4 square_root(Float4 v) {
  return (Float4){__builtin_sqrtf(vgetq_lane_f32(v, 0)), __builtin_sqrtf(vgetq_lane_f32(v, 1)),
                  __builtin_sqrtf(vgetq_lane_f32(v, 2)), __builtin_sqrtf(vgetq_lane_f32(v, 3))};
}

/* a > b ? x : y, lane by lane. */
inline Float4 select_greater(Float4 a, Float4 b, Float4 x, Float4 y) {
  return vbslq_f32(vcgtq_f32(a, b), x, y);
}

/* The lanes in reverse order. */
inline Float4 reverse(Float4 v) {
  const Float4 r = vrev64q_f32(v);
  return vcombine_f32(vget_high_f32(r), vget_low_f32(r));
}

/* Lane k in every lane. */
template <uint32_t k> inline Float4 broadcast_lane(Float4 v) {
  return vdupq_lane_f32(k < 2 ? vget_low_f32(v) : vget_high_f32(v), k & 1);
}

/* From one de-interleaving load. */
template <> inline Float4 load_evens<Float4>(const float *p) {
  return vld2q_f32(p).val[0];
}

template <> inline Float4 load_odds_reversed<Float4>(const float *p) {
  return reverse(vld2q_f32(p).val[1]);
}

/* p[2k] = a[k], p[2k + 1] = b[k]. */
inline void store_interleaved(float *p, Float4 a, Float4 b) {
  float32x4x2_t pair;
  pair.val[0] = a;
  pair.val[1] = b;
  vst2q_f32(p, pair);
}

/* The four registers as the rows of a 4x4 matrix, transposed. */
inline void transpose(Float4 *a, Float4 *b, Float4 *c, Float4 *d) {
  const float32x4x2_t ab = vtrnq_f32(*a, *b), cd = vtrnq_f32(*c, *d);
  *a = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
  *b = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
  *c = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
  *d = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

/* The lanes at p + at[0]. */
inline void store_fours(float *p, const uint16_t *at, Float4 v) {
  store(p + at[0], v);
}

inline Int4 load_ints(const int32_t *p) {
  return vld1q_s32(p);
}

inline void store_ints(int32_t *p, Int4 v) {
  vst1q_s32(p, v);
}

inline Int4 broadcast_int(int32_t x) {
  return vdupq_n_s32(x);
}

inline Int4 add_ints(Int4 a, Int4 b) {
  return vaddq_s32(a, b);
}

/* The low 32 bits of the products. */
inline Int4 mul_ints(Int4 a, Int4 b) {
  return vmulq_s32(a, b);
}

/* The signed integers as floats, rounded to nearest. */
inline Float4 to_floats(Int4 v) {
  return vcvtq_f32_s32(v);
}

inline int32_t last_lane(Int4 v) {
  return vgetq_lane_s32(v, 3);
}

/* (v[0] + v[1]) + (v[2] + v[3]), the order the C versions add partial sums in. */
inline float sum_lanes(Float4 v) {
  return (vgetq_lane_f32(v, 0) + vgetq_lane_f32(v, 1)) +
         (vgetq_lane_f32(v, 2) + vgetq_lane_f32(v, 3));
}

/* p[k * stride] = v[k]. */
inline void store_ints_strided(int32_t *p, uint32_t stride, Int4 v) {
  vst1q_lane_s32(p, v, 0);
  vst1q_lane_s32(p + stride, v, 1);
  vst1q_lane_s32(p + 2 * stride, v, 2);
  vst1q_lane_s32(p + 3 * stride, v, 3);
}

/* p[2k] = a[k], p[2k + 1] = b[k]. */
inline void store_ints_interleaved(int32_t *p, Int4 a, Int4 b) {
  int32x4x2_t pair;
  pair.val[0] = a;
  pair.val[1] = b;
  vst2q_s32(p, pair);
}

/* p[k * stride] = a[k], p[k * stride + 1] = b[k]. */
inline void store_int_pairs(int32_t *p, uint32_t stride, Int4 a, Int4 b) {
  const int32x4x2_t zip = vzipq_s32(a, b);
  vst1_s32(p, vget_low_s32(zip.val[0]));
  vst1_s32(p + stride, vget_high_s32(zip.val[0]));
  vst1_s32(p + 2 * stride, vget_low_s32(zip.val[1]));
  vst1_s32(p + 3 * stride, vget_high_s32(zip.val[1]));
}

/* Samples in units of 16-bit full scale into words of pcmBits (16, 24 or 32), rounded and
   clipped as WordFormat in dsp_c.cpp does. ARMv7's conversion to integers truncates, so the
   rounding is done in float: below 2^23, adding 2^23 of the value's sign leaves a float with no
   fraction, rounded to nearest with ties to even, and subtracting it again is exact; from 2^23
   on every float is an integer already. Clipped first to the lowest word and to the highest word
   as a float (2^31 at 32 bits, which the conversion saturates to the highest word), the
   conversion is exact. A NaN stays NaN through the clipping, and converts to 0. */
struct Words {
  Float4 scale, bottom, top, big;
  explicit Words(uint32_t pcmBits) {
    scale = vdupq_n_f32((float)(1u << (pcmBits - 16)));
    bottom = vdupq_n_f32(-(float)(1u << (pcmBits - 1)));
    top = vdupq_n_f32((float)((1u << (pcmBits - 1)) - 1));
    big = vdupq_n_f32(8388608.0f);
  }
  Int4 of(Float4 v) const {
    v = vminq_f32(vmaxq_f32(vmulq_f32(v, scale), bottom), top);
    const Float4 shift = vbslq_f32(vdupq_n_u32(0x80000000u), v, big);
    const Float4 rounded = vsubq_f32(vaddq_f32(v, shift), shift);
    return vcvtq_s32_f32(vbslq_f32(vcaltq_f32(v, big), rounded, v));
  }
};

/* The same at 16 bits, the common width: once clipped, the value plus 1.5 * 2^23 lies in
   [2^23, 2^24), where floats are the integers, so the rounded sum's bits less those of
   1.5 * 2^23 are the word, with no conversion; a NaN, which would give garbage, is made 0 first. */
struct Words16 {
  Float4 bottom = vdupq_n_f32(-32768.0f), highest = vdupq_n_f32(32767.0f);
  Float4 magic = vdupq_n_f32(12582912.0f);
  Int4 magicBits = vdupq_n_s32(0x4B400000);
  Int4 of(Float4 v) const {
    v = vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(v), vceqq_f32(v, v)));
    v = vminq_f32(vmaxq_f32(v, bottom), highest);
    return vsubq_s32(vreinterpretq_s32_f32(vaddq_f32(v, magic)), magicBits);
  }
};

} // namespace

#endif
