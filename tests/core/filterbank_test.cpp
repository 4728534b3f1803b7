/*
 * Checks the filter bank against slow double-precision references built from the transform and
 * window formulas. One test compares imdct() with the plain sum, one compares the window tables
 * with freshly computed slopes, one checks a single filterbank() call for each sequence and shape
 * pair, and the last runs a signal through a reference encoder and back. The references are
 * computed once and compared with each version from dsp_versions(), so a fault in one signal loop
 * shows under its own name. The inputs come from fixed seeds, so a failure repeats.
 */
#include "aac/filterbank.h"

#include "dsp_versions.h"
#include "filterbank_testing.h"
#include "tables/window_tables.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

/* cos(2*pi/n * (i + n0) * (k + 1/2)) with n0 = (n/2 + 1)/2: the phase is
   2*pi * (2i + n/2 + 1) * (2k + 1) / (4n), so one table of 4n cosines holds it exactly. */
struct MdctBasis {
  uint32_t n;
  // One full period of the cosine in 4n steps, so a phase can be reduced modulo 4n as an integer.
  std::vector<double> cosine;
  explicit MdctBasis(uint32_t size) : n(size), cosine(4 * size) {
    for (uint32_t q = 0; q < 4 * n; ++q) cosine[q] = cos(2 * kPi * q / (4.0 * n));
  }
  double at(uint32_t i, uint32_t k) const {
    // For n = 256, i = 0, k = 0 the index is 129 of 1024, an angle of 2*pi * 129/1024. The largest
    // product, at n = 2048, is 5119 * 2047, about 10.5 million, so 32 bits hold it before the
    // reduction.
    return cosine[(2 * i + n / 2 + 1) * (2 * k + 1) % (4 * n)];
  }
};

// Sums in double over all n/2 coefficients for each output sample. That is quadratic in n, so the
// tests call it once per input and not once per version.
std::vector<double> direct_imdct(const MdctBasis &basis, const std::vector<float> &spectrum) {
  std::vector<double> out(basis.n);
  for (uint32_t i = 0; i < basis.n; ++i) {
    double sum = 0;
    for (uint32_t k = 0; k < basis.n / 2; ++k) sum += spectrum[k] * basis.at(i, k);
    out[i] = 2.0 / basis.n * sum;
  }
  return out;
}

/* The encoder's transform, scaled so that it and imdct() reconstruct after overlap-add. */
void direct_mdct(const MdctBasis &basis, const double *windowed, float *spectrum) {
  // With the factor 2 here and 2/n in the inverse, a round trip returns the windowed block plus
  // its mirrored alias, both at gain one. Overlapping halves then cancel the alias when their
  // squared windows add up to one.
  for (uint32_t k = 0; k < basis.n / 2; ++k) {
    double sum = 0;
    for (uint32_t i = 0; i < basis.n; ++i) sum += windowed[i] * basis.at(i, k);
    spectrum[k] = static_cast<float>(2 * sum);
  }
}

// Power series of the modified Bessel function: term k is ((x/2)^k / k!)^2, each made from the one
// before. The loop ends once a term is below what a double total can register; for x = 0 that is
// after one pass, with the result 1.
double bessel_i0(double x) {
  double total = 1, term = 1;
  for (int k = 1; term > total * 1e-20; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    total += term;
  }
  return total;
}

/* Rising half (n/2 values) of the n-point window. */
std::vector<double> rising_half(uint32_t shape, uint32_t n) {
  std::vector<double> rise(n / 2);
  if (shape == WINDOW_SINE) {
    for (uint32_t i = 0; i < n / 2; ++i) rise[i] = sin(kPi * (i + 0.5) / n);
    return rise;
  }
  double alpha = n == 2048 ? 4 : 6, quarter = n / 4.0;
  std::vector<double> cumulative(n / 2 + 1);
  double sum = 0;
  // The kernel has n/2 + 1 points, and r runs exactly from -1 to 1, so the square root never gets
  // a negative argument. For n = 256, quarter is 64 and r is -1, 0 and 1 at p = 0, 64 and 128.
  for (uint32_t p = 0; p <= n / 2; ++p) {
    double r = (p - quarter) / quarter;
    sum += bessel_i0(kPi * alpha * sqrt(1 - r * r));
    cumulative[p] = sum;
  }
  // The kernel is symmetric, so cumulative[i] and cumulative[n/2 - 1 - i] together cover all its
  // points and add up to sum. That makes the squares of mirrored slope values add up to one.
  for (uint32_t i = 0; i < n / 2; ++i) rise[i] = sqrt(cumulative[i] / sum);
  return rise;
}

std::string figure(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Any n other than 2048 gets a 128-entry short table, so callers must pass only 2048 or 256.
const float *table_of(uint32_t shape, uint32_t n) {
  if (n == 2048) return shape == WINDOW_KBD ? kWindowKbdLong : kWindowSineLong;
  return shape == WINDOW_KBD ? kWindowKbdShort : kWindowSineShort;
}

struct ImdctCase {
  uint32_t n;
  uint32_t seed;
  bool wideRange; /* magnitudes spread over 2^-20 .. 2^20 instead of uniform in [-1, 1] */
};

TEST(CoreFilterbank, ImdctMatchesTheDirectSum) {
  const ImdctCase cases[] = {{2048, 1, false}, {2048, 2, true}, {256, 3, false}, {256, 4, true}};
  const MdctBasis longBasis(2048), shortBasis(256);
  for (const ImdctCase &c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<float> uniform(-1, 1), exponent(-20, 20);
    std::vector<float> spectrum(c.n / 2), out(c.n);
    // The wide-range cases mix tiny and huge coefficients, which is why the error below is judged
    // relative to the output's peak.
    for (float &x : spectrum) x = c.wideRange ? uniform(rng) * exp2f(exponent(rng)) : uniform(rng);
    std::vector<double> expected = direct_imdct(c.n == 2048 ? longBasis : shortBasis, spectrum);
    for (const DspVersion &v : dsp_versions()) {
      SCOPED_TRACE(v.name);
      // imdct() overwrites its input, so each version needs its own copy.
      std::vector<float> coefficients = spectrum;
      imdct(&v.dsp, coefficients.data(), out.data(), c.n);
      double scale = 0, error = 0;
      for (uint32_t i = 0; i < c.n; ++i) {
        scale = fmax(scale, fabs(expected[i]));
        error = fmax(error, fabs(out[i] - expected[i]));
      }
      // Guards the division below against an all-zero reference.
      ASSERT_GT(scale, 0);
      /* Float rounding through log2(n) passes stays near 1e-7 of the output's peak. */
      EXPECT_LT(error / scale, 1e-6);
      RecordProperty("error_" + v.name + "_" + std::to_string(c.n) + "_" + std::to_string(c.seed),
                     figure(error / scale));
    }
  }
}

TEST(CoreFilterbank, WindowHalvesMatchTheirDefinitionsAndOverlapToPowerOne) {
  for (uint32_t n : {2048u, 256u}) {
    for (uint32_t shape : {WINDOW_SINE, WINDOW_KBD}) {
      SCOPED_TRACE("n " + std::to_string(n) + " shape " + std::to_string(shape));
      const float *table = table_of(shape, n);
      std::vector<double> fresh = rising_half(shape, n);
      for (uint32_t i = 0; i < n / 2; ++i) {
        float ulp = nextafterf(table[i], 2.0f) - table[i];
        // A correctly rounded float lies within half a unit in the last place; the extra 0.0001
        // leaves room for rounding in the double reference.
        ASSERT_LE(fabs(table[i] - fresh[i]), 0.5001 * ulp) << "at " << i;
        /* w[i]^2 + w[i + n/2]^2 = 1, the falling half being the rising one backwards. */
        double power =
            double(table[i]) * table[i] + double(table[n / 2 - 1 - i]) * table[n / 2 - 1 - i];
        ASSERT_NEAR(power, 1.0, 2.5e-7) << "at " << i;
      }
    }
  }
}

/* The 2048-point window of a long frame, the left half in the previous frame's shape. */
std::vector<double> long_window(uint32_t sequence, uint32_t shape, uint32_t prevShape) {
  std::vector<double> w(2048);
  std::vector<double> longPrev = rising_half(prevShape, 2048), longCur = rising_half(shape, 2048);
  std::vector<double> shortPrev = rising_half(prevShape, 256), shortCur = rising_half(shape, 256);
  for (uint32_t i = 0; i < 1024; ++i) {
    // A stop window rises over the 128 samples in the middle of its left half: 0 up to i = 447,
    // shortPrev[0] at 448, shortPrev[127] at 575, then 1. A start window mirrors this on the
    // right. An eight-short frame has no single window, so callers must handle it before coming
    // here.
    if (sequence == LONG_STOP_SEQUENCE)
      w[i] = i < 448 ? 0 : i < 576 ? shortPrev[i - 448] : 1;
    else
      w[i] = longPrev[i];
    if (sequence == LONG_START_SEQUENCE)
      w[1024 + i] = i < 448 ? 1 : i < 576 ? shortCur[575 - i] : 0;
    else
      w[1024 + i] = longCur[1023 - i];
  }
  return w;
}

/* Whatever the previous frame left (including what no legal transition leaves), the output is
   the first half of the windowed inverse transform plus the overlap, the new overlap its second
   half. */
TEST(CoreFilterbank, EveryWindowSequenceAndShapePairFollowsItsDefinition) {
  const MdctBasis longBasis(2048), shortBasis(256);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> uniform(-1, 1);
  for (uint32_t sequence = 0; sequence < 4; ++sequence) {
    for (uint32_t shapes = 0; shapes < 4; ++shapes) {
      // Bit 0 is the current shape and bit 1 the previous one, so the four values cover each
      // pairing of shapes 0 and 1.
      uint32_t shape = shapes & 1, prevShape = shapes >> 1;
      SCOPED_TRACE("sequence " + std::to_string(sequence) + " shape " + std::to_string(shape) +
                   " previous " + std::to_string(prevShape));
      std::vector<float> spectrum(1024), overlap(1024), time(2048);
      for (float &x : spectrum) x = uniform(rng);
      for (float &x : overlap) x = uniform(rng);
      std::vector<double> frame(2048, 0.0);
      if (sequence == EIGHT_SHORT_SEQUENCE) {
        std::vector<double> left = rising_half(prevShape, 256), cur = rising_half(shape, 256);
        // Block w covers samples 448 + 128w to 703 + 128w, so the eight fill 448 to 1599 and the
        // rest of the frame stays zero.
        for (uint32_t w = 0; w < 8; ++w) {
          std::vector<float> coefficients(spectrum.begin() + 128 * w,
                                          spectrum.begin() + 128 * w + 128);
          std::vector<double> block = direct_imdct(shortBasis, coefficients);
          for (uint32_t i = 0; i < 128; ++i) {
            // Adding is essential: the falling half of block w lands on the rising half of block w
            // + 1. Only block 0 meets the previous frame, so only its rising half takes the
            // previous shape.
            frame[448 + 128 * w + i] += block[i] * (w ? cur[i] : left[i]);
            frame[576 + 128 * w + i] += block[128 + i] * cur[127 - i];
          }
        }
      } else {
        std::vector<double> block = direct_imdct(longBasis, spectrum);
        std::vector<double> window = long_window(sequence, shape, prevShape);
        for (uint32_t i = 0; i < 2048; ++i) frame[i] = block[i] * window[i];
      }
      for (const DspVersion &v : dsp_versions()) {
        SCOPED_TRACE(v.name);
        // Fresh copies give each version the same start, and the original overlap is still needed
        // for the comparison.
        std::vector<float> coefficients = spectrum, saved = overlap;
        filterbank(&v.dsp, coefficients.data(), saved.data(), time.data(), sequence, shape,
                   prevShape, nullptr);
        double error = 0;
        for (uint32_t i = 0; i < 1024; ++i) {
          error = fmax(error, fabs(time[i] - (frame[i] + overlap[i])));
          error = fmax(error, fabs(saved[i] - frame[1024 + i]));
        }
        EXPECT_LT(error, 1e-6);
      }
    }
  }
}

struct ShapePattern {
  const char *name;
  uint32_t first;  /* shape of the first frame */
  bool alternates; /* or stays */
};

TEST(CoreFilterbank, ReconstructsTheSignalThroughEveryWindowTransition) {
  /* Every transition a stream can make: long-long, long-start, start-short, short-short,
     short-stop, stop-long, stop-start and start-stop. */
  const uint32_t L = ONLY_LONG_SEQUENCE, A = LONG_START_SEQUENCE, E = EIGHT_SHORT_SEQUENCE,
                 P = LONG_STOP_SEQUENCE;
  const uint32_t sequence[] = {L, L, A, E, E, P, L, A, P, A, E, P, L, L};
  const uint32_t frames = sizeof(sequence) / sizeof(sequence[0]);
  const ShapePattern patterns[] = {
      {"sine first, alternating", WINDOW_SINE, true},
      {"kbd first, alternating", WINDOW_KBD, true},
      {"kbd throughout", WINDOW_KBD, false},
  };
  const MdctBasis longBasis(2048), shortBasis(256);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  /* Zero before the first frame's output: the decoder starts from an empty overlap. */
  std::vector<double> signal((frames + 1) * 1024, 0.0);
  // Frame f reads samples 1024f to 1024f + 2047, so the signal is one half-frame longer than the
  // number of frames.
  for (size_t i = 1024; i < signal.size(); ++i) signal[i] = uniform(rng);

  for (const ShapePattern &pattern : patterns) {
    for (const DspVersion &v : dsp_versions()) {
      SCOPED_TRACE(std::string(pattern.name) + ", " + v.name);
      // The overlap carries state from frame to frame, so it starts at zero for each pattern and
      // version, and the frames must run in order.
      std::vector<float> spectrum(1024), overlap(1024, 0.0f), time(2048);
      std::vector<double> windowed(2048);
      double error = 0;
      for (uint32_t f = 0; f < frames; ++f) {
        uint32_t shape = pattern.alternates ? pattern.first ^ (f & 1) : pattern.first;
        // Frame 0 has no predecessor and names its own shape as the previous one; its left half is
        // silent, so the choice does not affect the result. When alternating, later frames name
        // the opposite shape.
        uint32_t prevShape = pattern.alternates && f ? shape ^ 1 : shape;
        const double *frame = signal.data() + 1024 * f;
        if (sequence[f] == EIGHT_SHORT_SEQUENCE) {
          std::vector<double> left = rising_half(prevShape, 256), cur = rising_half(shape, 256);
          for (uint32_t w = 0; w < 8; ++w) {
            const double *block = frame + 448 + 128 * w;
            for (uint32_t i = 0; i < 128; ++i) {
              // The same slopes as in decoding, so the window acts twice, as its square. A short
              // block fills only the first 256 entries of windowed.
              windowed[i] = block[i] * (w ? cur[i] : left[i]);
              windowed[128 + i] = block[128 + i] * cur[127 - i];
            }
            direct_mdct(shortBasis, windowed.data(), spectrum.data() + 128 * w);
          }
        } else {
          std::vector<double> window = long_window(sequence[f], shape, prevShape);
          for (uint32_t i = 0; i < 2048; ++i) windowed[i] = frame[i] * window[i];
          direct_mdct(longBasis, windowed.data(), spectrum.data());
        }
        filterbank(&v.dsp, spectrum.data(), overlap.data(), time.data(), sequence[f], shape,
                   prevShape, nullptr);
        // A frame's output is the first half of its input span; the second half still holds alias
        // until the next frame is added.
        for (uint32_t i = 0; i < 1024; ++i) error = fmax(error, fabs(time[i] - frame[i]));
        // The error is the maximum so far, checked after each frame, so the message names the
        // first frame to exceed the limit.
        ASSERT_LT(error, 2e-6) << "frame " << f;
      }
      RecordProperty(std::string("error_") + v.name + (pattern.alternates ? "_alt" : "_kbd") +
                         std::to_string(pattern.first),
                     figure(error));
    }
  }
}

} // namespace
