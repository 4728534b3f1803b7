#include "dsp/dsp.h"

#if defined(__i386__) || defined(__x86_64__)
#define AACD_HAVE_SSE2 1
#include <cpuid.h>
#endif
#if defined(__arm__) && defined(__linux__)
#define AACD_HAVE_NEON 1
#include <sys/auxv.h>
#endif

/* The tables of each version, defined beside its functions. */
extern const Dsp kDspC;
#ifdef AACD_HAVE_SSE2
extern const Dsp kDspSse2;
#endif
#ifdef AACD_HAVE_NEON
extern const Dsp kDspNeon;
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

#ifdef AACD_HAVE_NEON
/* NEON from the capabilities the kernel hands the process (HWCAP_NEON, bit 12): ARMv7 gives
   user code no way to read the processor's feature registers itself. */
bool has_neon() {
  return (getauxval(AT_HWCAP) & (1ul << 12)) != 0;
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

bool dsp_init_neon(Dsp *dsp) {
#ifdef AACD_HAVE_NEON
  if (!has_neon()) return false;
  *dsp = kDspNeon;
  return true;
#else
  (void)dsp;
  return false;
#endif
}

void dsp_init(Dsp *dsp) {
  if (!dsp_init_sse2(dsp) && !dsp_init_neon(dsp)) dsp_init_c(dsp);
}
