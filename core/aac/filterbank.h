/* Filter bank of AAC-LC: inverse MDCT, windowing and overlap-add of one channel. */
#ifndef AACD_CORE_FILTERBANK_H
#define AACD_CORE_FILTERBANK_H

#include <stdint.h>

#include "dsp/dsp.h"

enum : uint32_t {
  ONLY_LONG_SEQUENCE = 0,
  LONG_START_SEQUENCE = 1,
  EIGHT_SHORT_SEQUENCE = 2,
  LONG_STOP_SEQUENCE = 3
};
enum : uint32_t { WINDOW_SINE = 0, WINDOW_KBD = 1 };

/* Where a frame's output goes as words: out[0], out[stride], ... at pcmBits (see Dsp::words). */
struct PcmOut {
  int32_t *words;
  uint32_t stride;
  uint32_t pcmBits;
};

/* One channel's frame: spectrum holds 1024 coefficients (eight short windows of 128, one after the
   other, for EIGHT_SHORT_SEQUENCE) and is used as scratch; overlap holds the 1024 samples saved
   from the previous frame and receives the new ones. The frame's 1024 output samples go to pcm,
   or without pcm to time[0..1023] as floats; time is 2048 floats of scratch either way. A window
   sequence outside the four above is taken as ONLY_LONG_SEQUENCE, a non-zero shape as
   WINDOW_KBD. */
void filterbank(const Dsp *dsp, float *spectrum, float *overlap, float *time,
                uint32_t windowSequence, uint32_t windowShape, uint32_t prevWindowShape,
                const PcmOut *pcm);

/* Inverse MDCT of n/2 coefficients into n samples (n = 2048 or 256), unwindowed:
   x[i] = (2/n) * sum_{k=0}^{n/2-1} spectrum[k] * cos(2*pi/n * (i + n0) * (k + 1/2)), n0 = (n/2 +
   1)/2. spectrum is clobbered. Any other n leaves both arrays untouched. */
void imdct(const Dsp *dsp, float *spectrum, float *out, uint32_t n);

/* Tables written by gen/gen_windows.py into filterbank_tables.cpp. */
/* Rising halves of the windows; the falling half is the same read backwards. */
extern const float kWindowSineLong[1024];
extern const float kWindowKbdLong[1024];
extern const float kWindowSineShort[128];
extern const float kWindowKbdShort[128];
/* The rising half of the long stop window: zeros, the short rise, ones; read backwards, the
   falling half of the long start window. */
extern const float kWindowSineLongStop[1024];
extern const float kWindowKbdLongStop[1024];
/* exp(-i*2*pi*(j + 1/8)/n), j < n/4; the Pre ones carry the factor 2/n. */
extern const float kImdctLongPreCos[512];
extern const float kImdctLongPreSin[512];
extern const float kImdctLongPostCos[512];
extern const float kImdctLongPostSin[512];
extern const float kImdctShortPreCos[64];
extern const float kImdctShortPreSin[64];
extern const float kImdctShortPostCos[64];
extern const float kImdctShortPostSin[64];
/* Twiddles of the complex transform's passes, in the order filterbank.cpp runs them. */
extern const float kFft512Twiddle[1016];
extern const float kFft64Twiddle[120];
extern const uint16_t kBitReverse512[512];
extern const uint16_t kBitReverse64[64];

#endif
