#include "dsp.h"

#include <cpuid.h>

/* The tables of each version, defined beside its functions. */
extern const Dsp kDspC;
extern const Dsp kDspSse2;

namespace {

/* SSE2 from the processor's feature bits (cpuid leaf 1, edx bit 26), with FXSR, which the
   system needs to keep the vector registers across task switches. */
bool has_sse2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & bit_SSE2) && (d & bit_FXSAVE);
}

} // namespace

void dsp_init_c(Dsp *dsp) {
  *dsp = kDspC;
}

bool dsp_init_sse2(Dsp *dsp) {
  if (!has_sse2()) return false;
  *dsp = kDspSse2;
  return true;
}

void dsp_init(Dsp *dsp) {
  if (!dsp_init_sse2(dsp)) dsp_init_c(dsp);
}
