// Parametric stereo on its own: ps_data() of any content and length, each frame's parameters
// applied to a QMF signal made from the input. The first byte chooses the QMF bands with
// signal; then each frame is a length byte and that many bytes of ps_data(). Every frame read
// is checked against the bounds the mixing relies on, and the output must stay finite.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ps/ps.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

void check_frame(const PsFrame &f, bool read) {
  if (!read) {
    check(f.envelopes == 0);
    return;
  }
  check(f.envelopes <= kPsMaxEnvelopes);
  const int limit = f.iidFine ? 15 : 7;
  for (uint32_t e = 0; e < f.envelopes; ++e) {
    check(f.border[e] < kQmfFrameSlots && (e == 0 || f.border[e] > f.border[e - 1]));
    for (uint32_t b = 0; b < kPsMaxParBands; ++b) {
      check(abs(f.iid[e][b]) <= limit && f.icc[e][b] <= 7);
    }
    for (uint32_t b = 0; b < kPsMaxPhaseBands; ++b) check(f.ipd[e][b] <= 7 && f.opd[e][b] <= 7);
  }
  check(f.envelopes == 0 || f.border[f.envelopes - 1] == kQmfFrameSlots - 1);
}

struct Work {
  PsState state;
  Dsp dsp;
  QmfSlot left[kQmfFrameSlots + kPsLookAhead], right[kQmfFrameSlots];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static Work work; /* too large for the stack of every run; set up afresh below */
  ps_reset(&work.state);
  dsp_init(&work.dsp);
  const uint32_t bands = data[0] % 65;
  size_t at = 1;
  uint32_t seed = 1;
  while (at < size) {
    const uint32_t length = data[at++];
    const uint32_t bytes = uint32_t(length <= size - at ? length : size - at);
    Bits bits;
    bits_init(&bits, data + at, bytes);
    PsFrame frame;
    const bool read = ps_read(&work.state, &bits, 0, bytes * 8, &frame);
    check_frame(frame, read);
    at += bytes;
    for (QmfSlot &slot : work.left) {
      for (uint32_t k = 0; k < kQmfBands; ++k) {
        seed = seed * 1664525u + 1013904223u;
        slot.re[k] = float(int32_t(seed) >> 16);
        slot.im[k] = float(int32_t(seed << 16) >> 16);
      }
    }
    ps_apply(&work.state, &work.dsp, &frame, work.left, work.right, bands);
    for (uint32_t n = 0; n < kQmfFrameSlots; ++n) {
      for (uint32_t k = 0; k < kQmfBands; ++k) {
        check(isfinite(work.left[n].re[k] + work.left[n].im[k]));
        check(isfinite(work.right[n].re[k] + work.right[n].im[k]));
      }
    }
  }
  return 0;
}
