/* The vector layer of the SSE2 loops: four floats, or four 32-bit integers, in a register, and
   what the loops of dsp_vec.h do with them, an operation a function. Included by dsp_sse2.cpp,
   the file built for SSE2, and through vec_avx2.h by dsp_avx2.cpp, built for AVX2 and FMA, where
   the same operations take their VEX forms and the multiply-adds are fused; everything has
   internal linkage, so no file built without SSE2 can end up calling one of these copies. */
#ifndef AACD_CORE_DSP_VEC_SSE2_H
#define AACD_CORE_DSP_VEC_SSE2_H

#ifndef __SSE2__
#error "vec_sse2.h belongs to the file built for SSE2"
#endif

#include <emmintrin.h>
#include <stdint.h>
#ifdef __FMA__
#include <immintrin.h>
#endif

#include "dsp/vec_layer.h"

namespace {

typedef __m128 Float4;
typedef __m128i Int4;

template <> inline Float4 load<Float4>(const float *p) {
  return _mm_loadu_ps(p);
}

inline void store(float *p, Float4 v) {
  _mm_storeu_ps(p, v);
}

template <> inline Float4 zero<Float4>() {
  return _mm_setzero_ps();
}

template <> inline Float4 broadcast<Float4>(float x) {
  return _mm_set1_ps(x);
}

inline Float4 add(Float4 a, Float4 b) {
  return _mm_add_ps(a, b);
}

inline Float4 sub(Float4 a, Float4 b) {
  return _mm_sub_ps(a, b);
}

inline Float4 mul(Float4 a, Float4 b) {
  return _mm_mul_ps(a, b);
}

/* a b + c, a b - c and c - a b: fused, rounded once, where the file is built for FMA. */
inline Float4 mul_add(Float4 a, Float4 b, Float4 c) {
#ifdef __FMA__
  return _mm_fmadd_ps(a, b, c);
#else
  return _mm_add_ps(_mm_mul_ps(a, b), c);
#endif
}

inline Float4 mul_sub(Float4 a, Float4 b, Float4 c) {
#ifdef __FMA__
  return _mm_fmsub_ps(a, b, c);
#else
  return _mm_sub_ps(_mm_mul_ps(a, b), c);
#endif
}

inline Float4 neg_mul_add(Float4 a, Float4 b, Float4 c) {
#ifdef __FMA__
  return _mm_fnmadd_ps(a, b, c);
#else
  return _mm_sub_ps(c, _mm_mul_ps(a, b));
#endif
}

inline Float4 negate(Float4 v) {
  return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

/* a > b ? a : b, lane by lane (b where either is NaN). */
inline Float4 larger(Float4 a, Float4 b) {
  return _mm_max_ps(a, b);
}

inline Float4 divide(Float4 a, Float4 b) {
  return _mm_div_ps(a, b);
}

inline Float4 square_root(Float4 v) {
  return _mm_sqrt_ps(v);
}

/* a > b ? x : y, lane by lane. */
inline Float4 select_greater(Float4 a, Float4 b, Float4 x, Float4 y) {
  const __m128 greater = _mm_cmpgt_ps(a, b);
  return _mm_or_ps(_mm_and_ps(greater, x), _mm_andnot_ps(greater, y));
}

/* The lanes in reverse order. */
inline Float4 reverse(Float4 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

/* Lane k in every lane. */
template <uint32_t k> inline Float4 broadcast_lane(Float4 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

template <> inline Float4 load_evens<Float4>(const float *p) {
  return _mm_shuffle_ps(load<Float4>(p), load<Float4>(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
}

template <> inline Float4 load_odds_reversed<Float4>(const float *p) {
  return _mm_shuffle_ps(load<Float4>(p + 4), load<Float4>(p), _MM_SHUFFLE(1, 3, 1, 3));
}

/* p[2k] = a[k], p[2k + 1] = b[k]. */
inline void store_interleaved(float *p, Float4 a, Float4 b) {
  store(p, _mm_unpacklo_ps(a, b));
  store(p + 4, _mm_unpackhi_ps(a, b));
}

/* The four registers as the rows of a 4x4 matrix, transposed. */
inline void transpose(Float4 *a, Float4 *b, Float4 *c, Float4 *d) {
  _MM_TRANSPOSE4_PS(*a, *b, *c, *d);
}

/* The lanes at p + at[0] (wider layers: each next four lanes at p + at[4], p + at[8], ...). */
inline void store_fours(float *p, const uint16_t *at, Float4 v) {
  store(p + at[0], v);
}

inline Int4 load_ints(const int32_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store_ints(int32_t *p, Int4 v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

inline Int4 broadcast_int(int32_t x) {
  return _mm_set1_epi32(x);
}

inline Int4 add_ints(Int4 a, Int4 b) {
  return _mm_add_epi32(a, b);
}

/* The low 32 bits of the products (SSE2 multiplies only the even lanes, into 64 bits). */
inline Int4 mul_ints(Int4 a, Int4 b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

/* The signed integers as floats, rounded to nearest. */
inline Float4 to_floats(Int4 v) {
  return _mm_cvtepi32_ps(v);
}

inline int32_t last_lane(Int4 v) {
  return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
}

/* (v[0] + v[1]) + (v[2] + v[3]), the order the C versions add partial sums in. */
inline float sum_lanes(Float4 v) {
  float lane[4];
  store(lane, v);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

/* p[k * stride] = v[k]. */
inline void store_ints_strided(int32_t *p, uint32_t stride, Int4 v) {
  p[0] = _mm_cvtsi128_si32(v);
  p[stride] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
  p[2 * stride] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
  p[3 * stride] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
}

/* p[2k] = a[k], p[2k + 1] = b[k]. */
inline void store_ints_interleaved(int32_t *p, Int4 a, Int4 b) {
  store_ints(p, _mm_unpacklo_epi32(a, b));
  store_ints(p + 4, _mm_unpackhi_epi32(a, b));
}

/* p[k * stride] = a[k], p[k * stride + 1] = b[k]. */
inline void store_int_pairs(int32_t *p, uint32_t stride, Int4 a, Int4 b) {
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p + stride), _mm_unpackhi_epi64(lo, lo));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 2 * stride), hi);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 3 * stride), _mm_unpackhi_epi64(hi, hi));
}

/* Samples in units of 16-bit full scale into words of pcmBits (16, 24 or 32), rounded and
   clipped as WordFormat in dsp_c.cpp does: ties to even (the default rounding of cvtps2dq),
   NaN to 0, at or below -top the lowest word, from top - 1/2 the highest. */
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
  Int4 of(Float4 v) const {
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
  Int4 of(Float4 v) const {
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, bottom), highest));
  }
};

} // namespace

#endif
