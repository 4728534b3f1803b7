/* The SSE2 versions of the signal loops (dsp.h): the loops of dsp_vec.h over the SSE2 layer.
   This file alone is built for SSE2, and relies on the 16-byte stack alignment that the core's
   exported functions restore (aacd_core.cpp); nothing here is reached unless dsp_init found
   SSE2, which it asks in dsp.cpp, built for any i686. */
#include "dsp/vec_sse2.h"

namespace {
/* The loops' widest vector and its word conversions: the layer's four lanes. */
typedef Float4 Wide;
typedef Words WideWords;
typedef Words16 WideWords16;
} // namespace

/* The loops, after the layer they are written over. */
#include "dsp/dsp_vec.h"

extern const Dsp kDspSse2 = kVectorDsp;
