// Staging of host input: bytes are copied into one fixed block and consumed from the front.
#include "buf/staging.h"

#include <string.h>

// Moves the unconsumed bytes to the start of the block once less than one threshold of
// space is left behind them.
static void buf_compact(InnerBuf *inner) {
  if (inner->offset == 0 || inner->capacity - inner->offset >= inner->threshold) return;
  memmove(inner->data, inner->data + inner->offset, inner->filled);
  inner->offset = 0;
}

uint32_t buf_stage_input(InnerBuf *inner, const uint8_t *src, uint32_t len, uint32_t *consumed,
                         uint32_t framed) {
  if (src == NULL) return inner->filled == 0 ? AACDEC_END_OF_STREAM : AACDEC_OK;

  // A counter beyond the buffer is a host error: nothing is taken from it.
  uint32_t incoming = *consumed < len ? len - *consumed : 0;
  uint32_t room = inner->threshold - inner->filled;
  // incoming < room is filled + incoming < threshold without the u32 wrap-around.
  uint32_t result = (framed == 0 && incoming < room) ? AACDEC_NEED_MORE_DATA : AACDEC_OK;
  buf_compact(inner);
  uint32_t take = incoming > room ? room : incoming;
  if (take != 0) memcpy(inner->data + inner->offset + inner->filled, src + *consumed, take);
  inner->filled += take;
  *consumed += take;
  return result;
}

void buf_skip(InnerBuf *inner, uint32_t n) {
  inner->offset += n;
  inner->filled -= n;
}

int buf_reset(InnerBuf *inner, uint32_t capacity, uint32_t threshold) {
  inner->offset = 0;
  inner->filled = 0;
  inner->capacity = capacity;
  inner->threshold = threshold;
  if (inner->data == NULL) return AACDEC_ERR_MEM_QUERY; // 4: there is no block to clear
  memset(inner->data, 0, capacity);
  return AACDEC_OK;
}
