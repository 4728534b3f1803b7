/* Checks of a raw_data_block made before FAAD2 decodes it, for element
   sequences that FAAD2 2.10 mishandles. Only the frame's leading elements are
   read: data stream and fill elements carry their lengths, channel elements
   do not. */
#ifndef AACD_CORE_FRAME_CHECK_H
#define AACD_CORE_FRAME_CHECK_H

#include <stdint.h>

#include "aacd_types.h"

/* What the decoder is set up for, as far as the checks need it. */
struct ElementSetup {
  uint32_t channelConfig;
  const ProgConfig *pce; /* NULL unless set up from a program config element */
};

/* AACD_ERROR_NO_ERROR, or the core error the frame is refused with. Reads
   nothing beyond frame[bytes - 1]. */
int check_frame(const ElementSetup *setup, const uint8_t *frame, uint32_t bytes);

#endif
