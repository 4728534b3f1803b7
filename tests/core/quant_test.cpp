// Inverse quantisation of one channel: the powers from the Huffman decoding scaled by the band
// gains, pulses added first to the values they stand for, bands without values left at zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aac/quant.h"
#include "dsp_versions.h"
#include "tables/band_tables.h"
#include "tables/power_table.h"

namespace {

Channel long_channel(uint32_t samplingIndex, uint32_t maxSfb) {
  Channel ch;
  std::memset(&ch, 0, sizeof(ch));
  ch.ics.numWindows = 1;
  ch.ics.numWindowGroups = 1;
  ch.ics.groupLength[0] = 1;
  ch.ics.maxSfb = uint8_t(maxSfb);
  ch.ics.numSwb = kBandTables[samplingIndex].numLong;
  ch.ics.swbOffset = kBandTables[samplingIndex].longOffsets;
  return ch;
}

TEST(Dequantise, PowerLawTimesTheBandGainWithPulsesAddedFirst) {
  Channel ch = long_channel(4, 3);
  ch.bandType[0][0] = 1;
  ch.bandType[0][1] = ZERO_HCB;
  ch.bandType[0][2] = ESC_HCB;
  ch.scale[0][0] = 100; // gain 1
  ch.scale[0][2] = 106; // gain 2^1.5
  /* The values as the Huffman decoding leaves them: their powers. */
  ch.spectrum[0] = kPow43[1];
  ch.spectrum[1] = -kPow43[1];
  ch.spectrum[2] = 0.0f;
  ch.spectrum[5] = kPow43[7]; // in the zero band: ignored
  const uint32_t escLine = ch.ics.swbOffset[2];
  ch.spectrum[escLine] = -kPow43[8191];
  ch.spectrum[escLine + 1] = kPow43[3];
  /* Pulses on a positive, a negative and a zero value, and two on one line. */
  ch.pulse = {1, 4, {0, 1, 2, 2}, {2, 3, 1, 4}};
  const Channel sent = ch;
  for (const DspVersion &v : dsp_versions()) {
    SCOPED_TRACE(v.name);
    ch = sent;
    quant_dequantise(&v.dsp, &ch);
    auto law = [](double q, double gain) {
      return (q < 0 ? -1 : 1) * std::pow(std::fabs(q), 4.0 / 3) * gain;
    };
    EXPECT_FLOAT_EQ(ch.spectrum[0], float(law(3, 1)));
    EXPECT_FLOAT_EQ(ch.spectrum[1], float(law(-4, 1)));
    EXPECT_FLOAT_EQ(ch.spectrum[2], float(law(-5, 1))) << "a zero value takes the pulse negatively";
    EXPECT_FLOAT_EQ(ch.spectrum[3], 0.0f);
    EXPECT_FLOAT_EQ(ch.spectrum[5], 0.0f) << "zero band";
    EXPECT_FLOAT_EQ(ch.spectrum[escLine], float(law(-8191, std::pow(2.0, 1.5))));
    EXPECT_FLOAT_EQ(ch.spectrum[escLine + 1], float(law(3, std::pow(2.0, 1.5))));
    for (uint32_t i = ch.ics.swbOffset[3]; i < 1024; ++i) ASSERT_EQ(ch.spectrum[i], 0.0f) << i;
  }
}

TEST(Dequantise, PulsesBeyondTheLargestValueAreCut) {
  Channel ch = long_channel(4, 1);
  ch.bandType[0][0] = ESC_HCB;
  ch.scale[0][0] = 100;
  ch.spectrum[3] = kPow43[8191];
  ch.pulse = {1, 4, {3, 3, 3, 3}, {15, 15, 15, 15}};
  const Channel sent = ch;
  for (const DspVersion &v : dsp_versions()) {
    ch = sent;
    quant_dequantise(&v.dsp, &ch);
    EXPECT_FLOAT_EQ(ch.spectrum[3], kPow43[sizeof(kPow43) / sizeof(kPow43[0]) - 1]) << v.name;
  }
}

TEST(Dequantise, WithoutPulsesThePowersAreScaledByTheBandGain) {
  Channel ch = long_channel(4, 3);
  ch.bandType[0][0] = 1;
  ch.bandType[0][1] = NOISE_HCB;
  ch.bandType[0][2] = ESC_HCB;
  ch.scale[0][0] = 104; // gain 2
  ch.scale[0][2] = 96;  // gain 1/2
  const uint32_t escLine = ch.ics.swbOffset[2];
  for (uint32_t i = 0; i < 1024; ++i) ch.spectrum[i] = 5.0f; // the lines of no band: cleared
  ch.spectrum[0] = -1.0f;
  ch.spectrum[escLine] = kPow43[8191];
  const Channel sent = ch;
  for (const DspVersion &v : dsp_versions()) {
    SCOPED_TRACE(v.name);
    ch = sent;
    quant_dequantise(&v.dsp, &ch);
    EXPECT_EQ(ch.spectrum[0], -2.0f);
    EXPECT_EQ(ch.spectrum[1], 10.0f);
    EXPECT_EQ(ch.spectrum[escLine], kPow43[8191] / 2);
    EXPECT_EQ(ch.spectrum[escLine + 1], 2.5f);
    for (uint32_t i = ch.ics.swbOffset[1]; i < escLine; ++i) ASSERT_EQ(ch.spectrum[i], 0.0f) << i;
    for (uint32_t i = ch.ics.swbOffset[3]; i < 1024; ++i) ASSERT_EQ(ch.spectrum[i], 0.0f) << i;
  }
}

/* The pulses read the values back from their powers: every one of the table's comes back. */
TEST(Dequantise, EveryPowerGivesBackItsValue) {
  const int32_t entries = int32_t(sizeof(kPow43) / sizeof(kPow43[0]));
  for (int32_t q = 0; q < entries; ++q) {
    ASSERT_EQ(quant_value_of_power(kPow43[q]), q);
    ASSERT_EQ(quant_value_of_power(-kPow43[q]), -q);
  }
  EXPECT_EQ(quant_value_of_power(NAN), 0);
}

/* Every scale factor's gain is 2^((sf - 100) / 4) exactly as quarter_power_of_two gives it. */
TEST(Dequantise, EveryScaleFactorGivesItsQuarterPowerOfTwo) {
  Channel ch = long_channel(4, 1);
  ch.bandType[0][0] = 5;
  Dsp dsp;
  dsp_init(&dsp);
  for (int32_t sf = 0; sf < 256; ++sf) {
    ch.scale[0][0] = int16_t(sf);
    ch.spectrum[0] = 1.0f;
    quant_dequantise(&dsp, &ch);
    ASSERT_EQ(ch.spectrum[0], quarter_power_of_two(sf - 100)) << "scale factor " << sf;
    ASSERT_EQ(ch.spectrum[0], float(std::exp2((sf - 100) / 4.0))) << "scale factor " << sf;
  }
}

} // namespace
