// The stereo pair's signal path: the hybrid filters against a direct convolution with the
// modulated prototypes, the all-pass chains against their transfer function evaluated
// directly, the whole path with neutral parameters (both channels the input: the hybrid
// filters, with their look-ahead, add no delay), the mixing's IID and ICC, the phases, and the
// transient detector's attenuation of the decorrelated signal.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <complex>
#include <random>
#include <vector>

#include "dsp_versions.h"
#include "ps/ps.h"
#include "tables/ps_tables.h"

namespace {

using cd = std::complex<double>;

/* The prototypes g[0..6] of 14496-3, 8.6.4.3 (the rest mirror them). */
const double kProto8[7] = {0.00746082949812,
                           0.02270420949825,
                           0.04546865930473,
                           0.07266113929591,
                           0.09885108575264,
                           0.11793710567217,
                           0.125};
const double kProto2[7] = {0.0, 0.01899487526049, 0.0, -0.07293139167538,
                           0.0, 0.30596630545168, 0.5};
const double kProto4[7] = {-0.05908211155639, -0.04871498374946, 0.0, 0.07778723915851,
                           0.16486303567403,  0.23279856662996,  0.25};

double proto(const double *g, int n) {
  return g[n <= 6 ? n : 12 - n];
}

struct FilterCase {
  const char *what;
  const double *g;
  int taps; /* Q; 2 is the real pair */
  std::vector<std::vector<int>> groups;
  const float *cosTaps, *sinTaps, *mid;
};

TEST(PsHybrid, MatchesDirectConvolution) {
  const FilterCase cases[] = {
      {"8 bands of QMF band 0, 20-band layout",
       kProto8,
       8,
       {{6}, {7}, {0}, {1}, {2, 5}, {3, 4}},
       kPsHybrid20_0Cos[0],
       kPsHybrid20_0Sin[0],
       kPsHybrid20_0Mid},
      {"2 bands of QMF band 1 (upper half first)",
       kProto2,
       2,
       {{1}, {0}},
       kPsHybrid20_1Cos[0],
       kPsHybrid20_1Sin[0],
       kPsHybrid20_1Mid},
      {"2 bands of QMF band 2",
       kProto2,
       2,
       {{0}, {1}},
       kPsHybrid20_2Cos[0],
       kPsHybrid20_2Sin[0],
       kPsHybrid20_2Mid},
      {"4 bands of QMF band 3, 34-band layout",
       kProto4,
       4,
       {{0}, {1}, {2}, {3}},
       kPsHybrid34_3Cos[0],
       kPsHybrid34_3Sin[0],
       kPsHybrid34_3Mid},
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (const DspVersion &version : dsp_versions()) {
    for (const FilterCase &c : cases) {
      float xr[13], xi[13];
      for (int trial = 0; trial < 20; ++trial) {
        for (int n = 0; n < 13; ++n) xr[n] = value(rng), xi[n] = value(rng);
        const uint32_t outs = uint32_t(c.groups.size());
        float outRe[12], outIm[12];
        version.dsp.ps->hybrid(outRe, outIm, xr, xi, c.cosTaps, c.sinTaps, c.mid, outs);
        for (uint32_t o = 0; o < outs; ++o) {
          cd want = 0;
          for (int q : c.groups[o]) {
            /* y(n) = sum over i of G_q(i) x(n - i); x[12] is the newest value. */
            for (int i = 0; i < 13; ++i) {
              const cd mod = c.taps == 2 ? cd(cos(M_PI * q * (i - 6)), 0)
                                         : std::polar(1.0, 2 * M_PI * (q + 0.5) * (i - 6) / c.taps);
              want += proto(c.g, i) * mod * cd(xr[12 - i], xi[12 - i]);
            }
          }
          EXPECT_NEAR(outRe[o], want.real(), 2e-3) << version.name << " " << c.what << " " << o;
          EXPECT_NEAR(outIm[o], want.imag(), 2e-3) << version.name << " " << c.what << " " << o;
        }
      }
    }
  }
}

/* H(z) = z^-2 phi prod over m of (q_m z^-d(m) - g_m) / (1 - g_m q_m z^-d(m)), run as the
   difference equations of each factor. */
std::vector<cd> allpass_direct(const std::vector<cd> &x, cd phi, const cd q[3], const double g[3]) {
  const int delay[3] = {3, 4, 5};
  std::vector<cd> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) y[n] = n >= 2 ? phi * x[n - 2] : 0.0;
  for (int m = 0; m < 3; ++m) {
    std::vector<cd> in = y;
    for (size_t n = 0; n < x.size(); ++n) {
      const size_t d = size_t(delay[m]);
      y[n] = -g[m] * in[n];
      if (n >= d) y[n] += q[m] * in[n - d] + g[m] * q[m] * y[n - d];
    }
  }
  return y;
}

TEST(PsAllpass, MatchesTheTransferFunction) {
  const uint32_t bands = kPsAllpassBands20, slots = 120;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<std::vector<float>> sr(slots, std::vector<float>(bands)), si = sr;
  for (uint32_t n = 0; n < slots; ++n) {
    for (uint32_t k = 0; k < bands; ++k) sr[n][k] = value(rng), si[n][k] = value(rng);
  }
  for (const DspVersion &version : dsp_versions()) {
    std::vector<float> pre(2 * 2 * bands, 0.0f), links[3];
    for (uint32_t m = 0; m < 3; ++m) links[m].assign((3 + m) * 2 * bands, 0.0f);
    std::vector<std::vector<float>> dr(slots, std::vector<float>(bands)), di = dr;
    for (uint32_t n = 0; n < slots; ++n) {
      PsChain chain;
      chain.pre[0] = &pre[(n % 2) * 2 * bands];
      chain.pre[1] = chain.pre[0] + bands;
      for (uint32_t m = 0; m < 3; ++m) {
        chain.link[m][0] = &links[m][(n % (3 + m)) * 2 * bands];
        chain.link[m][1] = chain.link[m][0] + bands;
        chain.q[m][0] = kPsQFract20[m][0];
        chain.q[m][1] = kPsQFract20[m][1];
        chain.gain[m] = kPsAllpassGain20[m];
      }
      chain.phi[0] = kPsPhiFract20[0];
      chain.phi[1] = kPsPhiFract20[1];
      version.dsp.ps->allpass(dr[n].data(), di[n].data(), sr[n].data(), si[n].data(), &chain,
                              bands);
    }
    for (uint32_t k = 0; k < bands; ++k) {
      std::vector<cd> x(slots);
      for (uint32_t n = 0; n < slots; ++n) x[n] = cd(sr[n][k], si[n][k]);
      cd q[3];
      double g[3];
      for (int m = 0; m < 3; ++m) {
        q[m] = cd(kPsQFract20[m][0][k], kPsQFract20[m][1][k]);
        g[m] = kPsAllpassGain20[m][k];
      }
      const std::vector<cd> want =
          allpass_direct(x, cd(kPsPhiFract20[0][k], kPsPhiFract20[1][k]), q, g);
      for (uint32_t n = 0; n < slots; ++n) {
        ASSERT_NEAR(dr[n][k], want[n].real(), 1e-4)
            << version.name << " band " << k << " slot " << n;
        ASSERT_NEAR(di[n][k], want[n].imag(), 1e-4)
            << version.name << " band " << k << " slot " << n;
      }
    }
  }
}

/* What ps_apply takes of a signal for frame f: its 32 slots and the look-ahead after them
   (zeros past the signal's end). */
std::vector<QmfSlot> frame_slots(const std::vector<QmfSlot> &signal, size_t f) {
  std::vector<QmfSlot> slots(kQmfFrameSlots + kPsLookAhead);
  for (size_t n = 0; n < slots.size(); ++n) {
    const size_t t = f * kQmfFrameSlots + n;
    if (t < signal.size()) {
      slots[n] = signal[t];
    } else {
      memset(&slots[n], 0, sizeof(QmfSlot));
    }
  }
  return slots;
}

/* Parameters for a frame of one envelope: IID 0 and ICC index icc everywhere. */
PsFrame flat_frame(bool layout34, uint8_t icc) {
  PsFrame f;
  ps_hold(&f);
  f.envelopes = 1;
  f.layout34 = layout34;
  f.border[0] = kQmfFrameSlots - 1;
  memset(f.icc, icc, sizeof(f.icc));
  return f;
}

TEST(PsApply, NeutralParametersGiveTheInputTwice) {
  const uint32_t bands = 40, frames = 3;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  std::vector<QmfSlot> input(frames * kQmfFrameSlots);
  for (QmfSlot &slot : input) {
    for (uint32_t k = 0; k < kQmfBands; ++k) {
      slot.re[k] = k < bands ? value(rng) : 0.0f;
      slot.im[k] = k < bands ? value(rng) : 0.0f;
    }
  }
  for (const DspVersion &version : dsp_versions()) {
    for (bool layout34 : {false, true}) {
      PsState state;
      ps_reset(&state);
      const PsFrame neutral = flat_frame(layout34, 0);
      for (uint32_t f = 0; f < frames; ++f) {
        std::vector<QmfSlot> left = frame_slots(input, f), right(kQmfFrameSlots);
        ps_apply(&state, &version.dsp, &neutral, left.data(), right.data(), bands);
        for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
          const uint32_t t = f * kQmfFrameSlots + n;
          for (uint32_t k = 0; k < kQmfBands; ++k) {
            /* The split bands' first slots would have come ahead of a frame before. */
            const bool unseen = t < kPsLookAhead && k < (layout34 ? 5u : 3u);
            const float wantRe = unseen ? 0.0f : input[t].re[k];
            const float wantIm = unseen ? 0.0f : input[t].im[k];
            ASSERT_NEAR(left[n].re[k], wantRe, 0.1f)
                << version.name << layout34 << " " << t << " " << k;
            ASSERT_NEAR(left[n].im[k], wantIm, 0.1f)
                << version.name << layout34 << " " << t << " " << k;
            ASSERT_NEAR(right[n].re[k], wantRe, 0.1f)
                << version.name << layout34 << " " << t << " " << k;
            ASSERT_NEAR(right[n].im[k], wantIm, 0.1f)
                << version.name << layout34 << " " << t << " " << k;
          }
        }
      }
    }
  }
}

/* From noise, the channels' power ratio and correlation are the IID and ICC sent, with each
   mixing procedure: the decorrelated signal has the input's power and is uncorrelated with it.
   The IID steps in dB and the ICC values are those of 14496-3, 8.6.4.6. */
TEST(PsApply, MixingGivesTheIidAndIcc) {
  struct Case {
    bool procedureB, fine;
    int8_t iid;
    uint8_t icc;
    double db, rho;
  };
  const Case cases[] = {
      {false, false, 3, 2, 7, 0.84118},  {false, false, -5, 6, -14, -0.589},
      {false, true, 0, 5, 0, 0.0},       {true, true, 8, 1, 19, 0.937},
      {true, false, -2, 4, -4, 0.36764}, {true, false, 1, 6, 2, -0.589},
      {true, false, 0, 7, 0, -1.0},
  };
  Dsp dsp;
  dsp_init(&dsp);
  std::mt19937 rng(17);
  std::normal_distribution<float> noise(0.0f, 100.0f);
  for (const Case &c : cases) {
    PsFrame f = flat_frame(false, c.icc);
    f.procedureB = c.procedureB;
    f.iidFine = c.fine;
    memset(f.iid, c.iid, sizeof(f.iid));
    PsState state;
    ps_reset(&state);
    double left = 0, right = 0;
    cd cross = 0;
    for (uint32_t frame = 0; frame < 40; ++frame) {
      std::vector<QmfSlot> l(kQmfFrameSlots + kPsLookAhead), r(kQmfFrameSlots);
      for (QmfSlot &slot : l) {
        memset(&slot, 0, sizeof(slot));
        for (uint32_t k = 10; k < 30; ++k) slot.re[k] = noise(rng), slot.im[k] = noise(rng);
      }
      ps_apply(&state, &dsp, &f, l.data(), r.data(), 32);
      if (frame < 2) continue;
      for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
        for (uint32_t k = 10; k < 30; ++k) {
          const cd a(l[n].re[k], l[n].im[k]), b(r[n].re[k], r[n].im[k]);
          left += std::norm(a);
          right += std::norm(b);
          cross += a * std::conj(b);
        }
      }
    }
    const double db = 10 * log10(left / right);
    const double rho = cross.real() / sqrt(left * right);
    EXPECT_NEAR(db, c.db, 0.3 + 0.02 * fabs(c.db)) << c.procedureB << " " << int(c.iid);
    EXPECT_NEAR(rho, c.rho, 0.05) << c.procedureB << " " << int(c.iid) << " " << int(c.icc);
  }
}

/* IPD and OPD turn the channels: the left one by the OPD, the right one by the OPD less the
   IPD, after three envelopes of the same values (the smoothing's reach), in the bands that have
   phases; hybrid bands below frequency 0 turn the other way. A tone in one QMF band shows the
   turn as the phase of the output against the input. */
TEST(PsApply, PhasesTurnTheChannels) {
  struct Case {
    const char *what;
    bool layout34;
    uint32_t band;
    double omega; /* the tone's frequency within its QMF band */
    uint8_t ipd, opd;
    double left, right; /* the expected turns */
  };
  const double quarter = M_PI / 2;
  const Case cases[] = {
      {"QMF band 4, OPD", false, 4, 0.5 * M_PI, 0, 2, quarter, quarter},
      {"QMF band 5, IPD", false, 5, -0.5 * M_PI, 2, 0, 0, -quarter},
      {"QMF band 9, beyond the phase bands", false, 9, 0.5 * M_PI, 2, 2, 0, 0},
      {"hybrid band 0 (negative frequency)", false, 0, -0.375 * M_PI, 0, 2, -quarter, -quarter},
      {"hybrid band 2 (positive frequency)", false, 0, 0.125 * M_PI, 0, 2, quarter, quarter},
      {"34 bands: hybrid band 10 (negative frequency)", true, 0, -0.25 * M_PI, 2, 0, 0, quarter},
      {"34 bands: hybrid band 12 (positive frequency)", true, 1, 0.125 * M_PI, 2, 0, 0, -quarter},
  };
  Dsp dsp;
  dsp_init(&dsp);
  for (const Case &c : cases) {
    PsFrame f = flat_frame(c.layout34, 0);
    f.phases = 1;
    memset(f.ipd, c.ipd, sizeof(f.ipd));
    memset(f.opd, c.opd, sizeof(f.opd));
    PsState state;
    ps_reset(&state);
    std::vector<QmfSlot> left(kQmfFrameSlots + kPsLookAhead), right(kQmfFrameSlots);
    cd sumLeft = 0, sumRight = 0;
    for (uint32_t frame = 0; frame < 4; ++frame) {
      for (uint32_t n = 0; n < left.size(); ++n) {
        memset(&left[n], 0, sizeof(QmfSlot));
        const cd x = std::polar(1000.0, c.omega * double(frame * kQmfFrameSlots + n));
        left[n].re[c.band] = float(x.real());
        left[n].im[c.band] = float(x.imag());
      }
      ps_apply(&state, &dsp, &f, left.data(), right.data(), 16);
      if (frame < 3) continue;
      for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
        const cd x = std::polar(1000.0, c.omega * double(frame * kQmfFrameSlots + n));
        sumLeft += cd(left[n].re[c.band], left[n].im[c.band]) * std::conj(x);
        sumRight += cd(right[n].re[c.band], right[n].im[c.band]) * std::conj(x);
      }
    }
    EXPECT_NEAR(std::arg(sumLeft), c.left, 0.1) << c.what;
    EXPECT_NEAR(std::arg(sumRight), c.right, 0.1) << c.what;
  }
}

/* With IID 0 and ICC 0 the channels are (s + d) / sqrt 2 and (s - d) / sqrt 2: their difference
   shows the decorrelated signal d. A steady tone passes the detector; after a lone impulse the
   chain's ringing is cut well below what the all-pass alone leaves. */
TEST(PsApply, TransientsAttenuateTheDecorrelatedSignal) {
  const uint32_t band = 4, k = band + 7, bands = 16; /* an all-pass band of the 20-band layout */
  Dsp dsp;
  dsp_init(&dsp);
  const PsFrame uncorrelated = flat_frame(false, 5);

  auto run = [&](PsState *state, const std::vector<QmfSlot> &in, double *sEnergy) {
    double dEnergy = 0;
    *sEnergy = 0;
    for (size_t f = 0; f < in.size() / kQmfFrameSlots; ++f) {
      std::vector<QmfSlot> left = frame_slots(in, f), right(kQmfFrameSlots);
      ps_apply(state, &dsp, &uncorrelated, left.data(), right.data(), bands);
      if (f == 0) continue; /* the mixing reaches its target at the end of the first frame */
      for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
        const double dr = (left[n].re[band] - right[n].re[band]) / sqrt(2.0);
        const double di = (left[n].im[band] - right[n].im[band]) / sqrt(2.0);
        const double sr = (left[n].re[band] + right[n].re[band]) / sqrt(2.0);
        const double si = (left[n].im[band] + right[n].im[band]) / sqrt(2.0);
        dEnergy += dr * dr + di * di;
        *sEnergy += sr * sr + si * si;
      }
    }
    return dEnergy;
  };

  std::vector<QmfSlot> steady(4 * kQmfFrameSlots), impulse(2 * kQmfFrameSlots);
  for (size_t t = 0; t < steady.size(); ++t) {
    memset(&steady[t], 0, sizeof(QmfSlot));
    steady[t].re[band] = float(100 * cos(0.3 * double(t)));
    steady[t].im[band] = float(100 * sin(0.3 * double(t)));
  }
  for (QmfSlot &slot : impulse) memset(&slot, 0, sizeof(slot));
  impulse[kQmfFrameSlots].re[band] = 1000.0f; /* in the first slot of the second frame */

  PsState state;
  ps_reset(&state);
  double sEnergy;
  const double steadyD = run(&state, steady, &sEnergy);
  EXPECT_GT(steadyD, 0.95 * sEnergy);
  EXPECT_LT(steadyD, 1.05 * sEnergy);

  ps_reset(&state);
  const double impulseD = run(&state, impulse, &sEnergy);
  EXPECT_NEAR(sEnergy, 1e6, 1e3);
  /* The chain alone over the same slots: 2 slots of pre-delay, then its impulse response. */
  std::vector<cd> x(kQmfFrameSlots, 0.0);
  x[0] = 1000.0;
  cd q[3];
  double g[3];
  for (int m = 0; m < 3; ++m) {
    q[m] = cd(kPsQFract20[m][0][k], kPsQFract20[m][1][k]);
    g[m] = kPsAllpassGain20[m][k];
  }
  double allpassD = 0;
  for (const cd &y : allpass_direct(x, cd(kPsPhiFract20[0][k], kPsPhiFract20[1][k]), q, g)) {
    allpassD += std::norm(y);
  }
  EXPECT_GT(allpassD, 0.5e6);
  EXPECT_LT(impulseD, 0.5 * allpassD);
}

} // namespace
