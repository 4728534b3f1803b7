#include "aac/quant.h"

#include <math.h>
#include <string.h>

#include "tables/power_table.h"

namespace {

const int32_t kScaleOffset = 100;
const uint32_t kMaxQuant = sizeof(kPow43) / sizeof(kPow43[0]) - 1;

constexpr float kQuarterPowers[4] = {1.0f, 1.189207115f, 1.414213562f, 1.681792831f};

/* Each pulse added to the value whose power its line holds; the new value's power replaces it.
   Lines of bands without values hold anything, and become 0 after. */
void add_pulses(Channel *ch) {
  const PulseData *pulse = &ch->pulse;
  for (uint32_t i = 0; pulse->present && i < pulse->count; ++i) {
    float *line = &ch->spectrum[pulse->position[i]];
    int32_t q = quant_value_of_power(*line);
    q = q > 0 ? q + pulse->amplitude[i] : q - pulse->amplitude[i];
    /* Pulses on one line add up; beyond any conformant value they are cut. */
    if (q > (int32_t)kMaxQuant) q = (int32_t)kMaxQuant;
    if (q < -(int32_t)kMaxQuant) q = -(int32_t)kMaxQuant;
    *line = q < 0 ? -kPow43[-q] : kPow43[q];
  }
}

/* The gains of the scale factors 0..255, 2^((sf - 100) / 4), as quarter_power_of_two gives them:
   the quarter power times an exact power of two, worked out by the compiler. */
struct BandGains {
  float of[256];
};

constexpr BandGains band_gains() {
  BandGains gains{};
  for (int32_t sf = 0; sf < 256; ++sf) {
    const int32_t steps = sf - kScaleOffset;
    float gain = kQuarterPowers[steps & 3];
    for (int32_t e = steps >> 2; e > 0; --e) gain *= 2.0f;
    for (int32_t e = steps >> 2; e < 0; ++e) gain *= 0.5f;
    gains.of[sf] = gain;
  }
  return gains;
}

constexpr BandGains kBandGains = band_gains();

} // namespace

int32_t quant_value_of_power(float power) {
  uint32_t bits;
  memcpy(&bits, &power, sizeof bits);
  const float magnitude = power < 0 ? -power : power;
  /* The table rises: its last entry not above the magnitude (0 for anything else). */
  uint32_t low = 0, high = kMaxQuant;
  while (low < high) {
    const uint32_t middle = (low + high + 1) / 2;
    if (kPow43[middle] <= magnitude)
      low = middle;
    else
      high = middle - 1;
  }
  return bits >> 31 ? -(int32_t)low : (int32_t)low;
}

float quarter_power_of_two(int32_t steps) {
  const int32_t exponent = steps >> 2;
  if (exponent < -126 || exponent > 127) return ldexpf(kQuarterPowers[steps & 3], exponent);
  /* 2^exponent built from its bits: a normal float, exact. */
  const uint32_t bits = (uint32_t)(exponent + 127) << 23;
  float power;
  memcpy(&power, &bits, sizeof(power));
  return kQuarterPowers[steps & 3] * power;
}

void quant_dequantise(const Dsp *dsp, Channel *ch) {
  add_pulses(ch);
  const IcsInfo *ics = &ch->ics;
  const uint32_t windowLines = ics->numWindows == 8 ? kShortLength : kFrameLength;
  uint32_t window = 0;
  for (uint32_t g = 0; g < ics->numWindowGroups; ++g) {
    /* The windows of a group share their bands' books and scale factors. */
    float gain[kMaxBands];
    uint8_t kind[kMaxBands];
    for (uint32_t band = 0; band < ics->maxSfb; ++band) {
      const bool values = band_has_values(ch->bandType[g][band]);
      kind[band] = values ? BAND_POWERS : BAND_EMPTY;
      /* Scale factors of bands with values are 0..255 (syntax.cpp refuses others). */
      gain[band] = values ? kBandGains.of[ch->scale[g][band] & 255] : 0.0f;
    }
    for (uint32_t w = 0; w < ics->groupLength[g]; ++w, ++window) {
      const uint32_t line = window * windowLines;
      dsp->dequantise(ch->spectrum + line, ics->swbOffset, ics->maxSfb, windowLines, kind, gain);
    }
  }
}

void stereo_mid_side(const Dsp *dsp, Element *element) {
  if (!element->msMaskPresent) return;
  Channel *left = &element->ch[0];
  Channel *right = &element->ch[1];
  const IcsInfo *ics = &left->ics;
  const uint32_t windowLines = ics->numWindows == 8 ? kShortLength : kFrameLength;
  const uint16_t *offsets = ics->swbOffset;
  uint32_t window = 0;
  for (uint32_t g = 0; g < ics->numWindowGroups; ++g) {
    for (uint32_t w = 0; w < ics->groupLength[g]; ++w, ++window) {
      /* Neighbouring bands rebuilt in one run. */
      uint32_t band = 0;
      while (band < ics->maxSfb) {
        uint32_t end = band;
        while (end < ics->maxSfb && element->msUsed[g][end] && left->bandType[g][end] < NOISE_HCB &&
               right->bandType[g][end] < NOISE_HCB)
          ++end;
        if (end > band) {
          const uint32_t line = window * windowLines + offsets[band];
          dsp->mid_side(left->spectrum + line, right->spectrum + line,
                        offsets[end] - offsets[band]);
        }
        band = end + 1;
      }
    }
  }
}

void stereo_intensity(const Dsp *dsp, Element *element) {
  const Channel *left = &element->ch[0];
  Channel *right = &element->ch[1];
  for_each_band(&right->ics, [=](uint32_t line, uint32_t count, uint32_t g, uint32_t band) {
    const uint8_t type = right->bandType[g][band];
    if (!band_is_intensity(type)) return;
    float scale = quarter_power_of_two(-right->scale[g][band]);
    if (type == INTENSITY_HCB2) scale = -scale;
    /* Only a per-band mask inverts the sign; ms_mask_present 2 does not. */
    if (element->msMaskPresent == 1 && element->msUsed[g][band]) scale = -scale;
    dsp->scale(right->spectrum + line, left->spectrum + line, count, scale);
  });
}
