/* Perceptual noise substitution: noise bands filled with random lines of
   the band's energy. */
#ifndef AACD_CORE_NOISE_H
#define AACD_CORE_NOISE_H

#include <stdint.h>

#include "aac/decoder.h"
#include "dsp/dsp.h"

/* Fills the noise bands of the element's channels; seed is the instance's
   random state. Where both channels of a pair are noise in an M/S band, the
   right channel takes the left channel's noise at its own energy. */
void noise_fill(const Dsp *dsp, Element *element, uint32_t *seed);

#endif
