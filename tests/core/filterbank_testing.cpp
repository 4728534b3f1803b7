#include "filterbank_testing.h"

#include "aac/filterbank.h"

/* The unwindowed block of 2m samples from the DCT-IV u of size m, with h = m/2:
   x[j] = u[h + j] (j < h), -u[m + h - 1 - j] (h <= j < m) for the first half, and
   x[m + j] = -u[h - 1 - j] (j < h), -u[j - h] (h <= j < m) for the second. The first half is
   odd about its middle and the second even, which the window loops of Dsp use: both read u
   once, from u[h] and from u[0]. */
void imdct(const Dsp *dsp, float *spectrum, float *out, uint32_t n) {
  if (n != 2048 && n != 256) return;
  const uint32_t m = n / 2, h = m / 2;
  filterbank_dct4(dsp, spectrum, out, n == 2048 ? &kImdctLong : &kImdctShort);
  for (uint32_t j = 0; j < h; ++j) out[j] = spectrum[h + j];
  for (uint32_t j = 0; j < m; ++j) out[h + j] = -spectrum[m - 1 - j];
  for (uint32_t j = 0; j < h; ++j) out[m + h + j] = -spectrum[j];
}
