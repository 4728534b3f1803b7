/* What every vector layer (vec_sse2.h, vec_neon.h, vec_avx2.h) defines for the loops of
   dsp_vec.h, beside its operations on vectors: the operations that take no vector, and so are
   named with the vector type they give (load<Float4>, load<Vec>), and the lanes of a type. */
#ifndef AACD_CORE_DSP_VEC_LAYER_H
#define AACD_CORE_DSP_VEC_LAYER_H

#include <stdint.h>

/* GCC warns that a vector type named as a template argument (load<Float4>) leaves its may_alias
   attribute behind; nothing here relies on it, since the loops reach memory only through the
   layers' loads and stores. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

namespace {

template <typename V> V load(const float *p);
template <typename V> V zero();
template <typename V> V broadcast(float x);
/* p[0], p[2], ... p[2 (lanes - 1)]. */
template <typename V> V load_evens(const float *p);
/* p[2 lanes - 1], p[2 lanes - 3], ... p[1]. */
template <typename V> V load_odds_reversed(const float *p);

template <typename V> constexpr uint32_t kLanesOf = sizeof(V) / sizeof(float);

} // namespace

#endif
