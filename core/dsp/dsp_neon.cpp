/* The NEON versions of the signal loops (dsp.h) for 32-bit ARM: the loops of dsp_vec.h over the
   NEON layer. This file alone is built for NEON; nothing here is reached unless dsp_init found
   NEON among the processor's capabilities, which it asks in dsp.cpp, built for the baseline. */
#include "dsp/vec_neon.h"

namespace {
/* The loops' widest vector and its word conversions: the layer's four lanes. */
typedef Float4 Wide;
typedef Words WideWords;
typedef Words16 WideWords16;
} // namespace

/* The loops, after the layer they are written over. */
#include "dsp/dsp_vec.h"

extern const Dsp kDspNeon = kVectorDsp;
