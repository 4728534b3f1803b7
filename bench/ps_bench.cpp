// The parametric stereo stage alone: prints the CPU time per frame of ps_apply (32 QMF slots)
// for each layout, with and without phases, over a noise-like mono signal in the given number
// of QMF bands, with the parameters changing every frame in four envelopes.
//
//   ps_bench [FRAMES] [BANDS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "ps/ps.h"

namespace {

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

PsFrame frame_of(uint32_t index, bool layout34, bool phases) {
  PsFrame f;
  ps_hold(&f);
  f.envelopes = 4;
  f.layout34 = layout34;
  f.phases = phases;
  for (uint32_t e = 0; e < 4; ++e) {
    f.border[e] = uint8_t(8 * e + 7);
    for (uint32_t b = 0; b < kPsMaxParBands; ++b) {
      f.iid[e][b] = int8_t(int((index + e + b) % 15) - 7);
      f.icc[e][b] = uint8_t((index + 3 * e + b) % 8);
    }
    for (uint32_t b = 0; b < kPsMaxPhaseBands; ++b) {
      f.ipd[e][b] = uint8_t((index + b) % 8);
      f.opd[e][b] = uint8_t((index + e) % 8);
    }
  }
  return f;
}

} // namespace

int main(int argc, char **argv) {
  const uint32_t frames = argc > 1 ? uint32_t(atoi(argv[1])) : 4000;
  const uint32_t bands = argc > 2 ? uint32_t(atoi(argv[2])) : 48;
  Dsp dsp;
  dsp_init(&dsp);
  static PsState state;
  std::vector<QmfSlot> input(kQmfFrameSlots + kPsLookAhead), left(input.size()),
      right(kQmfFrameSlots);
  uint32_t seed = 1;
  for (QmfSlot &slot : input) {
    for (uint32_t k = 0; k < kQmfBands; ++k) {
      seed = seed * 1664525u + 1013904223u;
      slot.re[k] = k < bands ? float(int32_t(seed) >> 18) : 0.0f;
      slot.im[k] = k < bands ? float(int32_t(seed << 14) >> 18) : 0.0f;
    }
  }
  printf("ps_apply, %u QMF bands with signal, %u frames each\n", bands, frames);
  for (bool layout34 : {false, true}) {
    for (bool phases : {false, true}) {
      ps_reset(&state);
      double best = 1e30;
      for (int pass = 0; pass < 3; ++pass) {
        const double start = cpu_seconds();
        for (uint32_t i = 0; i < frames; ++i) {
          const PsFrame f = frame_of(i, layout34, phases);
          left = input;
          ps_apply(&state, &dsp, &f, left.data(), right.data(), bands);
        }
        const double took = cpu_seconds() - start;
        if (took < best) best = took;
      }
      printf("  %s layout, %s: %.2f us per frame\n", layout34 ? "34-band" : "20-band",
             phases ? "IPD/OPD" : "no phases", 1e6 * best / frames);
    }
  }
  printf("PsState: %zu bytes\n", sizeof(PsState));
  return 0;
}
