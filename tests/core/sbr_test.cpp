// The SBR stage's parts: the Huffman books, the frequency tables under every header, envelope
// and noise floor levels and energies, the time smoothing of the gains, and the two QMF banks
// against their defining sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/dsp.h"
#include "sbr/sbr.h"
#include "tables/sbr_huffman_codes.h"
#include "tables/sbr_tables.h"

namespace {

/* Every codeword of every book, sent alone, reads back as its value. */
TEST(SbrHuffman, EveryCodewordOfEveryBook) {
  for (uint32_t book = 0; book < SBR_BOOKS; ++book) {
    const uint32_t first = kSbrHuffCodeStart[book], count = kSbrHuffCodeStart[book + 1] - first;
    EXPECT_EQ(count, 2u * kSbrHuffLav[book] + 1) << "book " << book;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t entry = kSbrHuffCodes[first + i], length = entry & 31, code = entry >> 5;
      uint8_t bytes[4] = {0, 0, 0, 0};
      const uint32_t left = code << (32 - length);
      for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(left >> (24 - 8 * b));
      Bits bits;
      bits_init(&bits, bytes, sizeof(bytes));
      EXPECT_EQ(sbr_read_huffman(&bits, book), static_cast<int32_t>(i) - kSbrHuffLav[book])
          << "book " << book << " symbol " << i;
      EXPECT_EQ(bits.pos, length) << "book " << book << " symbol " << i;
    }
  }
}

bool increasing(const uint8_t *v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (v[i] >= v[i + 1]) return false;
  return true;
}

/* Every header at every output rate: the tables either are refused or keep every limit and
   rule they are built by. */
TEST(SbrFreqTables, EveryHeaderAtEveryRate) {
  const uint32_t rates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
  uint32_t accepted = 0;
  for (uint32_t rate : rates) {
    const SbrRateTable *rt = nullptr;
    for (const SbrRateTable &t : kSbrRates)
      if (t.rate == rate) rt = &t;
    ASSERT_NE(rt, nullptr);
    SbrHeader h{};
    for (h.startFreq = 0; h.startFreq < 16; ++h.startFreq)
      for (h.stopFreq = 0; h.stopFreq < 16; ++h.stopFreq)
        for (h.freqScale = 0; h.freqScale < 4; ++h.freqScale)
          for (h.alterScale = 0; h.alterScale < 2; ++h.alterScale)
            for (h.xoverBand = 0; h.xoverBand < 8; h.xoverBand = uint8_t(h.xoverBand + 3))
              for (h.noiseBands = 0; h.noiseBands < 4; ++h.noiseBands)
                for (h.limiterBands = 0; h.limiterBands < 4; ++h.limiterBands) {
                  SbrFreqTables t;
                  if (!sbr_freq_tables(&h, rate, &t)) continue;
                  ++accepted;
                  SCOPED_TRACE(testing::Message()
                               << rate << " Hz start " << int(h.startFreq) << " stop "
                               << int(h.stopFreq) << " scale " << int(h.freqScale) << " alter "
                               << int(h.alterScale) << " xover " << int(h.xoverBand) << " noise "
                               << int(h.noiseBands) << " limiter " << int(h.limiterBands));
                  const int k0 = rt->startMin + rt->startOffset[h.startFreq];
                  ASSERT_EQ(t.k0, k0);
                  int k2 = h.stopFreq < 14 ? rt->stopMin + rt->stopOffset[h.stopFreq]
                                           : (h.stopFreq == 14 ? 2 : 3) * k0;
                  ASSERT_EQ(t.k2, std::min(k2, 64));
                  const int span = rate <= 32000 ? 48 : rate == 44100 ? 35 : 32;
                  ASSERT_LE(t.k2 - t.k0, span);
                  ASSERT_LE(t.nMaster, kSbrMaxMaster);
                  ASSERT_EQ(t.master[0], t.k0);
                  ASSERT_EQ(t.master[t.nMaster], t.k2);
                  ASSERT_TRUE(increasing(t.master, t.nMaster));
                  if (h.freqScale == 0) {
                    ASSERT_EQ(t.nMaster % 2, 0);
                  }
                  ASSERT_EQ(t.nHigh, t.nMaster - h.xoverBand);
                  ASSERT_LE(t.nHigh, kSbrMaxBands);
                  ASSERT_EQ(0, std::memcmp(t.high, t.master + h.xoverBand, t.nHigh + 1u));
                  ASSERT_EQ(t.kx, t.high[0]);
                  ASSERT_LE(t.kx, 32);
                  ASSERT_LE(t.kx + t.m, 64);
                  ASSERT_EQ(t.kx + t.m, t.k2);
                  ASSERT_EQ(t.nLow, (t.nHigh + 1) / 2);
                  ASSERT_EQ(t.low[0], t.kx);
                  ASSERT_EQ(t.low[t.nLow], t.k2);
                  ASSERT_TRUE(increasing(t.low, t.nLow));
                  ASSERT_GE(t.nNoise, 1);
                  ASSERT_LE(t.nNoise, kSbrMaxNoiseBands);
                  ASSERT_EQ(t.noise[0], t.kx);
                  ASSERT_EQ(t.noise[t.nNoise], t.k2);
                  ASSERT_TRUE(increasing(t.noise, t.nNoise));
                  ASSERT_GE(t.nLimiter, 1);
                  ASSERT_LE(t.nLimiter, kSbrMaxLimiterBands);
                  ASSERT_EQ(t.limiter[0], t.kx);
                  ASSERT_LE(t.limiter[t.nLimiter], t.k2); /* the patches' end, at most */
                  ASSERT_TRUE(increasing(t.limiter, t.nLimiter));
                  /* The patches fill the high band from the low band. */
                  ASSERT_GE(t.patches, 1);
                  ASSERT_LE(t.patches, 5);
                  uint32_t covered = 0;
                  for (uint32_t p = 0; p < t.patches; ++p) {
                    ASSERT_GT(t.patchSubbands[p], 0);
                    ASSERT_LE(t.patchStart[p] + t.patchSubbands[p], t.k0);
                    covered += t.patchSubbands[p];
                  }
                  /* all of it, but for a last patch of under three subbands, which is dropped */
                  ASSERT_LE(covered, t.m);
                  ASSERT_GE(covered + 2, t.m);
                }
  }
  EXPECT_GT(accepted, 10000u) << "most headers give tables";
}

SbrFreqTables tables_of(uint8_t startFreq, uint8_t stopFreq, uint32_t rate) {
  SbrHeader h{};
  h.startFreq = startFreq;
  h.stopFreq = stopFreq;
  h.freqScale = 2;
  h.alterScale = 1;
  h.noiseBands = 2;
  h.limiterBands = 2;
  SbrFreqTables t;
  EXPECT_TRUE(sbr_freq_tables(&h, rate, &t));
  return t;
}

/* Levels from deltas: the first value of a frequency-delta envelope, deltas across bands,
   deltas in time against the last envelope of the frame before (also across resolutions), a
   coupled pair's balance in steps of two, and values that leave their range refused. */
TEST(SbrLevels, DeltasInTimeAndFrequency) {
  const SbrFreqTables t = tables_of(5, 9, 44100);
  ASSERT_GE(t.nHigh, 4);
  SbrChannelData d{};
  d.grid.envelopes = 2;
  d.grid.noiseFloors = 1;
  d.grid.ampRes = 1;
  d.grid.freqRes[0] = 1;
  d.grid.freqRes[1] = 0;
  d.envTime[0] = 0;
  d.envTime[1] = 1;
  for (uint32_t k = 0; k < t.nHigh; ++k) d.env[0][k] = int8_t(k == 0 ? 20 : 1);
  for (uint32_t k = 0; k < t.nLow; ++k) d.env[1][k] = -2;
  d.noiseTime[0] = 1;
  for (uint32_t k = 0; k < t.nNoise; ++k) d.noise[0][k] = 3;
  SbrChannel ch{};
  for (uint32_t k = 0; k < t.nNoise; ++k) ch.noisePrev[k] = int8_t(4 + k);
  SbrLevels levels;
  ASSERT_TRUE(sbr_decode_levels(&d, &t, false, &ch, &levels));
  for (uint32_t k = 0; k < t.nHigh; ++k) EXPECT_EQ(levels.env[0][k], 20 + int(k)) << k;
  /* Lo-res band k continues the hi-res band starting where it starts. */
  for (uint32_t k = 0; k < t.nLow; ++k) {
    uint32_t i = 0;
    while (t.high[i] != t.low[k]) ++i;
    EXPECT_EQ(levels.env[1][k], 20 + int(i) - 2) << k;
  }
  for (uint32_t k = 0; k < t.nNoise; ++k) EXPECT_EQ(levels.noise[0][k], 7 + int(k)) << k;
  /* The next frame's time deltas continue from the last envelope, lo-res into hi-res. */
  EXPECT_EQ(ch.envPrevRes, 0);
  for (uint32_t k = 0; k < t.nLow; ++k) EXPECT_EQ(ch.envPrev[k], levels.env[1][k]);

  /* Balance: steps of two level steps. */
  SbrChannel bal{};
  SbrChannelData b{};
  b.grid = d.grid;
  b.grid.envelopes = 1;
  for (uint32_t k = 0; k < t.nHigh; ++k) b.env[0][k] = int8_t(k == 0 ? 6 : 0);
  b.noise[0][0] = 6;
  ASSERT_TRUE(sbr_decode_levels(&b, &t, true, &bal, &levels));
  for (uint32_t k = 0; k < t.nHigh; ++k) EXPECT_EQ(levels.env[0][k], 12) << k;
  EXPECT_EQ(levels.noise[0][0], 12);

  /* Out of range: a delta below 0, a balance past its end. */
  SbrChannelData low = d;
  low.env[0][1] = -21;
  EXPECT_FALSE(sbr_decode_levels(&low, &t, false, &ch, &levels));
  SbrChannelData wide = b;
  wide.env[0][0] = 13;
  EXPECT_FALSE(sbr_decode_levels(&wide, &t, true, &bal, &levels));
}

struct EnergyCase {
  uint8_t ampRes;
  int8_t level, balance, noise, noiseBalance;
  double left, right, noiseLeft, noiseRight;
};

/* Energies of one band: 64 2^(E a) with a the resolution (1/2 at 1.5 dB), noise 2^(6 - Q); a
   coupled pair shares twice the mean between its channels by the balance (middle 12 at 3 dB,
   24 at 1.5 dB in level steps; above it the first channel has more), noise by 12. */
TEST(SbrLevels, EnergiesAndCoupling) {
  const SbrFreqTables t = tables_of(5, 9, 44100);
  const EnergyCase cases[] = {
      {1, 10, 12, 5, 12, 64.0 * 1024, 64.0 * 1024, 2.0, 2.0},
      {0, 20, 24, 5, 12, 64.0 * 1024, 64.0 * 1024, 2.0, 2.0},
      {1, 10, 14, 5, 14, 2 * 64.0 * 1024 * 4 / 5, 2 * 64.0 * 1024 / 5, 16.0 / 5, 4.0 / 5},
      {0, 20, 20, 5, 10, 2 * 64.0 * 1024 / 5, 2 * 64.0 * 1024 * 4 / 5, 4.0 / 5, 16.0 / 5},
  };
  for (const EnergyCase &c : cases) {
    SbrGrid g{};
    g.envelopes = 1;
    g.noiseFloors = 1;
    g.ampRes = c.ampRes;
    g.freqRes[0] = 1;
    SbrLevels l{}, r{};
    for (uint32_t k = 0; k < t.nHigh; ++k) {
      l.env[0][k] = c.level;
      r.env[0][k] = c.balance;
    }
    for (uint32_t k = 0; k < t.nNoise; ++k) {
      l.noise[0][k] = c.noise;
      r.noise[0][k] = c.noiseBalance;
    }
    SbrEnergies alone, left, right;
    sbr_dequantise(&g, &t, &l, &alone);
    const double a = c.ampRes ? 1.0 : 0.5;
    EXPECT_FLOAT_EQ(alone.env[0][0], 64.0 * std::exp2(c.level * a));
    EXPECT_FLOAT_EQ(alone.noise[0][0], std::exp2(6.0 - c.noise));
    sbr_dequantise_pair(&g, &t, &l, &r, &left, &right);
    EXPECT_FLOAT_EQ(left.env[0][t.nHigh - 1], c.left) << int(c.balance);
    EXPECT_FLOAT_EQ(right.env[0][t.nHigh - 1], c.right) << int(c.balance);
    EXPECT_FLOAT_EQ(left.noise[0][0], c.noiseLeft) << int(c.noiseBalance);
    EXPECT_FLOAT_EQ(right.noise[0][0], c.noiseRight) << int(c.noiseBalance);
  }
}

/* With time smoothing on, each slot's gain is the weighted mean of its own envelope's gain and
   the gains of the four slots before it (14496-3, 4.6.18.7.5), across the borders of envelopes
   shorter than that reach; without, a slot takes its envelope's gain at once. The high band holds
   ones and no noise or sinusoid is sent, so every adjusted value is the slot's gain itself: the
   square root of its envelope's energy (the boost restores the energy that the unit band already
   has). */
TEST(SbrAdjust, GainsAreSmoothedOverTheFourSlotsBefore) {
  const double weight[5] = {0.33333333333333, 0.30150283239582, 0.21816949906249, 0.11516383427084,
                            0.03183050093751}; /* this slot's first */
  SbrHeader h{};
  h.startFreq = 5;
  h.stopFreq = 9;
  h.freqScale = 2;
  h.alterScale = 1;
  h.noiseBands = 2;
  h.limiterBands = 2;
  h.limiterGains = 3; /* no limiter */
  h.interpolFreq = 1;
  SbrFreqTables t;
  ASSERT_TRUE(sbr_freq_tables(&h, 44100, &t));
  SbrGrid g{};
  g.envelopes = 3;
  g.noiseFloors = 1;
  g.transient = -1;
  g.border[1] = 1; /* two QMF slots each */
  g.border[2] = 2;
  g.border[3] = kSbrTimeSlots;
  g.noiseBorder[1] = kSbrTimeSlots;
  g.freqRes[0] = g.freqRes[1] = g.freqRes[2] = 1;
  SbrEnergies en{};
  const float energy[3] = {16.0f, 100.0f, 4.0f};
  for (uint32_t e = 0; e < 3; ++e)
    for (uint32_t b = 0; b < t.nHigh; ++b) en.env[e][b] = energy[e];
  const uint8_t harmonic[kSbrMaxBands] = {};
  Dsp dsp;
  dsp_init(&dsp);
  for (uint8_t smoothingMode : {0, 1}) {
    SCOPED_TRACE(smoothingMode ? "without smoothing" : "with smoothing");
    h.smoothingMode = smoothingMode;
    auto ch = std::make_unique<SbrChannel>();
    ch->reset = 1;
    auto w = std::make_unique<SbrWork>();
    /* The second frame's slots before it are the first one's last envelope. */
    for (uint32_t frame = 0; frame < 2; ++frame) {
      for (QmfSlot &slot : w->slot) {
        for (uint32_t k = 0; k < kQmfBands; ++k) {
          slot.re[k] = 1.0f;
          slot.im[k] = 0.0f;
        }
      }
      sbr_hf_adjust(&dsp, &h, &t, &g, &en, harmonic, ch.get(), w.get());
      for (uint32_t s = kSbrAdjustOffset; s < kSbrAdjustOffset + kSbrFrameSlots; ++s) {
        /* The gain of the slot `lag` slots back: before the frame, the first envelope's (the
           reset fills the history with it), then the last one's. */
        auto gain = [&](uint32_t lag) {
          if (s < kSbrAdjustOffset + lag) return std::sqrt(double(energy[frame ? 2 : 0]));
          uint32_t e = 0;
          while (e + 1 < g.envelopes && s >= 2u * g.border[e + 1] + kSbrAdjustOffset + lag) ++e;
          return std::sqrt(double(energy[e]));
        };
        double expected = gain(0);
        if (!smoothingMode) {
          expected = 0;
          for (uint32_t lag = 0; lag < 5; ++lag) expected += weight[lag] * gain(lag);
        }
        for (uint32_t k = t.kx; k < t.kx + t.m; ++k) {
          ASSERT_NEAR(w->slot[s].re[k], expected, 1e-5 * expected)
              << "frame " << frame << " slot " << s << " band " << k;
          ASSERT_EQ(w->slot[s].im[k], 0.0f) << "frame " << frame << " slot " << s << " band " << k;
        }
      }
    }
  }
}

/* The analysis bank's slot against W(k) = 2 sum_n u(n) exp(i pi (k + 1/2)(2n - 1/2) / 64),
   u(n) = sum_j x(n + 64 j) c(2 (n + 64 j)), x the last 320 samples, newest first. */
TEST(SbrQmf, AnalysisSlotIsItsDirectSum) {
  Dsp dsp;
  dsp_init(&dsp);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-30000.0f, 30000.0f);
  std::vector<float> input(32 * 12);
  for (float &x : input) x = dist(rng);
  float ring[320] = {0};
  uint32_t head = 0;
  float wr[32], wi[32];
  for (uint32_t l = 0; l < 12; ++l) sbr_analysis_slot(&dsp, ring, &head, &input[32 * l], wr, wi);
  double u[64] = {0};
  for (uint32_t n = 0; n < 320; ++n) {
    const double x = input[input.size() - 1 - n];
    u[n % 64] += x * kSbrQmfWindow[2 * n];
  }
  double scale = 0, worst = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    double re = 0, im = 0;
    for (uint32_t n = 0; n < 64; ++n) {
      const double a = M_PI / 64 * (k + 0.5) * (2.0 * n - 0.5);
      re += 2 * u[n] * std::cos(a);
      im += 2 * u[n] * std::sin(a);
    }
    scale = std::max({scale, std::fabs(re), std::fabs(im)});
    worst = std::max({worst, std::fabs(wr[k] - re), std::fabs(wi[k] - im)});
  }
  EXPECT_LT(worst, 1e-5 * scale);
}

/* The synthesis bank's slot against v(n) = sum_k Re(X(k) exp(i pi (k + 1/2)(2n - 255) / 128))
   / 64 over the last ten slots and out(j) = sum_i w(64 i + j) with w the windowed g. */
TEST(SbrQmf, SynthesisSlotIsItsDirectSum) {
  Dsp dsp;
  dsp_init(&dsp);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<QmfSlot> slots(12);
  for (QmfSlot &s : slots)
    for (uint32_t k = 0; k < 64; ++k) {
      s.re[k] = dist(rng);
      s.im[k] = dist(rng);
    }
  QmfSynthesis bank{};
  float out[64];
  for (const QmfSlot &s : slots) sbr_synthesis_slot(&dsp, &bank, &s, out);
  /* v of the last ten slots, newest first. */
  std::vector<double> v(1280);
  for (uint32_t age = 0; age < 10; ++age) {
    const QmfSlot &s = slots[slots.size() - 1 - age];
    for (uint32_t n = 0; n < 128; ++n) {
      double sum = 0;
      for (uint32_t k = 0; k < 64; ++k) {
        const double a = M_PI / 128 * (k + 0.5) * (2.0 * n - 255);
        sum += (s.re[k] * std::cos(a) - s.im[k] * std::sin(a)) / 64;
      }
      v[128 * age + n] = sum;
    }
  }
  double scale = 0, worst = 0;
  for (uint32_t j = 0; j < 64; ++j) {
    double sum = 0;
    for (uint32_t n = 0; n < 5; ++n) {
      sum += v[256 * n + j] * kSbrQmfWindow[128 * n + j];
      sum += v[256 * n + 192 + j] * kSbrQmfWindow[128 * n + 64 + j];
    }
    scale = std::max(scale, std::fabs(sum));
    worst = std::max(worst, std::fabs(out[j] - sum));
  }
  EXPECT_LT(worst, 1e-5 * scale);
}

/* Analysis and then synthesis with the high band empty: the input again at twice the rate, a
   tone below the crossover delayed by the banks, the same delay for every tone. */
TEST(SbrQmf, AnalysisThenSynthesisReconstructs) {
  Dsp dsp;
  dsp_init(&dsp);
  const uint32_t slotsTotal = 64;
  int delays[2] = {-1, -1};
  const double tones[2] = {0.0371, 0.171}; /* cycles per input sample */
  for (int t = 0; t < 2; ++t) {
    const double f = tones[t];
    std::vector<float> input(32 * slotsTotal), output(64 * slotsTotal);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(10000 * std::sin(2 * M_PI * f * i));
    float ring[320] = {0};
    uint32_t head = 0;
    QmfSynthesis bank{};
    for (uint32_t l = 0; l < slotsTotal; ++l) {
      QmfSlot slot{};
      sbr_analysis_slot(&dsp, ring, &head, &input[32 * l], slot.re, slot.im);
      sbr_synthesis_slot(&dsp, &bank, &slot, &output[64 * l]);
    }
    double best = 1e300;
    for (int d = 0; d < 1200; ++d) {
      double err = 0;
      for (size_t n = 1500; n < output.size(); ++n) {
        const double want = 10000 * std::sin(2 * M_PI * f * (double(n) - d) / 2);
        err += (output[n] - want) * (output[n] - want);
      }
      if (err < best) {
        best = err;
        delays[t] = d;
      }
    }
    const double signal = 0.5 * 10000.0 * 10000.0 * double(output.size() - 1500);
    EXPECT_GT(10 * std::log10(signal / best), 55.0) << "tone " << f << " delay " << delays[t];
  }
  EXPECT_EQ(delays[0], delays[1]);
}

} // namespace
