/*
 * Overwrites the bands typed as noise with random lines scaled to their transmitted energy,
 * channel by channel. Channel 0 has to be finished first, as a correlated band of channel 1 is
 * scaled from its lines.
 */
#include "aac/noise.h"

#include <math.h>

#include "aac/quant.h"

namespace {

bool correlated(const Element *element, uint32_t channel, uint32_t g, uint32_t band) {
  return channel == 1 && element->msMaskPresent && element->msUsed[g][band] &&
         element->ch[0].bandType[g][band] == NOISE_HCB;
}

} // namespace

void noise_fill(const Dsp *dsp, Element *element, uint32_t *seed) {
  for (uint32_t c = 0; c < element->channels; ++c) {
    Channel *ch = &element->ch[c];
    const Channel *left = &element->ch[0];
    for_each_band(&ch->ics, [&](uint32_t line, uint32_t count, uint32_t g, uint32_t band) {
      if (ch->bandType[g][band] != NOISE_HCB) return;
      float *out = ch->spectrum + line;
      if (correlated(element, c, g, band)) {
        // The left lines already carry 2^(left / 4), so the difference is enough: scales 10 and 14
        // give a factor of 2^(4 / 4) = 2.
        dsp->scale(out, left->spectrum + line, count,
                   quarter_power_of_two(ch->scale[g][band] - left->scale[g][band]));
        return;
      }
      const float energy = dsp->noise(out, count, seed);
      /* Band energy 2^(energy / 2), the noise energy counted in quarter steps of
         amplitude. */
      dsp->scale(out, out, count, quarter_power_of_two(ch->scale[g][band]) / sqrtf(energy));
    });
  }
}
