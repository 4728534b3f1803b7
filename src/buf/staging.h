/* Staging of host input: bytes are copied into one fixed block and consumed from the front. */
#ifndef AACD_BUF_STAGING_H
#define AACD_BUF_STAGING_H

#include "aacd_codes.h"
#include "aacd_types.h"

/* Copies what the host's buffer still holds after *consumed into the block, at most up to the
 * threshold, and advances *consumed. AACDEC_NEED_MORE_DATA while unframed input stays below the
 * threshold; AACDEC_END_OF_STREAM for no input with nothing staged; else AACDEC_OK.
 * (Formerly InputBufHandle.) */
uint32_t buf_stage_input(InnerBuf *inner, const uint8_t *src, uint32_t len, uint32_t *consumed,
                         uint32_t framed);

/* Uses up n staged bytes from the front; n <= filled. */
void buf_skip(InnerBuf *inner, uint32_t n);

/* Empties the buffer and zeroes its block; AACDEC_ERR_MEM_QUERY when it has no block.
 * (Formerly ResetInnerBuf.) */
int buf_reset(InnerBuf *inner, uint32_t capacity, uint32_t threshold);

#endif
