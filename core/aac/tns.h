/* Temporal noise shaping: all-pole filters run over ranges of the spectrum. */
#ifndef AACD_CORE_TNS_H
#define AACD_CORE_TNS_H

#include "aac/decoder.h"
#include "dsp/dsp.h"

void tns_apply(const Dsp *dsp, Channel *ch);

#endif
