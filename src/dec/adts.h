/* The ADTS header parser. */
#ifndef AACD_DEC_ADTS_H
#define AACD_DEC_ADTS_H

#include "aacd_types.h"

enum {
  /* No acceptable header within the search limits. */
  AACD_ADTS_NOT_FOUND = -1,
  /* A syncword whose header (7 bytes, 9 with crc_check) runs past the staged bytes: the frame
   * has not fully arrived. headerBits / 8 is then the offset of that syncword's first byte;
   * the bytes before it may be consumed, the syncword and what follows must stay staged. */
  AACD_ADTS_CUT_OFF = -2,
};

/* Searches the reader's window (started by bs_readinit) from headerBits on for the first
 * acceptable header within the staging threshold and stores it in `header`: 0, with headerBits
 * at the first payload bit and dec->nonLcProfile set for a profile other than LC; otherwise one
 * of the values above. */
int get_adts_header(AACDecInstance *dec, HeaderInfo *header);

#endif
