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
extern const Dsp kDspAvx2;
#endif
#ifdef AACD_HAVE_NEON
extern const Dsp kDspNeon;
#endif

#ifdef AACD_FUZZ_DSP_HOOK
/* Fuzz builds only (the fuzz preset's; never a library that ships): a fuzz target may name the
   version the decoder runs, "C", "SSE2", "AVX2" or "NEON", by defining this function
   (fuzz/dsp_choice.cpp); without it, or where it gives NULL, dsp_init chooses as always. */
extern "C" __attribute__((weak)) const char *aacd_fuzz_dsp_version(void);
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

/* AVX2 (cpuid leaf 7, ebx bit 5) and FMA (leaf 1, ecx bit 12), with AVX (ecx bit 28) and the
   system's keeping of the XMM and YMM registers across task switches: OSXSAVE (ecx bit 27),
   then bits 1 and 2 of XCR0, read by xgetbv. */
bool has_avx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & bit_FMA) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned xcr0, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 6) != 6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0;
}
#endif

#ifdef AACD_HAVE_NEON
/* NEON from the capabilities the kernel hands the process (HWCAP_NEON, bit 12): ARMv7 gives
   user code no way to read the processor's feature registers itself. */
bool has_neon() {
  return (getauxval(AT_HWCAP) & (1ul << 12)) != 0;
}
#endif

#ifdef AACD_FUZZ_DSP_HOOK
bool same_name(const char *a, const char *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

bool init_c(Dsp *dsp) {
  dsp_init_c(dsp);
  return true;
}

/* The version the fuzz target names, if it names one; a version this processor lacks, or an
   unknown name, stops the run rather than fuzz another. */
bool init_named(Dsp *dsp) {
  const char *name = aacd_fuzz_dsp_version ? aacd_fuzz_dsp_version() : nullptr;
  if (!name) return false;
  const struct {
    const char *name;
    bool (*init)(Dsp *);
  } versions[] = {
      {"C", init_c}, {"SSE2", dsp_init_sse2}, {"AVX2", dsp_init_avx2}, {"NEON", dsp_init_neon}};
  for (const auto &version : versions) {
    if (!same_name(name, version.name)) continue;
    if (!version.init(dsp)) __builtin_trap();
    return true;
  }
  __builtin_trap();
}
#endif

} // namespace

void dsp_init_c(Dsp *dsp) {
  *dsp = kDspC;
}

bool dsp_init_avx2(Dsp *dsp) {
#ifdef AACD_HAVE_SSE2
  if (!has_avx2()) return false;
  *dsp = kDspAvx2;
  return true;
#else
  (void)dsp;
  return false;
#endif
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
#ifdef AACD_FUZZ_DSP_HOOK
  if (init_named(dsp)) return;
#endif
  if (!dsp_init_avx2(dsp) && !dsp_init_sse2(dsp) && !dsp_init_neon(dsp)) dsp_init_c(dsp);
}
