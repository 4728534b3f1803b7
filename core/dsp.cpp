#include "dsp.h"

#if defined(__i386__) || defined(__x86_64__)
#define AACD_HAVE_SSE2 1
#include <cpuid.h>
#endif

/* The tables of each version, defined beside its functions. */
extern const Dsp kDspC;
#ifdef AACD_HAVE_SSE2
extern const Dsp kDspSse2;
#endif

namespace {

#ifdef AACD_HAVE_SSE2
/* SSE2 from the processor's feature bits (cpuid leaf 1, edx bit 26), with FXSR, which the
   system needs to keep the vector registers across task switches. */
bool has_sse2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & bit_SSE2) && (d & bit_FXSAVE);
}
#endif

} // namespace

void dsp_init_c(Dsp *dsp) {
  *dsp = kDspC;
}

bool dsp_init_sse2(Dsp *dsp) {
#ifdef AACD_HAVE_SSE2
  if (!has_sse2()) return false;
  *dsp = kDspSse2;
  return true;
#else
  (void)dsp;
  return false;
#endif
}

void dsp_init(Dsp *dsp) {
  if (!dsp_init_sse2(dsp)) dsp_init_c(dsp);
}
