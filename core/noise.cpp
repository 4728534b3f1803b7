#include "noise.h"

#include <math.h>

#include "quant.h"

namespace {

/* The generator x' = a x + c (mod 2^32), and its steps of 2, 3 and 4 as a_k x + c_k, so that
   four values are made from one state at once instead of each waiting for the last. */
const uint32_t kMul = 1664525u, kAdd = 1013904223u;
const uint32_t kMul2 = kMul * kMul, kAdd2 = kMul * kAdd + kAdd;
const uint32_t kMul3 = kMul2 * kMul, kAdd3 = kMul * kAdd2 + kAdd;
const uint32_t kMul4 = kMul3 * kMul, kAdd4 = kMul * kAdd3 + kAdd;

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
      float *out = ch->spectrum + line;
      if (correlated(element, c, g, band)) {
        const float ratio = quarter_power_of_two(ch->scale[g][band] - left->scale[g][band]);
        for (uint32_t i = 0; i < count; ++i) out[i] = left->spectrum[line + i] * ratio;
        return;
      }
      /* Four partial sums, so that the additions do not wait for one another (bands have a
         multiple of four lines). */
      float partial[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      uint32_t state = *seed;
      for (uint32_t i = 0; i < count; i += 4) {
        const int32_t x[4] = {(int32_t)(state * kMul + kAdd), (int32_t)(state * kMul2 + kAdd2),
                              (int32_t)(state * kMul3 + kAdd3), (int32_t)(state * kMul4 + kAdd4)};
        state = (uint32_t)x[3];
        for (uint32_t k = 0; k < 4; ++k) {
          out[i + k] = (float)x[k];
          partial[k] += out[i + k] * out[i + k];
        }
      }
      *seed = state;
      const float energy = (partial[0] + partial[1]) + (partial[2] + partial[3]);
      /* Band energy 2^(energy / 2), the noise energy counted in quarter steps of
         amplitude. */
      const float scale = quarter_power_of_two(ch->scale[g][band]) / sqrtf(energy);
      for (uint32_t i = 0; i < count; ++i) out[i] *= scale;
    });
  }
}
