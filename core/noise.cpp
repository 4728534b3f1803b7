#include "noise.h"

#include <math.h>

#include "quant.h"

namespace {

uint32_t next_random(uint32_t *seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed;
}

bool correlated(const Element *element, uint32_t channel, uint32_t g, uint32_t band) {
  return channel == 1 && element->msMaskPresent && element->msUsed[g][band] &&
         element->ch[0].bandType[g][band] == NOISE_HCB;
}

} // namespace

void noise_fill(Element *element, uint32_t *seed) {
  for (uint32_t c = 0; c < element->channels; ++c) {
    Channel *ch = &element->ch[c];
    const Channel *left = &element->ch[0];
    for_each_band(&ch->ics, [&](uint32_t line, uint32_t count, uint32_t g, uint32_t band) {
      if (ch->bandType[g][band] != NOISE_HCB) return;
      float *out = ch->spec + line;
      if (correlated(element, c, g, band)) {
        const float ratio = quarter_power_of_two(ch->scale[g][band] - left->scale[g][band]);
        for (uint32_t i = 0; i < count; ++i) out[i] = left->spec[line + i] * ratio;
        return;
      }
      /* Four partial sums, so that the additions do not wait for one another (bands have a
         multiple of four lines). */
      float partial[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (uint32_t i = 0; i < count; ++i) {
        out[i] = (float)(int32_t)next_random(seed);
        partial[i & 3] += out[i] * out[i];
      }
      const float energy = (partial[0] + partial[1]) + (partial[2] + partial[3]);
      /* Band energy 2^(energy / 2), the noise energy counted in quarter steps of
         amplitude. */
      const float scale = quarter_power_of_two(ch->scale[g][band]) / sqrtf(energy);
      for (uint32_t i = 0; i < count; ++i) out[i] *= scale;
    });
  }
}
