/* Test-only: the inverse MDCT alone, built on the filter bank's DCT-IV (aac/filterbank.h);
   linked into the tests only (aacd_core_testing), not into the shipped core. */
#ifndef AACD_TESTS_CORE_FILTERBANK_TESTING_H
#define AACD_TESTS_CORE_FILTERBANK_TESTING_H

#include <stdint.h>

#include "dsp/dsp.h"

/* Inverse MDCT of n/2 coefficients into n samples (n = 2048 or 256), unwindowed:
   x[i] = (2/n) * sum_{k=0}^{n/2-1} spectrum[k] * cos(2*pi/n * (i + n0) * (k + 1/2)), n0 = (n/2 +
   1)/2. spectrum is clobbered. Any other n leaves both arrays untouched. */
void imdct(const Dsp *dsp, float *spectrum, float *out, uint32_t n);

#endif
