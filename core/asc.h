/* AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) for the set-ups the core uses. */
#ifndef AACD_CORE_ASC_H
#define AACD_CORE_ASC_H

#include <stdint.h>

#include "aacd_types.h"

enum { ASC_MAX_BYTES = 64 };

struct AscRequest {
  uint32_t samplingIndex;
  uint32_t channelConfig; /* 0 when pce is given */
  const ProgConfig *pce;  /* program config element, or NULL */
  uint32_t sbrAtCoreRate; /* 1: explicit SBR signalling with the core's rate */
};

/* Writes the config into out (ASC_MAX_BYTES); returns its length in bytes. */
uint32_t asc_write(const AscRequest *request, uint8_t *out);

/* A count or tag of the record, clipped to its field's width as written. */
uint32_t pce_field(int32_t value, uint32_t width);

/* Channels that a program config element describes. */
uint32_t pce_channel_count(const ProgConfig *pce);

#endif
