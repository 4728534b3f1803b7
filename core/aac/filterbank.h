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

/* The plans of the filter bank's two transforms, the DCT-IV of a long window's 1024 coefficients
   and of a short window's 128; declared here for the tests, which run the inverse MDCT alone. */
struct ImdctPlan;
extern const ImdctPlan kImdctLong;
extern const ImdctPlan kImdctShort;

/* io[0..m) becomes (2/n) times its DCT-IV, m the plan's coefficients and n = 2m; work takes m
   floats. The inverse MDCT of io is this DCT-IV unfolded into 2m samples. */
void filterbank_dct4(const Dsp *dsp, float *io, float *work, const ImdctPlan *plan);

#endif
