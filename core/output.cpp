/*
 * Scales float samples to the word width and clips them before rounding, so that lrintf sees only
 * values that fit.
 */
#include "output.h"

#include <math.h>

void output_words(const float *samples, uint32_t count, int32_t *out, uint32_t stride,
                  uint32_t pcmBits) {
  // 1, 256 or 65536.
  const float scale = (float)(1u << (pcmBits - 16));
  const float top = ldexpf(1.0f, (int)pcmBits - 1); /* exact: 2^15, 2^23 or 2^31 */
  const int32_t highest = (int32_t)((1u << (pcmBits - 1)) - 1);
  for (uint32_t i = 0; i < count; ++i) {
    const float value = samples[i] * scale;
    int32_t word;
    // At 16 bits 32767.5 already becomes 32767; at 32 bits top - 0.5f rounds to 2^31 itself.
    if (value >= top - 0.5f)
      word = highest;
    else if (value > -top)
      word = (int32_t)lrintf(value);
    else
      word = value == value ? -highest - 1 : 0; /* NaN from a damaged frame is silence */
    out[i * stride] = word;
  }
}
