// The version of the core's signal loops a fuzz run exercises: AACD_FUZZ_DSP names it (C, SSE2,
// AVX2), read from the environment of the run; unset, the core chooses as always. The core's
// fuzz build asks for it when it chooses (core/dsp/dsp.cpp); scripts/fuzz.sh runs each target
// that reaches the signal loops once with every version the processor has.
#include <stdlib.h>

extern "C" const char *aacd_fuzz_dsp_version(void) {
  return getenv("AACD_FUZZ_DSP");
}
