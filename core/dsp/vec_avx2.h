/* The vector layer of the AVX2 loops: the SSE2 layer's four lanes (vec_sse2.h), here in their
   VEX forms with fused multiply-adds, and eight floats, or eight 32-bit integers, in a register,
   with what the loops of dsp_vec.h do with them. Included only by dsp_avx2.cpp, the one file
   built for AVX2 and FMA; everything has internal linkage, so no file built without them can end
   up calling one of these copies. */
#ifndef AACD_CORE_DSP_VEC_AVX2_H
#define AACD_CORE_DSP_VEC_AVX2_H

#if !defined(__AVX2__) || !defined(__FMA__)
#error "vec_avx2.h belongs to the file built for AVX2 and FMA"
#endif

#include <immintrin.h>
#include <stdint.h>

#include "dsp/vec_sse2.h"

namespace {

typedef __m256 Float8;
typedef __m256i Int8;
/* The widest vector of the loops (dsp_vec.h). */
typedef Float8 Wide;

template <> inline Float8 load<Float8>(const float *p) {
  return _mm256_loadu_ps(p);
}

inline void store(float *p, Float8 v) {
  _mm256_storeu_ps(p, v);
}

template <> inline Float8 zero<Float8>() {
  return _mm256_setzero_ps();
}

template <> inline Float8 broadcast<Float8>(float x) {
  return _mm256_set1_ps(x);
}

inline Float8 add(Float8 a, Float8 b) {
  return _mm256_add_ps(a, b);
}

inline Float8 sub(Float8 a, Float8 b) {
  return _mm256_sub_ps(a, b);
}

inline Float8 mul(Float8 a, Float8 b) {
  return _mm256_mul_ps(a, b);
}

/* a b + c, a b - c and c - a b, fused: rounded once. */
inline Float8 mul_add(Float8 a, Float8 b, Float8 c) {
  return _mm256_fmadd_ps(a, b, c);
}

inline Float8 mul_sub(Float8 a, Float8 b, Float8 c) {
  return _mm256_fmsub_ps(a, b, c);
}

inline Float8 neg_mul_add(Float8 a, Float8 b, Float8 c) {
  return _mm256_fnmadd_ps(a, b, c);
}

inline Float8 negate(Float8 v) {
  return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f));
}

inline Float8 larger(Float8 a, Float8 b) {
  return _mm256_max_ps(a, b);
}

inline Float8 divide(Float8 a, Float8 b) {
  return _mm256_div_ps(a, b);
}

inline Float8 square_root(Float8 v) {
  return _mm256_sqrt_ps(v);
}

inline Float8 select_greater(Float8 a, Float8 b, Float8 x, Float8 y) {
  return _mm256_blendv_ps(y, x, _mm256_cmp_ps(a, b, _CMP_GT_OQ));
}

/* The lanes in reverse order. */
inline Float8 reverse(Float8 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

/* The shuffles work within each half: p[0], p[2], p[8], p[10], p[4], p[6], p[12], p[14] and
   the like for the odd places, put in order across the halves. */
template <> inline Float8 load_evens<Float8>(const float *p) {
  const __m256 s = _mm256_shuffle_ps(load<Float8>(p), load<Float8>(p + 8), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), _MM_SHUFFLE(3, 1, 2, 0)));
}

template <> inline Float8 load_odds_reversed<Float8>(const float *p) {
  const __m256 s = _mm256_shuffle_ps(load<Float8>(p), load<Float8>(p + 8), _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_permutevar8x32_ps(s, _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0));
}

/* p[2k] = a[k], p[2k + 1] = b[k]. */
inline void store_interleaved(float *p, Float8 a, Float8 b) {
  const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
  store(p, _mm256_permute2f128_ps(lo, hi, 0x20));
  store(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

/* Each half of the four registers as the rows of a 4x4 matrix, transposed. */
inline void transpose(Float8 *a, Float8 *b, Float8 *c, Float8 *d) {
  const __m256 t0 = _mm256_unpacklo_ps(*a, *b), t1 = _mm256_unpacklo_ps(*c, *d);
  const __m256 t2 = _mm256_unpackhi_ps(*a, *b), t3 = _mm256_unpackhi_ps(*c, *d);
  *a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  *b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  *c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  *d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

/* The low four lanes at p + at[0], the high four at p + at[4]. */
inline void store_fours(float *p, const uint16_t *at, Float8 v) {
  _mm_storeu_ps(p + at[0], _mm256_castps256_ps128(v));
  _mm_storeu_ps(p + at[4], _mm256_extractf128_ps(v, 1));
}

inline void store_ints(int32_t *p, Int8 v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

inline Int4 low_half(Int8 v) {
  return _mm256_castsi256_si128(v);
}

inline Int4 high_half(Int8 v) {
  return _mm256_extracti128_si256(v, 1);
}

/* p[k * stride] = v[k]. */
inline void store_ints_strided(int32_t *p, uint32_t stride, Int8 v) {
  store_ints_strided(p, stride, low_half(v));
  store_ints_strided(p + 4 * stride, stride, high_half(v));
}

/* p[2k] = a[k], p[2k + 1] = b[k]. */
inline void store_ints_interleaved(int32_t *p, Int8 a, Int8 b) {
  const __m256i lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
  store_ints(p, _mm256_permute2x128_si256(lo, hi, 0x20));
  store_ints(p + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
}

/* p[k * stride] = a[k], p[k * stride + 1] = b[k]. */
inline void store_int_pairs(int32_t *p, uint32_t stride, Int8 a, Int8 b) {
  store_int_pairs(p, stride, low_half(a), low_half(b));
  store_int_pairs(p + 4 * stride, stride, high_half(a), high_half(b));
}

/* The SSE2 layer's word conversions (vec_sse2.h), eight lanes at a time as well. */
struct WideWords : Words {
  __m256 scale8, top8, bottom8;
  __m256i highest8;
  explicit WideWords(uint32_t pcmBits) : Words(pcmBits) {
    scale8 = _mm256_broadcastss_ps(scale);
    top8 = _mm256_broadcastss_ps(top);
    bottom8 = _mm256_broadcastss_ps(bottom);
    highest8 = _mm256_broadcastd_epi32(highest);
  }
  using Words::of;
  Int8 of(Float8 v) const {
    v = _mm256_mul_ps(v, scale8);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(v, top8, _CMP_GE_OQ));
    const __m256i word = _mm256_cvtps_epi32(_mm256_max_ps(v, bottom8));
    return _mm256_blendv_epi8(word, highest8, high);
  }
};

struct WideWords16 : Words16 {
  __m256 bottom8 = _mm256_set1_ps(-32768.0f), highest8 = _mm256_set1_ps(32767.0f);
  using Words16::of;
  Int8 of(Float8 v) const {
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(v, bottom8), highest8));
  }
};

} // namespace

#endif
