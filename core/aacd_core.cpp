// Placeholder until the FAAD2 adapter lands: every call fails cleanly.
#include "aacd_codes.h"
#include "aacd_core.h"

#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

CORE_EXPORT const char *aacd_decode_versionInfo(void) { return "aacd core (unavailable)"; }
CORE_EXPORT int aacd_query_dec_mem(CoreConfig *) { return AACD_ERROR_INIT; }
CORE_EXPORT int aacd_decoder_init(CoreConfig *) { return AACD_ERROR_INIT; }
CORE_EXPORT int aacd_decode_frame(CoreConfig *, FrameInfo *, int32_t *, const uint8_t *, uint32_t) {
  return AACD_ERROR_INIT;
}
