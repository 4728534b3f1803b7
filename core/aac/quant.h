/* Inverse quantisation and the stereo tools of a channel pair. */
#ifndef AACD_CORE_QUANT_H
#define AACD_CORE_QUANT_H

#include <stdint.h>

#include "aac/decoder.h"
#include "dsp/dsp.h"

/* q from its power sign(q) |q|^(4/3) as the power table holds it, |q| <= 8207 (0 for a value
   that is no such power). */
int32_t quant_value_of_power(float power);

/* 2^(steps / 4). */
float quarter_power_of_two(int32_t steps);

/* Pulses added to the quantised values (whose powers the lines hold), then the lines of every
   band that carries values become sign(q) |q|^(4/3) 2^((sf - 100) / 4); the lines of zero,
   noise and intensity bands become 0. */
void quant_dequantise(const Dsp *dsp, Channel *ch);

/* M/S: left and right rebuilt from mid and side where the band is marked,
   except in noise and intensity bands. */
void stereo_mid_side(const Dsp *dsp, Element *element);

/* Intensity bands of the right channel: the left channel's lines scaled by
   2^(-position / 4), with the sign of the codebook, inverted where M/S marks
   the band. */
void stereo_intensity(const Dsp *dsp, Element *element);

#endif
