// Every vector version of the core's signal loops against its C version, on random inputs and
// edge values, from buffers at odd float offsets (the loops may assume no alignment) and with
// guards around what they may write, at counts that are multiples of 8 and counts that leave
// four lanes, or fewer, over (the AVX2 loops run eight lanes, then four). Tolerances: the C
// versions run on the x87 unit, which keeps a product and a sum in extended precision where SSE2
// rounds each, so float results may differ by an ulp or two of the terms summed (1e-6 of the
// peak through the transform's passes); words built from such sums by 1 and those roundings at
// the word's scale; everything rounded once (a product, a single sum, a conversion of given
// floats) is identical. AVX2 fuses a product with the term added to it, rounding once where SSE2
// rounds twice: nearer the x87's result, so within the same bounds. On ARM the C versions run
// on VFP, which rounds every product and sum as NEON does, so these bounds hold NEON to C with room
// to spare; NEON differs only where it flushes denormals (the test of its own below).
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp_versions.h"
#include "tables/power_table.h"
#include "tables/ps_tables.h"
#include "tables/transform_tables.h"
#include "tables/window_tables.h"

namespace {

const float kGuard = -12345.678f;
const int32_t kGuardWord = 0x5A5A5A5A;
const uint32_t kOffset = 1; /* buffers start one float past a 16-byte boundary */

struct Pair {
  Dsp c, simd;
  std::string name;
};

/* The vector versions of this processor, each beside the C one. */
std::vector<Pair> pairs() {
  std::vector<DspVersion> versions = dsp_versions();
  std::vector<Pair> out;
  for (size_t i = 1; i < versions.size(); ++i)
    out.push_back({versions[0].dsp, versions[i].dsp, versions[i].name});
  return out;
}

#define FOR_EACH_VECTOR_VERSION(p)                                                                 \
  std::vector<Pair> all = pairs();                                                                 \
  if (all.empty()) GTEST_SKIP() << "this processor runs the C versions only";                      \
  for (const Pair &p : all)

/* A float buffer of n values after kOffset guards, and guards after. */
struct Floats {
  std::vector<float> store;
  uint32_t n;
  explicit Floats(uint32_t count, float fill = kGuard)
      : store(count + kOffset + 8, fill), n(count) {
    for (uint32_t i = 0; i < kOffset; ++i) store[i] = kGuard;
    for (uint32_t i = 0; i < 8; ++i) store[kOffset + count + i] = kGuard;
  }
  float *data() {
    return store.data() + kOffset;
  }
  float &operator[](uint32_t i) {
    return data()[i];
  }
  bool guards_intact() const {
    for (uint32_t i = 0; i < kOffset; ++i)
      if (memcmp(&store[i], &kGuard, 4)) return false;
    for (uint32_t i = 0; i < 8; ++i)
      if (memcmp(&store[kOffset + n + i], &kGuard, 4)) return false;
    return true;
  }
};

struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  float uniform(float range = 1.0f) {
    return std::uniform_real_distribution<float>(-range, range)(gen);
  }
  /* Magnitudes from 2^-30 to 2^30, either sign. */
  float wide() {
    return uniform() * exp2f(std::uniform_real_distribution<float>(-30, 30)(gen));
  }
  void fill(Floats *f, bool wideRange) {
    for (uint32_t i = 0; i < f->n; ++i) (*f)[i] = wideRange ? wide() : uniform();
  }
};

double peak(Floats &f) {
  double p = 0;
  for (uint32_t i = 0; i < f.n; ++i) p = fmax(p, fabs(f[i]));
  return p;
}

/* Largest difference of a and b relative to scale, NaN-aware (a NaN must meet a NaN). */
double relative_error(Floats &a, Floats &b, double scale) {
  double worst = 0;
  for (uint32_t i = 0; i < a.n; ++i) {
    if (isnan(a[i]) || isnan(b[i])) {
      if (isnan(a[i]) != isnan(b[i])) return INFINITY;
      continue;
    }
    if (a[i] == b[i]) continue;
    worst = fmax(worst, fabs(double(a[i]) - b[i]) / scale);
  }
  return worst;
}

TEST(DspVectors, FftMatchesC) {
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t size : {64u, 512u}) {
      for (bool wideRange : {false, true}) {
        SCOPED_TRACE(p.name + " size " + std::to_string(size) + (wideRange ? " wide" : ""));
        Rng rng(size + wideRange);
        Floats re(size), im(size);
        rng.fill(&re, wideRange);
        rng.fill(&im, wideRange);
        Floats re2 = re, im2 = im;
        const float *tw = size == 512 ? kFft512Twiddle : kFft64Twiddle;
        p.c.fft(re.data(), im.data(), size, tw);
        p.simd.fft(re2.data(), im2.data(), size, tw);
        const double scale = fmax(peak(re), peak(im));
        EXPECT_LE(relative_error(re, re2, scale), 1e-6);
        EXPECT_LE(relative_error(im, im2, scale), 1e-6);
        EXPECT_TRUE(re2.guards_intact() && im2.guards_intact());
      }
    }
  }
}

TEST(DspVectors, RotationsMatchC) {
  struct Plan {
    uint32_t m;
    const float *preCos, *preSin, *postCos, *postSin;
    const uint16_t *bitReverse;
  };
  const Plan plans[] = {
      {1024, kImdctLongPreCos, kImdctLongPreSin, kImdctLongPostCos, kImdctLongPostSin,
       kBitReverse512},
      {128, kImdctShortPreCos, kImdctShortPreSin, kImdctShortPostCos, kImdctShortPostSin,
       kBitReverse64},
  };
  FOR_EACH_VECTOR_VERSION(p) {
    for (const Plan &plan : plans) {
      for (bool wideRange : {false, true}) {
        SCOPED_TRACE(p.name + " m " + std::to_string(plan.m) + (wideRange ? " wide" : ""));
        Rng rng(plan.m + wideRange);
        const uint32_t half = plan.m / 2;
        Floats in(plan.m), re(half), im(half), re2(half), im2(half);
        rng.fill(&in, wideRange);
        p.c.pre_rotate(re.data(), im.data(), in.data(), plan.m, plan.preCos, plan.preSin,
                       plan.bitReverse);
        p.simd.pre_rotate(re2.data(), im2.data(), in.data(), plan.m, plan.preCos, plan.preSin,
                          plan.bitReverse);
        /* Each value is a sum of two products of the input and tables below 2/m. */
        const double preScale = peak(in) * 2.0 / plan.m;
        EXPECT_LE(relative_error(re, re2, preScale), 4e-7);
        EXPECT_LE(relative_error(im, im2, preScale), 4e-7);
        EXPECT_TRUE(re2.guards_intact() && im2.guards_intact());

        Floats out(plan.m), out2(plan.m);
        p.c.post_rotate(out.data(), re.data(), im.data(), plan.m, plan.postCos, plan.postSin);
        p.simd.post_rotate(out2.data(), re.data(), im.data(), plan.m, plan.postCos, plan.postSin);
        EXPECT_LE(relative_error(out, out2, fmax(peak(re), peak(im))), 4e-7);
        EXPECT_TRUE(out2.guards_intact());
      }
    }
  }
}

TEST(DspVectors, WindowLoopsMatchC) {
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t n : {4u, 20u, 64u, 512u}) {
      for (bool wideRange : {false, true}) {
        SCOPED_TRACE(p.name + " n " + std::to_string(n) + (wideRange ? " wide" : ""));
        Rng rng(n + 7 * wideRange);
        Floats ov(2 * n), win(2 * n), u(n);
        rng.fill(&ov, wideRange);
        rng.fill(&u, wideRange);
        for (uint32_t i = 0; i < 2 * n; ++i) win[i] = fabsf(rng.uniform());
        double scale = fmax(peak(ov), peak(u));

        Floats dst(2 * n), dst2(2 * n);
        p.c.window_add(dst.data(), ov.data(), win.data(), u.data(), n);
        p.simd.window_add(dst2.data(), ov.data(), win.data(), u.data(), n);
        EXPECT_LE(relative_error(dst, dst2, scale), 2.5e-7);
        EXPECT_TRUE(dst2.guards_intact());
        /* In place over the overlap, as the short windows run. */
        Floats inPlace = ov;
        p.simd.window_add(inPlace.data(), inPlace.data(), win.data(), u.data(), n);
        EXPECT_EQ(relative_error(inPlace, dst2, scale), 0.0);

        /* One rounded product each: identical. */
        Floats save(2 * n), save2(2 * n);
        p.c.window_save(save.data(), win.data(), u.data(), n);
        p.simd.window_save(save2.data(), win.data(), u.data(), n);
        EXPECT_EQ(relative_error(save, save2, scale), 0.0);
        EXPECT_TRUE(save2.guards_intact());
      }
    }
  }
}

/* The SBR loops: the QMF windows over their rings at every head, the analysis output from its
   transform's points, the synthesis bank's fold, the HF generator's autocorrelations and
   patches, the energies and the adjusted slot. Sums of ten products (x87 against rounded SSE2
   terms): within a few ulps of the largest term. */
TEST(DspVectors, QmfLoopsMatchC) {
  FOR_EACH_VECTOR_VERSION(p) {
    for (bool wideRange : {false, true}) {
      SCOPED_TRACE(p.name + (wideRange ? " wide" : ""));
      Rng rng(31 + wideRange);
      Floats ring(1280), window(640), post(128), re(32), im(32);
      rng.fill(&ring, wideRange);
      rng.fill(&window, false);
      rng.fill(&post, false);
      rng.fill(&re, wideRange);
      rng.fill(&im, wideRange);
      const double scale = peak(ring) * peak(window);
      for (uint32_t head = 0; head < 10; ++head) {
        Floats u(64), u2(64), out(64), out2(64), samples(32);
        rng.fill(&samples, wideRange);
        Floats ring1 = ring, ring2 = ring;
        p.c.sbr->qmf_analysis_window(u.data(), ring1.data(), head, samples.data(), window.data());
        p.simd.sbr->qmf_analysis_window(u2.data(), ring2.data(), head, samples.data(),
                                        window.data());
        EXPECT_EQ(relative_error(ring1, ring2, 1.0), 0.0) << "the new block, head " << head;
        EXPECT_LE(relative_error(u, u2, fmax(scale, peak(samples) * peak(window))), 1e-6)
            << "head " << head;
        EXPECT_TRUE(u2.guards_intact() && ring2.guards_intact());
        p.c.sbr->qmf_synthesis_window(out.data(), ring.data(), head, window.data());
        p.simd.sbr->qmf_synthesis_window(out2.data(), ring.data(), head, window.data());
        EXPECT_LE(relative_error(out, out2, scale), 1e-6) << "head " << head;
        EXPECT_TRUE(out2.guards_intact());
      }
      Floats wr(32), wi(32), wr2(32), wi2(32);
      p.c.sbr->qmf_analysis_post(wr.data(), wi.data(), re.data(), im.data(), post.data());
      p.simd.sbr->qmf_analysis_post(wr2.data(), wi2.data(), re.data(), im.data(), post.data());
      const double points = fmax(peak(re), peak(im)) * peak(post);
      EXPECT_LE(relative_error(wr, wr2, points), 1e-6);
      EXPECT_LE(relative_error(wi, wi2, points), 1e-6);
      EXPECT_TRUE(wr2.guards_intact() && wi2.guards_intact());

      /* Autocorrelation of 4 and 28 subbands over 40 slots. */
      {
        std::vector<QmfSlot> slots(40);
        for (QmfSlot &slot : slots)
          for (uint32_t k = 0; k < 64; ++k) {
            slot.re[k] = wideRange ? rng.wide() : rng.uniform();
            slot.im[k] = wideRange ? rng.wide() : rng.uniform();
          }
        for (uint32_t count : {1u, 7u, 13u, 48u}) {
          Floats e(count), e2(count);
          p.c.sbr->sbr_energies(slots.data(), 2, 40, 16, count, e.data());
          p.simd.sbr->sbr_energies(slots.data(), 2, 40, 16, count, e2.data());
          EXPECT_LE(relative_error(e, e2, peak(e)), 1e-5) << "count " << count;
          EXPECT_TRUE(e2.guards_intact());
        }
        for (uint32_t count : {4u, 28u}) {
          Floats ac(5 * count), ac2(5 * count);
          p.c.sbr->sbr_autocorrelate(slots.data(), 40, 3, count, ac.data());
          p.simd.sbr->sbr_autocorrelate(slots.data(), 40, 3, count, ac2.data());
          EXPECT_LE(relative_error(ac, ac2, peak(ac)), 1e-5) << "count " << count;
          EXPECT_TRUE(ac2.guards_intact());
        }
      }

      Floats v(128), v2(128);
      p.c.sbr->qmf_synthesis_fold(v.data(), ring.data(), ring.data() + 64);
      p.simd.sbr->qmf_synthesis_fold(v2.data(), ring.data(), ring.data() + 64);
      EXPECT_EQ(relative_error(v, v2, 1.0), 0.0) << "one rounded sum each";
      EXPECT_TRUE(v2.guards_intact());

      /* One slot of the adjusted high band: every count. */
      for (uint32_t m : {1u, 4u, 7u, 13u, 48u}) {
        Floats re1(m), im1(m), g(m), q(m), sine(m), nr(m), ni(m);
        for (Floats *f : {&re1, &im1, &q, &nr, &ni}) rng.fill(f, wideRange);
        for (uint32_t i = 0; i < m; ++i) {
          g[i] = fabsf(rng.uniform());
          sine[i] = i % 3 ? 0.0f : fabsf(rng.uniform());
        }
        Floats re2 = re1, im2 = im1;
        p.c.sbr->sbr_adjust_slot(re1.data(), im1.data(), g.data(), q.data(), sine.data(), m,
                                 nr.data(), ni.data(), 0.0f, -1.0f);
        p.simd.sbr->sbr_adjust_slot(re2.data(), im2.data(), g.data(), q.data(), sine.data(), m,
                                    nr.data(), ni.data(), 0.0f, -1.0f);
        const double top = fmax(fmax(peak(re1), peak(im1)), 1.0);
        EXPECT_LE(relative_error(re1, re2, top), 1e-6) << "m " << m;
        EXPECT_LE(relative_error(im1, im2, top), 1e-6) << "m " << m;
        EXPECT_TRUE(re2.guards_intact() && im2.guards_intact());
      }

      /* The HF generator's patch: every count, a vector's worth or not. */
      for (uint32_t count : {1u, 3u, 4u, 13u, 20u}) {
        std::vector<QmfSlot> a(12), b;
        for (QmfSlot &slot : a)
          for (uint32_t k = 0; k < 64; ++k) {
            slot.re[k] = wideRange ? rng.wide() : rng.uniform();
            slot.im[k] = wideRange ? rng.wide() : rng.uniform();
          }
        b = a;
        Floats coef(4 * count);
        rng.fill(&coef, false);
        p.c.sbr->sbr_patch(a.data(), 2, 12, 30, 5, count, coef.data());
        p.simd.sbr->sbr_patch(b.data(), 2, 12, 30, 5, count, coef.data());
        double worst = 0, top = 0;
        for (uint32_t sl = 0; sl < 12; ++sl)
          for (uint32_t k = 0; k < 64; ++k) {
            top = fmax(top, fmax(fabs(a[sl].re[k]), fabs(a[sl].im[k])));
            worst = fmax(worst, fmax(fabs(double(a[sl].re[k]) - b[sl].re[k]),
                                     fabs(double(a[sl].im[k]) - b[sl].im[k])));
          }
        EXPECT_LE(worst, 1e-6 * top) << "count " << count;
      }
    }
  }
}

/* Words of n samples at stride, with guard words between and after. */
struct Words {
  std::vector<int32_t> store;
  uint32_t n, stride;
  Words(uint32_t count, uint32_t step)
      : store(count * step + 8, kGuardWord), n(count), stride(step) {}
  int32_t *data() {
    return store.data();
  }
  int32_t at(uint32_t i) const {
    return store[i * stride];
  }
  bool guards_intact() const {
    for (uint32_t i = 0; i < store.size(); ++i)
      if ((i % stride || i >= n * stride) && store[i] != kGuardWord) return false;
    return true;
  }
};

/* Samples where the words differ by more than the roundings on the way allow: the conversion's
   (1) and those of the sum and its product, within two ulps of the largest term, term[i], at the
   word's scale (which at 32 bits is far above 1). */
int words_apart(const Words &a, const Words &b, const std::vector<float> &term, uint32_t bits) {
  int apart = 0;
  for (uint32_t i = 0; i < a.n; ++i) {
    const double d = fabs(double(a.at(i)) - b.at(i));
    const float x = fabsf(term[i]);
    const double ulp = isfinite(x) ? (nextafterf(x, INFINITY) - x) * exp2(double(bits) - 16) : 0;
    apart += d > 1 + 2 * ulp;
  }
  return apart;
}

/* Samples that probe the rounding and clipping of every width: ties, the clipping edges and
   the floats next to them, infinities, NaN, signed zeros, tiny values. */
std::vector<float> edge_samples() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,     -0.0f,    0.5f,      -0.5f,     1.5f,      -1.5f,
                          2.5f,     -2.5f,    1e-40f,    -1e-40f,   inf,       -inf,
                          NAN,      -NAN,     1e30f,     -1e30f,    32767.0f,  32767.49f,
                          32767.5f, 32768.0f, -32768.0f, -32768.5f, -32769.0f, -32767.5f};
  for (uint32_t bits : {24u, 32u}) {
    const float scale = exp2f(float(bits) - 16), top = exp2f(float(bits) - 1);
    for (float x : {top - 1, top - 0.5f, top, -top, -top - 1, top / 2 + 0.5f})
      for (float y : {nextafterf(x, -inf), x, nextafterf(x, inf)}) v.push_back(y / scale);
  }
  while (v.size() % 4) v.push_back(0.25f);
  return v;
}

TEST(DspVectors, WordsMatchC) {
  const std::vector<float> edges = edge_samples();
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t bits : {16u, 24u, 32u}) {
      for (uint32_t stride : {1u, 2u, 6u}) {
        SCOPED_TRACE(p.name + " bits " + std::to_string(bits) + " stride " +
                     std::to_string(stride));
        Rng rng(bits * 10 + stride);
        const uint32_t n = 256 + uint32_t(edges.size());
        Floats a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) {
          a[i] = i < edges.size() ? edges[i] : rng.uniform(40000.0f);
          b[i] = rng.uniform(2.0f);
        }
        /* One conversion of a given float: identical, edges included. */
        Words w(n, stride), w2(n, stride);
        p.c.words(w.data(), stride, a.data(), nullptr, n, bits);
        p.simd.words(w2.data(), stride, a.data(), nullptr, n, bits);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(w.at(i), w2.at(i)) << "sample " << a[i];
        EXPECT_TRUE(w2.guards_intact());
        /* A sum first: within 1. */
        Words s(n, stride), s2(n, stride);
        p.c.words(s.data(), stride, a.data(), b.data(), n, bits);
        p.simd.words(s2.data(), stride, a.data(), b.data(), n, bits);
        std::vector<float> term(n);
        for (uint32_t i = 0; i < n; ++i) term[i] = fmaxf(fabsf(a[i]), fabsf(b[i]));
        EXPECT_EQ(words_apart(s, s2, term, bits), 0);
        EXPECT_TRUE(s2.guards_intact());
      }
    }
  }
}

TEST(DspVectors, PairWordsMatchC) {
  const std::vector<float> edges = edge_samples();
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t bits : {16u, 24u, 32u}) {
      for (uint32_t stride : {2u, 3u, 6u}) {
        SCOPED_TRACE(p.name + " bits " + std::to_string(bits) + " stride " +
                     std::to_string(stride));
        Rng rng(bits * 3 + stride);
        const uint32_t n = 128 + uint32_t(edges.size());
        Floats a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) {
          a[i] = i < edges.size() ? edges[i] : rng.uniform(40000.0f);
          b[i] = i < edges.size() ? edges[edges.size() - 1 - i] : rng.uniform(40000.0f);
        }
        /* Both channels' words at once, each as words gives it alone. */
        Words left(n, stride), right(n, stride), pair(n + 1, stride);
        p.c.words(left.data(), stride, a.data(), nullptr, n, bits);
        p.c.words(right.data(), stride, b.data(), nullptr, n, bits);
        p.simd.pair_words(pair.data(), stride, a.data(), b.data(), n, bits);
        for (uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(pair.store[i * stride], left.at(i)) << "left sample " << a[i];
          ASSERT_EQ(pair.store[i * stride + 1], right.at(i)) << "right sample " << b[i];
          for (uint32_t k = 2; k < stride; ++k) ASSERT_EQ(pair.store[i * stride + k], kGuardWord);
        }
        for (uint32_t i = n * stride; i < pair.store.size(); ++i)
          ASSERT_EQ(pair.store[i], kGuardWord);
      }
    }
  }
}

TEST(DspVectors, WindowWordsMatchC) {
  const std::vector<float> edges = edge_samples();
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t bits : {16u, 24u, 32u}) {
      for (uint32_t stride : {1u, 2u, 5u}) {
        SCOPED_TRACE(p.name + " bits " + std::to_string(bits) + " stride " +
                     std::to_string(stride));
        for (uint32_t n : {20u, 512u}) {
          Rng rng(bits + stride + n);
          Floats ov(2 * n), win(2 * n), u(n);
          for (uint32_t i = 0; i < 2 * n; ++i) {
            ov[i] = i < edges.size() ? edges[i] : rng.uniform(30000.0f);
            win[i] = fabsf(rng.uniform());
          }
          for (uint32_t i = 0; i < n; ++i) u[i] = rng.uniform(30000.0f);
          /* Where the window is 0 or 1, as in the long start and stop windows, the edges come
             through unchanged. */
          for (uint32_t i = 0; i < 16; ++i) win[i] = 0.0f, win[2 * n - 1 - i] = 1.0f;
          Words w(2 * n, stride), w2(2 * n, stride);
          p.c.window_words(w.data(), stride, ov.data(), win.data(), u.data(), n, bits);
          p.simd.window_words(w2.data(), stride, ov.data(), win.data(), u.data(), n, bits);
          std::vector<float> term(2 * n);
          for (uint32_t j = 0; j < n; ++j) {
            term[j] = fmaxf(fabsf(ov[j]), fabsf(win[j] * u[j]));
            term[2 * n - 1 - j] = fmaxf(fabsf(ov[2 * n - 1 - j]), fabsf(win[2 * n - 1 - j] * u[j]));
          }
          EXPECT_EQ(words_apart(w, w2, term, bits), 0) << "n " << n;
          for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(w.at(i), w2.at(i)) << "sample " << ov[i];
          EXPECT_TRUE(w2.guards_intact());
        }
      }
    }
  }
}

TEST(DspVectors, DequantiseAddAndMidSideMatchC) {
  FOR_EACH_VECTOR_VERSION(p) {
    /* A window of bands of both kinds over whatever was there: powers in place, and bands without
       values, whose lines and the window's tail must come out as 0. */
    const uint16_t start[] = {0, 4, 12, 16, 32, 40, 48, 64, 68, 100};
    const uint8_t kind[] = {BAND_POWERS, BAND_EMPTY,  BAND_POWERS, BAND_POWERS, BAND_POWERS,
                            BAND_EMPTY,  BAND_POWERS, BAND_EMPTY,  BAND_EMPTY};
    const uint32_t bands = 9, end = 128;
    for (float scale : {1.0f, exp2f(38.75f), exp2f(-25.0f), 0.0f}) {
      SCOPED_TRACE(p.name + " gain " + std::to_string(scale));
      Rng rng(uint32_t(scale * 3));
      Floats out(end, 7.0f);
      float gain[bands];
      for (uint32_t b = 0; b < bands; ++b) {
        gain[b] = scale * float(b + 1);
        for (uint32_t i = start[b]; i < start[b + 1]; ++i)
          if (kind[b] == BAND_POWERS) out[i] = rng.wide();
      }
      Floats given = out, out2 = out;
      p.c.dequantise(out.data(), start, bands, end, kind, gain);
      p.simd.dequantise(out2.data(), start, bands, end, kind, gain);
      EXPECT_EQ(memcmp(out.data(), out2.data(), end * 4), 0);
      EXPECT_TRUE(out2.guards_intact());
      for (uint32_t i = 0; i < end; ++i) {
        const uint32_t b = uint32_t(std::upper_bound(start, start + bands + 1, i) - start) - 1;
        const float want = b >= bands || kind[b] == BAND_EMPTY ? 0.0f : given[i] * gain[b];
        ASSERT_EQ(out2[i], want) << "line " << i;
      }
    }
    for (uint32_t n : {124u, 128u}) {
      SCOPED_TRACE(p.name + " n " + std::to_string(n));
      Rng rng(5);
      Floats l(n), r(n);
      rng.fill(&l, true);
      rng.fill(&r, true);
      Floats sum(n), sum2(n);
      p.c.add(sum.data(), l.data(), r.data(), n);
      p.simd.add(sum2.data(), l.data(), r.data(), n);
      EXPECT_EQ(relative_error(sum, sum2, 1), 0.0);
      EXPECT_TRUE(sum2.guards_intact());
      rng.fill(&l, true);
      rng.fill(&r, true);
      l[0] = INFINITY, r[0] = INFINITY, l[1] = NAN, r[2] = -0.0f;
      Floats l2 = l, r2 = r;
      p.c.mid_side(l.data(), r.data(), n);
      p.simd.mid_side(l2.data(), r2.data(), n);
      EXPECT_EQ(relative_error(l, l2, 1), 0.0);
      EXPECT_EQ(relative_error(r, r2, 1), 0.0);
      EXPECT_TRUE(l2.guards_intact() && r2.guards_intact());
    }
  }
}

/* The generator against its definition, step by step; the energies of one sum order, within the
   roundings that x87 and SSE2 round apart. */
TEST(DspVectors, NoiseAndScaleMatchTheGeneratorAndC) {
  for (const DspVersion &v : dsp_versions()) {
    for (uint32_t n : {4u, 16u, 20u, 96u}) {
      for (uint32_t seed : {0u, 0x2545f491u, 0xffffffffu}) {
        SCOPED_TRACE(v.name + " n " + std::to_string(n) + " seed " + std::to_string(seed));
        Floats out(n);
        uint32_t state = seed;
        const float energy = v.dsp.noise(out.data(), n, &state);
        uint32_t x = seed;
        double sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
          x = x * kNoiseMul + kNoiseAdd;
          ASSERT_EQ(out[i], float(int32_t(x))) << "value " << i;
          sum += double(out[i]) * out[i];
        }
        EXPECT_EQ(state, x);
        EXPECT_NEAR(energy, sum, sum * 1e-6);
        EXPECT_TRUE(out.guards_intact());

        Floats scaled(n), inPlace = out;
        v.dsp.scale(scaled.data(), out.data(), n, 0.375f);
        v.dsp.scale(inPlace.data(), inPlace.data(), n, 0.375f);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(scaled[i], out[i] * 0.375f);
        EXPECT_EQ(memcmp(scaled.data(), inPlace.data(), n * 4), 0);
        EXPECT_TRUE(scaled.guards_intact() && inPlace.guards_intact());
      }
    }
  }
}

/* ARMv7's NEON flushes denormal inputs and results to zero, where the C versions keep them: on
   inputs from 2^-149 to 2^-100, half of them denormal, each flush moves a value by less than
   2^-126 and at most two reach an output through weights of at most 1 (the terms of a sum, or a
   product and its result), beside the roundings of larger sums that the tolerances above allow.
   So the versions agree within 4 * 2^-126 plus 1e-6 of the output's peak. */
TEST(DspVectors, DenormalsDifferByTheirFlushAtMost) {
  struct Loop {
    const char *name;
    void (*run)(const Dsp &d, const float *a, const float *b, float *out);
  };
  const Loop loops[] = {
      {"fft",
       [](const Dsp &d, const float *a, const float *, float *out) {
         memcpy(out, a, 1024 * 4);
         d.fft(out, out + 512, 512, kFft512Twiddle);
       }},
      {"pre_rotate",
       [](const Dsp &d, const float *a, const float *, float *out) {
         d.pre_rotate(out, out + 512, a, 1024, kImdctLongPreCos, kImdctLongPreSin, kBitReverse512);
       }},
      {"post_rotate",
       [](const Dsp &d, const float *a, const float *, float *out) {
         d.post_rotate(out, a, a + 512, 1024, kImdctLongPostCos, kImdctLongPostSin);
       }},
      {"window_add", [](const Dsp &d, const float *a, const float *b,
                        float *out) { d.window_add(out, a, kWindowSineLong, b, 512); }},
      {"window_save", [](const Dsp &d, const float *, const float *b,
                         float *out) { d.window_save(out, kWindowSineLong, b, 512); }},
      {"add",
       [](const Dsp &d, const float *a, const float *b, float *out) { d.add(out, a, b, 1024); }},
      {"mid_side",
       [](const Dsp &d, const float *a, const float *b, float *out) {
         memcpy(out, a, 1024 * 4);
         memcpy(out + 1024, b, 1024 * 4);
         d.mid_side(out, out + 1024, 1024);
       }},
  };
  FOR_EACH_VECTOR_VERSION(p) {
    Rng rng(3);
    std::vector<float> a(1024), b(1024);
    for (std::vector<float> *x : {&a, &b})
      for (float &v : *x)
        v = copysignf(exp2f(std::uniform_real_distribution<float>(-149, -100)(rng.gen)),
                      rng.uniform());
    for (const Loop &loop : loops) {
      SCOPED_TRACE(p.name + " " + loop.name);
      std::vector<float> out(2048), out2(2048);
      loop.run(p.c, a.data(), b.data(), out.data());
      loop.run(p.simd, a.data(), b.data(), out2.data());
      double peak = 0;
      for (float v : out) peak = fmax(peak, fabs(v));
      const double tolerance = 4 * exp2(-126) + 1e-6 * peak;
      for (uint32_t i = 0; i < 2048; ++i)
        ASSERT_LE(fabs(double(out[i]) - out2[i]), tolerance) << "output " << i;
    }
  }
}

/* The parametric stereo loops at band counts that are and are not multiples of 4. */
/* Largest difference of a and b relative to a's value (0 where both are 0). */
double value_error(Floats &a, Floats &b) {
  double worst = 0;
  for (uint32_t i = 0; i < a.n; ++i) {
    if (a[i] == b[i]) continue;
    worst = fmax(worst, fabs(double(a[i]) - b[i]) / fmax(fabs(a[i]), 1e-30));
  }
  return worst;
}

/* The SBR adjustment's gains of one envelope, energies of every magnitude: each value rounded a
   few times at most, so within an ulp or two of its own size. */
TEST(DspVectors, SbrGainsMatchC) {
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t m : {1u, 3u, 4u, 7u, 13u, 48u}) {
      SCOPED_TRACE(p.name + " m " + std::to_string(m));
      Rng rng(m + 77);
      Floats x(m), boost(m);
      for (uint32_t i = 0; i < m; ++i) {
        x[i] = i % 5 == 2 ? 0.0f : fabsf(rng.wide());
        boost[i] = 2.5f * fabsf(rng.uniform());
      }
      /* The gains from energies of 2^-30 to 2^30 (noise floors to 2^6), with and without a
         sinusoid in the band or the subband, and with and without the noise. */
      Floats eOrig(m), eCurr(m), qOrig(m), sineBand(m), sineAt(m);
      for (uint32_t i = 0; i < m; ++i) {
        eOrig[i] = fabsf(rng.wide());
        eCurr[i] = fabsf(rng.wide());
        qOrig[i] = 64.0f * fabsf(rng.uniform());
        sineBand[i] = i % 3 ? 0.0f : 1.0f;
        sineAt[i] = i % 6 ? 0.0f : 1.0f;
      }
      for (bool noiseOn : {false, true}) {
        Floats gain(m), noise(m), sine(m), gain2(m), noise2(m), sine2(m);
        p.c.sbr->sbr_gains(gain.data(), noise.data(), sine.data(), eOrig.data(), eCurr.data(),
                           qOrig.data(), sineBand.data(), sineAt.data(), noiseOn, m);
        p.simd.sbr->sbr_gains(gain2.data(), noise2.data(), sine2.data(), eOrig.data(), eCurr.data(),
                              qOrig.data(), sineBand.data(), sineAt.data(), noiseOn, m);
        EXPECT_LE(value_error(gain, gain2), 1e-6) << noiseOn;
        EXPECT_LE(value_error(noise, noise2), 1e-6) << noiseOn;
        EXPECT_LE(value_error(sine, sine2), 1e-6) << noiseOn;
        EXPECT_TRUE(gain2.guards_intact() && noise2.guards_intact() && sine2.guards_intact());
      }

      Floats x2 = x;
      p.c.sbr->sbr_amplitudes(x.data(), boost.data(), m);
      p.simd.sbr->sbr_amplitudes(x2.data(), boost.data(), m);
      EXPECT_LE(value_error(x, x2), 3e-7);
      EXPECT_TRUE(x2.guards_intact());
    }
  }
}

TEST(DspVectors, ParametricStereoMatchesC) {
  FOR_EACH_VECTOR_VERSION(p) {
    for (uint32_t n : {1u, 2u, 4u, 6u, 7u, 12u, 30u, 50u, 71u}) {
      SCOPED_TRACE(p.name + " n " + std::to_string(n));
      Rng rng(n);
      /* Hybrid filters: n outputs of random taps. */
      Floats xr(13), xi(13), cosTaps(6 * n), sinTaps(6 * n), mid(n);
      for (Floats *f : {&xr, &xi}) rng.fill(f, false);
      for (Floats *f : {&cosTaps, &sinTaps, &mid}) rng.fill(f, false);
      Floats outRe(n), outIm(n);
      Floats outRe2 = outRe, outIm2 = outIm;
      p.c.ps->hybrid(outRe.data(), outIm.data(), xr.data(), xi.data(), cosTaps.data(),
                     sinTaps.data(), mid.data(), n);
      p.simd.ps->hybrid(outRe2.data(), outIm2.data(), xr.data(), xi.data(), cosTaps.data(),
                        sinTaps.data(), mid.data(), n);
      EXPECT_LE(relative_error(outRe, outRe2, 1.0), 1e-6);
      EXPECT_LE(relative_error(outIm, outIm2, 1.0), 1e-6);
      EXPECT_TRUE(outRe2.guards_intact() && outIm2.guards_intact());

      /* All-pass chains over random states. */
      std::vector<Floats> lines, coefficients;
      for (int i = 0; i < 8; ++i) lines.emplace_back(n), rng.fill(&lines.back(), false);
      for (int i = 0; i < 11; ++i)
        coefficients.emplace_back(n), rng.fill(&coefficients.back(), false);
      std::vector<Floats> lines2 = lines;
      Floats sr(n), si(n), dr(n), di(n);
      rng.fill(&sr, false);
      rng.fill(&si, false);
      Floats dr2 = dr, di2 = di;
      auto chain_of = [&](std::vector<Floats> &l) {
        PsChain chain;
        for (int part = 0; part < 2; ++part) {
          chain.pre[part] = l[part].data();
          chain.phi[part] = coefficients[part].data();
          for (int m = 0; m < 3; ++m) {
            chain.link[m][part] = l[2 + 2 * m + part].data();
            chain.q[m][part] = coefficients[2 + 2 * m + part].data();
          }
        }
        for (int m = 0; m < 3; ++m) chain.gain[m] = coefficients[8 + m].data();
        return chain;
      };
      const PsChain chain = chain_of(lines), chain2 = chain_of(lines2);
      p.c.ps->allpass(dr.data(), di.data(), sr.data(), si.data(), &chain, n);
      p.simd.ps->allpass(dr2.data(), di2.data(), sr.data(), si.data(), &chain2, n);
      EXPECT_LE(relative_error(dr, dr2, 1.0), 1e-5);
      EXPECT_LE(relative_error(di, di2, 1.0), 1e-5);
      for (int i = 0; i < 8; ++i) {
        EXPECT_LE(relative_error(lines[i], lines2[i], 1.0), 1e-5) << "line " << i;
        EXPECT_TRUE(lines2[i].guards_intact());
      }
      EXPECT_TRUE(dr2.guards_intact() && di2.guards_intact());

      /* The transient detector from random levels, powers from 0 to 2. */
      Floats gain(n), power(n), peakLevel(n), smooth(n), excess(n);
      for (Floats *f : {&power, &peakLevel, &smooth, &excess}) {
        for (uint32_t i = 0; i < n; ++i) (*f)[i] = 1.0f + rng.uniform();
      }
      power[0] = 0.0f;
      Floats gain2 = gain, peak2 = peakLevel, smooth2 = smooth, excess2 = excess;
      p.c.ps->transient(gain.data(), power.data(), peakLevel.data(), smooth.data(), excess.data(),
                        n);
      p.simd.ps->transient(gain2.data(), power.data(), peak2.data(), smooth2.data(), excess2.data(),
                           n);
      EXPECT_LE(relative_error(gain, gain2, 1.0), 1e-6);
      EXPECT_LE(relative_error(peakLevel, peak2, 1.0), 0.0);
      EXPECT_LE(relative_error(smooth, smooth2, 1.0), 1e-6);
      EXPECT_LE(relative_error(excess, excess2, 1.0), 1e-6);
      EXPECT_TRUE(gain2.guards_intact() && peak2.guards_intact() && excess2.guards_intact());

      /* Mixing, real and with phases; h and step hold eight rows of stride values. */
      for (bool phases : {false, true}) {
        const uint32_t stride = n + 3;
        Floats h(8 * stride), step(8 * stride), dGain(n), l[2] = {Floats(n), Floats(n)},
                                                          r[2] = {Floats(n), Floats(n)};
        for (Floats *f : {&h, &step, &dGain, &l[0], &l[1], &r[0], &r[1]}) rng.fill(f, false);
        Floats h2 = h, l2[2] = {l[0], l[1]}, r2[2] = {r[0], r[1]};
        p.c.ps->mix(l[0].data(), l[1].data(), r[0].data(), r[1].data(), dGain.data(), h.data(),
                    step.data(), stride, n, phases);
        p.simd.ps->mix(l2[0].data(), l2[1].data(), r2[0].data(), r2[1].data(), dGain.data(),
                       h2.data(), step.data(), stride, n, phases);
        for (int part = 0; part < 2; ++part) {
          EXPECT_LE(relative_error(l[part], l2[part], 1.0), 1e-6) << phases;
          EXPECT_LE(relative_error(r[part], r2[part], 1.0), 1e-6) << phases;
          EXPECT_TRUE(l2[part].guards_intact() && r2[part].guards_intact());
        }
        EXPECT_LE(relative_error(h, h2, 1.0), 0.0) << phases; /* each a single sum */
        EXPECT_TRUE(h2.guards_intact());
      }
    }
  }
}

/* Temporal noise shaping's filter at every order, both ways, over counts below the order, off
   multiples of 4 and long ones: C against the filter run in double, each vector version against
   C. The taps come from reflection coefficients of 0.3 to 0.95 in size, either sign, by the
   step-up recursion: a stable filter whose every tap, the last one too, matters. Within 1e-4 of
   the outputs' peak: the roundings of up to 12 terms a line, carried on by the filter's gain,
   stay below 3e-5 of it (SSE2 against the x87's extended sums), where a tap left out or put at
   the wrong line moves some output by 7e-3 of it or more. */
TEST(DspVectors, TnsFilterMatchesC) {
  const std::vector<DspVersion> versions = dsp_versions();
  for (uint32_t order = 1; order <= 12; ++order) {
    Rng rng(order);
    double lpc[13] = {1.0};
    for (uint32_t m = 1; m <= order; ++m) {
      const double k = copysign(0.3 + 0.65 * fabs(rng.uniform()), rng.uniform());
      double previous[13];
      memcpy(previous, lpc, sizeof(lpc));
      for (uint32_t i = 1; i < m; ++i) lpc[i] = previous[i] + k * previous[m - i];
      lpc[m] = k;
    }
    float taps[13];
    for (uint32_t i = 0; i <= order; ++i) taps[i] = float(lpc[i]);
    for (uint32_t count : {1u, 2u, 3u, 5u, 8u, 11u, 13u, 16u, 17u, 31u, 64u, 131u}) {
      for (bool downwards : {false, true}) {
        SCOPED_TRACE("order " + std::to_string(order) + " count " + std::to_string(count) +
                     (downwards ? " downwards" : " upwards"));
        Floats x(count);
        rng.fill(&x, false);
        Floats want = x;
        const auto at = [&](uint32_t n) -> float & { return want[downwards ? count - 1 - n : n]; };
        for (uint32_t n = 0; n < count; ++n) {
          double y = at(n);
          for (uint32_t i = 1; i <= order && i <= n; ++i) y -= double(taps[i]) * at(n - i);
          at(n) = float(y);
        }
        Floats c = x;
        versions[0].dsp.tns_filter(c.data(), count, taps, order, downwards);
        const double scale = peak(want);
        EXPECT_LE(relative_error(c, want, scale), 1e-4);
        EXPECT_TRUE(c.guards_intact());
        for (size_t v = 1; v < versions.size(); ++v) {
          Floats out = x;
          versions[v].dsp.tns_filter(out.data(), count, taps, order, downwards);
          EXPECT_LE(relative_error(out, c, scale), 1e-4) << versions[v].name;
          EXPECT_TRUE(out.guards_intact()) << versions[v].name;
        }
      }
    }
  }
}

/* The version dsp_init chooses, where the test run names the best one the processor offers
   (AACD_EXPECT_DSP): the last that dsp_versions lists, so that none is passed over unseen. */
/* The band powers over the layouts' own maps of bands to parameter bands, whole and cut short,
   from signals of every magnitude, against sums in double (the versions share their body):
   sums of positive terms, within a few ulps of each power. */
TEST(DspVectors, ParametricStereoBandPowerMatchesC) {
  FOR_EACH_VECTOR_VERSION(p) {
    const struct {
      const uint8_t *parBand;
      uint32_t n, bands;
    } cases[] = {{kPsParBand20, 71, 20},
                 {kPsParBand20, 40, 20},
                 {kPsParBand34, 91, 34},
                 {kPsParBand34, 37, 34}};
    for (const auto &c : cases) {
      SCOPED_TRACE(p.name + " n " + std::to_string(c.n) + " of " + std::to_string(c.bands));
      Rng rng(c.n);
      Floats re(c.n), im(c.n);
      rng.fill(&re, true);
      rng.fill(&im, true);
      Floats power(c.bands), power2(c.bands);
      p.c.ps->band_power(power.data(), re.data(), im.data(), c.parBand, c.n, c.bands);
      p.simd.ps->band_power(power2.data(), re.data(), im.data(), c.parBand, c.n, c.bands);
      Floats expected(c.bands);
      std::vector<double> sums(c.bands, 0.0);
      for (uint32_t k = 0; k < c.n; ++k)
        sums[c.parBand[k]] += double(re[k]) * re[k] + double(im[k]) * im[k];
      for (uint32_t b = 0; b < c.bands; ++b) expected[b] = float(sums[b]);
      EXPECT_LE(value_error(expected, power), 1e-6) << "C";
      EXPECT_LE(value_error(expected, power2), 1e-6);
      EXPECT_TRUE(power.guards_intact() && power2.guards_intact());
    }
  }
}

/* A part of the stage's output slot: copies and zeros, so identical, and nothing written below
   `from`; from and bands on and off multiples of 4. */
TEST(DspVectors, ParametricStereoBandsOutMatchesC) {
  FOR_EACH_VECTOR_VERSION(p) {
    const uint32_t cases[][2] = {{3, 3}, {3, 4}, {5, 5}, {3, 35}, {5, 48}, {3, 61}, {5, 64}};
    for (const auto &c : cases) {
      SCOPED_TRACE(p.name + " from " + std::to_string(c[0]) + " bands " + std::to_string(c[1]));
      Rng rng(c[1]);
      Floats x(96);
      rng.fill(&x, true);
      Floats out(64), out2(64);
      p.c.ps->bands_out(out.data(), x.data(), c[0], c[1]);
      p.simd.ps->bands_out(out2.data(), x.data(), c[0], c[1]);
      for (uint32_t j = 0; j < 64; ++j) {
        const float expected = j < c[0] ? kGuard : j < c[1] ? x[j] : 0.0f;
        ASSERT_EQ(out[j], expected) << "C, band " << j;
        ASSERT_EQ(out2[j], expected) << "band " << j;
      }
      EXPECT_TRUE(out.guards_intact() && out2.guards_intact());
    }
  }
}

TEST(DspChoice, InitChoosesTheBestVersionOfTheProcessor) {
  const char *expected = getenv("AACD_EXPECT_DSP");
  if (!expected) GTEST_SKIP() << "the test run names no version (AACD_EXPECT_DSP)";
  const std::vector<DspVersion> versions = dsp_versions();
  EXPECT_EQ(versions.back().name, expected);
  Dsp chosen;
  dsp_init(&chosen);
  EXPECT_EQ(memcmp(&chosen, &versions.back().dsp, sizeof(Dsp)), 0);
}

} // namespace
