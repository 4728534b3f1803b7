/*
 * Places each window's filters from the top band downwards, converts their quantised coefficients
 * to direct form and filters the spectrum in place. The lines must already be dequantised and
 * through the stereo tools.
 */
#include "aac/tns.h"

#include "tables/band_tables.h"

namespace {

uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a < b ? a : b;
  return m < c ? m : c;
}

/* Reflection coefficients from their quantised values (-8..7: four bits at most, sign-extended),
   then the direct-form filter coefficients lpc[1..order] by the step-up recursion. */
void filter_coefficients(const TnsFilter *filter, float *lpc) {
  const float *coefficients = kTnsCoefficients[filter->coefBits - 3];
  float reflection[kMaxTnsOrder];
  for (uint32_t i = 0; i < filter->order; ++i) reflection[i] = coefficients[filter->coef[i] + 8];
  float previous[kMaxTnsOrder + 1];
  lpc[0] = 1.0f;
  for (uint32_t m = 1; m <= filter->order; ++m) {
    // The order m - 1 coefficients are saved first, since lpc[i] and lpc[m - i] each need the
    // other's old value.
    for (uint32_t i = 1; i < m; ++i) previous[i] = lpc[i];
    for (uint32_t i = 1; i < m; ++i) lpc[i] = previous[i] + reflection[m - 1] * previous[m - i];
    lpc[m] = reflection[m - 1];
  }
}

} // namespace

void tns_apply(const Dsp *dsp, Channel *ch) {
  const TnsData *tns = &ch->tns;
  if (!tns->present) return;
  const IcsInfo *ics = &ch->ics;
  const uint32_t windowLines = ics->numWindows == 8 ? kShortLength : kFrameLength;
  for (uint32_t w = 0; w < ics->numWindows; ++w) {
    uint32_t top = ics->numSwb;
    for (uint32_t f = 0; f < tns->numFilters[w]; ++f) {
      const TnsFilter *filter = &tns->filter[w][f];
      // Unsigned, so a length beyond the remaining bands must stop at 0. From 49 bands, lengths 20
      // and 40 cover bands 29..48 and 0..28.
      const uint32_t bottom = top > filter->length ? top - filter->length : 0;
      const uint32_t start = ics->swbOffset[min3(bottom, ics->tnsMaxBands, ics->maxSfb)];
      const uint32_t end = ics->swbOffset[min3(top, ics->tnsMaxBands, ics->maxSfb)];
      top = bottom;
      // Both ends share the same limits, so a filter wholly above them has an empty range.
      if (!filter->order || end <= start) continue;
      float lpc[kMaxTnsOrder + 1];
      filter_coefficients(filter, lpc);
      dsp->tns_filter(ch->spectrum + w * windowLines + start, end - start, lpc, filter->order,
                      filter->direction != 0);
    }
  }
}
