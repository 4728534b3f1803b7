/* The records that the decoding stages hand on to each other: one channel
   element's side information, quantised values and spectra. */
#ifndef AACD_CORE_DECODER_H
#define AACD_CORE_DECODER_H

#include <stdint.h>

enum : uint32_t {
  kFrameLength = 1024,
  kShortLength = 128,
  kMaxWindows = 8,
  kMaxBands = 64, /* bands of one window group: 51 long, 15 short at most */
  kMaxTnsFilters = 3,
  kMaxTnsOrder = 12,
  kMaxPulses = 4,
};

/* Codebook numbers of a band (14496-3, 4.6.3). */
enum : uint8_t {
  ZERO_HCB = 0,
  ESC_HCB = 11,
  RESERVED_HCB = 12,
  NOISE_HCB = 13,
  INTENSITY_HCB2 = 14,
  INTENSITY_HCB = 15,
};

struct IcsInfo {
  uint8_t windowSequence;
  uint8_t windowShape;
  uint8_t maxSfb;
  uint8_t numWindows;      /* 1 or 8 */
  uint8_t numWindowGroups; /* 1 for long windows */
  uint8_t groupLength[kMaxWindows];
  uint8_t numSwb;            /* bands of one window */
  uint8_t tnsMaxBands;       /* highest band TNS may filter */
  const uint16_t *swbOffset; /* numSwb + 1 line offsets within a window */
};

struct TnsFilter {
  uint8_t length; /* in bands */
  uint8_t order;
  uint8_t direction; /* 1: from the top band down */
  uint8_t coefBits;  /* 3 or 4: resolution of the coefficients */
  int8_t coef[kMaxTnsOrder];
};

struct TnsData {
  uint8_t present;
  uint8_t numFilters[kMaxWindows];
  TnsFilter filter[kMaxWindows][kMaxTnsFilters];
};

struct PulseData {
  uint8_t present;
  uint8_t count;
  uint16_t position[kMaxPulses]; /* spectral line */
  uint8_t amplitude[kMaxPulses];
};

/* One channel of the element being decoded. Band arrays are indexed by
   window group, then band. */
struct Channel {
  IcsInfo ics;
  uint8_t bandType[kMaxWindows][kMaxBands];
  int16_t scale[kMaxWindows][kMaxBands]; /* scale factor, intensity position or noise energy */
  PulseData pulse;
  TnsData tns;
  /* The values of the bands that carry them come as their powers sign(q) |q|^(4/3), which spares
     inverse quantisation its lookups; pulses are added to the values they stand for. Lines of
     other bands are not written. */
  alignas(16) float spectrum[kFrameLength]; /* aligned for the vector loops */
};

/* A single channel, LFE or channel pair element. */
struct Element {
  uint32_t channels; /* 1 or 2 */
  uint32_t commonWindow;
  uint32_t msMaskPresent; /* 0 none, 1 per band, 2 every band */
  uint8_t msUsed[kMaxWindows][kMaxBands];
  Channel ch[2];
};

/* True for the codebooks that carry quantised values. */
static inline bool band_has_values(uint8_t bandType) {
  return bandType != ZERO_HCB && bandType < RESERVED_HCB;
}

static inline bool band_is_intensity(uint8_t bandType) {
  return bandType == INTENSITY_HCB || bandType == INTENSITY_HCB2;
}

/* Calls fn(lines, count, group, band) for every window's lines of every
   band below max_sfb. */
template <typename Fn> void for_each_band(const IcsInfo *ics, Fn fn) {
  const uint32_t windowLines = ics->numWindows == 8 ? kShortLength : kFrameLength;
  uint32_t window = 0;
  for (uint32_t g = 0; g < ics->numWindowGroups; ++g) {
    for (uint32_t band = 0; band < ics->maxSfb; ++band) {
      const uint32_t start = ics->swbOffset[band];
      const uint32_t count = ics->swbOffset[band + 1] - start;
      for (uint32_t w = 0; w < ics->groupLength[g]; ++w) {
        fn((window + w) * windowLines + start, count, g, band);
      }
    }
    window += ics->groupLength[g];
  }
}

#endif
