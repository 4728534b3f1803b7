/* The AVX2 versions of the signal loops (dsp.h): the loops of dsp_vec.h over the AVX2 layer,
   eight lanes wide and with fused multiply-adds. This file alone is built for AVX2 and FMA;
   nothing here is reached unless dsp_init found both, and the system's keeping of the 256-bit
   registers, which it asks in dsp.cpp, built for any i686. The core's exported functions give
   the stack 16-byte alignment (aacd_core.cpp); a loop that spills a 256-bit register realigns
   its own frame to 32. */
#include "dsp/vec_avx2.h"

/* The loops, after the layer they are written over. */
#include "dsp/dsp_vec.h"

extern const Dsp kDspAvx2 = kVectorDsp;
