/* One time slot of a QMF-domain signal: 64 complex subbands with the real and imaginary parts
   apart, so that the vector loops take four subbands at a time. A frame of 1024 core samples
   has 32 slots. */
#ifndef AACD_CORE_DSP_QMF_SLOT_H
#define AACD_CORE_DSP_QMF_SLOT_H

#include <stdint.h>

enum : uint32_t { kQmfBands = 64, kQmfFrameSlots = 32 };

struct QmfSlot {
  alignas(16) float re[kQmfBands];
  alignas(16) float im[kQmfBands];
};

#endif
