/* Output conversion: one channel's samples into the interleaved words the
   library receives, at the requested sample width. */
#ifndef AACD_CORE_OUTPUT_H
#define AACD_CORE_OUTPUT_H

#include <stdint.h>

/* Writes count samples (in units of 16-bit full scale) rounded and clipped
   to pcmBits (16, 24 or 32) into out[0], out[stride], ... */
void output_words(const float *samples, uint32_t count, int32_t *out, uint32_t stride,
                  uint32_t pcmBits);

#endif
