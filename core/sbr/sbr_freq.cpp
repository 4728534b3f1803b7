/* The frequency band tables of SBR (14496-3, 4.6.18.3.2 and 4.6.18.6.3): the master table
   from the start and stop bands, the hi-res, lo-res and noise floor tables, the patches of the
   HF generator and the limiter bands. Each table is checked against its limits as it is built. */
#include <string.h>

#include "libm_versions.h"
#include "sbr/sbr.h"
#include "tables/sbr_tables.h"

namespace {

const SbrRateTable *rate_table(uint32_t rate) {
  for (const SbrRateTable &t : kSbrRates)
    if (t.rate == rate) return &t;
  return nullptr;
}

// Insertion sort in place, ascending, for the short lists of band widths and limiter borders;
// equal values stay side by side, which build_limiter relies on to drop duplicates.
void sort_bytes(uint8_t *v, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    const uint8_t x = v[i];
    uint32_t j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

/* floor(x + 1/2) */
int32_t round_half_up(double x) {
  return static_cast<int32_t>(floor(x + 0.5));
}

/* The widths of `bands` bands growing geometrically from a to b, sorted; false if a width is
   not positive. */
bool geometric_widths(uint32_t a, uint32_t b, uint32_t bands, uint8_t *widths) {
  int32_t previous = static_cast<int32_t>(a);
  for (uint32_t k = 0; k < bands; ++k) {
    // The borders are rounded, not the widths, so the errors do not add up and the widths sum to b
    // - a. From 10 to 20 in two bands the middle border is 14.14, rounded to 14, and the widths
    // are 4 and 6.
    const int32_t next =
        round_half_up(a * pow(static_cast<double>(b) / a, static_cast<double>(k + 1) / bands));
    // Too many bands for the span make two borders round to the same subband: 10 to 20 in 12 bands
    // gives 10.59 and 11.22, both 11.
    if (next - previous <= 0) return false;
    widths[k] = static_cast<uint8_t>(next - previous);
    previous = next;
  }
  sort_bytes(widths, bands);
  return true;
}

bool master_linear(uint32_t k0, uint32_t k2, uint32_t alterScale, SbrFreqTables *t) {
  const uint32_t dk = alterScale ? 2 : 1;
  // The count is kept even, so bands * dk can miss k2 - k0 by a little. A span of 11 gives 10
  // bands of width 1, one subband short, or with alterScale 6 bands of width 2, one too many.
  const uint32_t bands = alterScale ? 2 * ((k2 - k0 + 2) >> 2) : 2 * ((k2 - k0) >> 1);
  if (bands < 1 || bands > kSbrMaxMaster) return false;
  uint8_t widths[kSbrMaxMaster];
  for (uint32_t k = 0; k < bands; ++k) widths[k] = static_cast<uint8_t>(dk);
  int32_t diff = static_cast<int32_t>(k2) - static_cast<int32_t>(k0 + bands * dk);
  /* The difference taken from the first bands or given to the last ones. */
  int32_t k = diff < 0 ? 0 : static_cast<int32_t>(bands) - 1;
  const int32_t step = diff < 0 ? 1 : -1;
  // Each turn changes one width by one subband and brings diff one nearer to zero. In the span of
  // 11, the last of the 10 bands grows to 2, or the first of the 6 shrinks to 1.
  while (diff != 0) {
    if (k < 0 || k >= static_cast<int32_t>(bands)) return false;
    widths[k] = static_cast<uint8_t>(widths[k] - step);
    if (widths[k] == 0) return false;
    k += step;
    diff += step;
  }
  t->nMaster = static_cast<uint8_t>(bands);
  t->master[0] = static_cast<uint8_t>(k0);
  for (uint32_t i = 1; i <= bands; ++i)
    t->master[i] = static_cast<uint8_t>(t->master[i - 1] + widths[i - 1]);
  return true;
}

bool master_log(uint32_t k0, uint32_t k2, uint32_t freqScale, uint32_t alterScale,
                SbrFreqTables *t) {
  // Indexed by freqScale - 1, so freqScale must be 1 to 3; the caller sends 0 to master_linear.
  static const uint8_t kBandsPerOctave[3] = {12, 10, 8};
  const double bands = kBandsPerOctave[freqScale - 1];
  const double warp = alterScale ? 1.3 : 1.0;
  // A wide range is split an octave above k0, and only the upper region is thinned by warp. With
  // k0 = 16, k2 = 48 and 12 bands per octave, 16 to 32 gets 12 bands and 32 to 48 gets 8, or 6
  // with alterScale.
  const bool twoRegions = k2 > 2.2449 * k0;
  const uint32_t k1 = twoRegions ? 2 * k0 : k2;
  const int32_t bands0 =
      2 * round_half_up(bands * log(static_cast<double>(k1) / k0) / (2 * log(2.0)));
  if (bands0 < 1 || bands0 > static_cast<int32_t>(kSbrMaxMaster)) return false;
  uint8_t widths0[kSbrMaxMaster], widths1[kSbrMaxMaster];
  if (!geometric_widths(k0, k1, static_cast<uint32_t>(bands0), widths0)) return false;
  int32_t bands1 = 0;
  if (twoRegions) {
    bands1 = 2 * round_half_up(bands * log(static_cast<double>(k2) / k1) / (2 * log(2.0) * warp));
    if (bands1 < 1 || bands0 + bands1 > static_cast<int32_t>(kSbrMaxMaster)) return false;
    if (!geometric_widths(k1, k2, static_cast<uint32_t>(bands1), widths1)) return false;
    const int32_t max0 = widths0[bands0 - 1];
    // Widths should not drop where the upper region begins, so its narrowest band takes subbands
    // from its widest. Half their difference is the limit, and the sum is unchanged, so the table
    // still ends at k2. With max0 = 5 and upper widths from 3 to 6, one subband moves and they
    // become 4 and 5.
    if (widths1[0] < max0) {
      const int32_t change = max0 - widths1[0];
      const int32_t room = (widths1[bands1 - 1] - widths1[0]) >> 1;
      const int32_t moved = change < room ? change : room;
      widths1[0] = static_cast<uint8_t>(widths1[0] + moved);
      widths1[bands1 - 1] = static_cast<uint8_t>(widths1[bands1 - 1] - moved);
      sort_bytes(widths1, static_cast<uint32_t>(bands1));
    }
  }
  t->nMaster = static_cast<uint8_t>(bands0 + bands1);
  t->master[0] = static_cast<uint8_t>(k0);
  for (int32_t i = 1; i <= bands0; ++i)
    t->master[i] = static_cast<uint8_t>(t->master[i - 1] + widths0[i - 1]);
  for (int32_t i = 1; i <= bands1; ++i)
    t->master[bands0 + i] = static_cast<uint8_t>(t->master[bands0 + i - 1] + widths1[i - 1]);
  return true;
}

/* The patches of the HF generator, copies of the low band into the high band. */
bool build_patches(uint32_t outputRate, SbrFreqTables *t) {
  const uint32_t k0 = t->k0, kx = t->kx, end = t->kx + t->m;
  const uint32_t goal = static_cast<uint32_t>(round_half_up(2.048e6 / outputRate));
  uint32_t k = t->nMaster;
  // k becomes the first master border at or above goal, 43 for 48000 Hz. The search needs no bound
  // because the last master border equals end, which is above goal here.
  if (goal < end) {
    for (k = 0; t->master[k] < goal; ++k) {
    }
  }
  uint32_t msb = k0, usb = kx, patches = 0, sb = 0;
  // Each round seeks one patch from usb upwards; the guard ends a search that makes no progress.
  for (uint32_t guard = 0;; ++guard) {
    if (guard > kSbrMaxMaster) return false;
    int32_t j = static_cast<int32_t>(k) + 1;
    uint32_t odd;
    do {
      if (--j < 0) return false;
      sb = t->master[j];
      // odd makes the distance from source to target, sb - k0 + odd, even: with k0 = 10 and sb =
      // 25 it is 1 and the shift is 16. The loop walks down to the highest border that the source
      // below k0 can reach.
      odd = (sb - 2 + k0) & 1;
    } while (sb > k0 - 1 + msb - odd);
    const uint32_t count = sb > usb ? sb - usb : 0;
    if (count > 0) {
      // A count above k0 - odd would put the start of the source below subband 0.
      if (patches >= kSbrMaxPatches || count > k0 - odd) return false;
      t->patchSubbands[patches] = static_cast<uint8_t>(count);
      t->patchStart[patches] = static_cast<uint8_t>(k0 - odd - count);
      usb = sb;
      msb = sb;
      ++patches;
    } else {
      // Nothing was gained above usb, so the next round searches again with the reach measured
      // from kx.
      msb = kx;
    }
    // Once a patch ends within three subbands of the goal, the following ones aim at the top of
    // the table.
    if (t->master[k] - sb < 3) k = t->nMaster;
    if (sb == end) break;
  }
  // A narrow last patch is dropped, and sbr_hf_generate clears the subbands it would have filled.
  // This is why the loop may collect one patch more than the next check lets through.
  if (patches > 1 && t->patchSubbands[patches - 1] < 3) --patches;
  if (patches == 0 || patches > kSbrMaxPatches - 1) return false;
  t->patches = static_cast<uint8_t>(patches);
  return true;
}

bool contains(const uint8_t *v, uint32_t n, uint32_t x) {
  for (uint32_t i = 0; i < n; ++i)
    if (v[i] == x) return true;
  return false;
}

void remove_at(uint8_t *v, uint32_t *n, uint32_t i) {
  memmove(v + i, v + i + 1, *n - i - 1);
  --*n;
}

/* Limiter bands: the lo-res borders and the patch borders, neighbours closer than a fraction of
   an octave merged. */
void build_limiter(uint32_t limiterBands, SbrFreqTables *t) {
  if (limiterBands == 0) {
    t->nLimiter = 1;
    t->limiter[0] = t->low[0];
    t->limiter[1] = t->low[t->nLow];
    return;
  }
  uint8_t borders[kSbrMaxPatches + 1] = {0};
  borders[0] = t->kx;
  for (uint32_t p = 0; p < t->patches; ++p)
    borders[p + 1] = static_cast<uint8_t>(borders[p] + t->patchSubbands[p]);
  uint8_t *lim = t->limiter;
  uint32_t n = t->nLow + 1;
  memcpy(lim, t->low, n);
  // The inner patch borders alone are added; kx is already there as low[0].
  for (uint32_t p = 1; p < t->patches; ++p) lim[n++] = borders[p];
  sort_bytes(lim, n);
  const float merge = kSbrLimiterMerge[limiterBands - 1];
  uint32_t k = 1;
  // Each turn either advances k or removes an entry, so the loop ends. Of two close neighbours a
  // patch border outlives a plain lo-res one, and two different patch borders both stay. Entry 0
  // is kx, itself a patch border, so it is never removed.
  while (k < n) {
    if (lim[k] >= merge * lim[k - 1]) {
      ++k;
    } else if (lim[k] == lim[k - 1]) {
      remove_at(lim, &n, k);
    } else if (contains(borders, t->patches + 1, lim[k])) {
      if (contains(borders, t->patches + 1, lim[k - 1]))
        ++k;
      else
        remove_at(lim, &n, k - 1);
    } else {
      remove_at(lim, &n, k);
    }
  }
  /* Borders too close together all: one band over the patches. */
  if (n < 2) {
    lim[0] = borders[0];
    lim[1] = borders[t->patches];
    n = 2;
  }
  t->nLimiter = static_cast<uint8_t>(n - 1);
}

} // namespace

// Builds the tables in order of dependence: master, hi-res, lo-res, noise, patches, limiter. On
// false they may be half filled; sbr_read_extension keeps the result in el->valid, which must be
// tested before they are used.
bool sbr_freq_tables(const SbrHeader *h, uint32_t outputRate, SbrFreqTables *t) {
  const SbrRateTable *rt = rate_table(outputRate);
  if (!rt) return false;
  memset(t, 0, sizeof(*t));
  const int32_t k0 = rt->startMin + rt->startOffset[h->startFreq];
  int32_t k2;
  if (h->stopFreq < 14)
    k2 = rt->stopMin + rt->stopOffset[h->stopFreq];
  else
    k2 = (h->stopFreq == 14 ? 2 : 3) * k0;
  if (k2 > 64) k2 = 64;
  // The span allowed shrinks as the rate grows. With k0 = 24 and stopFreq 15, k2 is 72 cut to 64:
  // the span of 40 passes at 32000 Hz and fails at 48000 Hz.
  const int32_t maxSpan = outputRate <= 32000 ? 48 : outputRate == 44100 ? 35 : 32;
  if (k0 < 1 || k0 >= k2 || k0 > static_cast<int32_t>(kSbrLowSubbands) || k2 - k0 > maxSpan)
    return false;
  t->k0 = static_cast<uint8_t>(k0);
  t->k2 = static_cast<uint8_t>(k2);
  const bool ok = h->freqScale == 0 ? master_linear(k0, k2, h->alterScale, t)
                                    : master_log(k0, k2, h->freqScale, h->alterScale, t);
  if (!ok || t->master[t->nMaster] != k2) return false;
  // The crossover skips the first xoverBand master bands, and at least one must remain.
  if (h->xoverBand >= t->nMaster) return false;

  t->nHigh = static_cast<uint8_t>(t->nMaster - h->xoverBand);
  if (t->nHigh > kSbrMaxBands) return false;
  memcpy(t->high, t->master + h->xoverBand, t->nHigh + 1u);
  t->kx = t->high[0];
  t->m = static_cast<uint8_t>(t->high[t->nHigh] - t->kx);
  if (t->kx > kSbrLowSubbands || t->kx + t->m > 64 || t->m > kSbrMaxBands) return false;
  t->nLow = static_cast<uint8_t>((t->nHigh + 1) / 2);
  t->low[0] = t->high[0];
  // Lo-res bands join hi-res bands in pairs; when nHigh is odd the first stands alone. Five hi-res
  // bands give the borders high[0], high[1], high[3] and high[5]. time_neighbour in the level
  // decoding uses the same mapping.
  for (uint32_t k = 1; k <= t->nLow; ++k) t->low[k] = t->high[2 * k - (t->nHigh & 1)];

  int32_t noise = 1;
  if (h->noiseBands) {
    noise = round_half_up(h->noiseBands * log(static_cast<double>(k2) / t->kx) / log(2.0));
    if (noise < 1) noise = 1;
  }
  if (noise > static_cast<int32_t>(kSbrMaxNoiseBands)) return false;
  t->nNoise = static_cast<uint8_t>(noise);
  uint32_t index = 0;
  t->noise[0] = t->low[0];
  for (uint32_t k = 1; k <= t->nNoise; ++k) {
    // Shares the remaining lo-res bands among the remaining noise bands, so the last border is
    // low[nLow]. Seven over three gives the indices 2, 4 and 7.
    index += (t->nLow - index) / (t->nNoise + 1 - k);
    t->noise[k] = t->low[index];
  }
  // With fewer lo-res bands than noise bands a border repeats, and the empty band is refused.
  for (uint32_t k = 0; k < t->nNoise; ++k)
    if (t->noise[k] >= t->noise[k + 1]) return false;

  // The patches come before the limiter, which takes their widths as borders.
  if (!build_patches(outputRate, t)) return false;
  build_limiter(h->limiterBands, t);
  return true;
}
