/* The four functions of the core decoder library (libaacd_core.so). */
#ifndef AACD_CORE_H
#define AACD_CORE_H

#include "aacd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NUL-terminated version text of the core. */
const char *aacd_decode_versionInfo(void);

/* Fills numMemRequests and memRequests[].size; 0 or a core error code. */
int aacd_query_dec_mem(CoreConfig *config);

/* Sets the decoder up in the zero-filled blocks; pcmBits and headerPtr are set. */
int aacd_decoder_init(CoreConfig *config);

/*
 * Decodes one frame from `input` (`length` staged bytes) into `output`
 * (24576 bytes of 32-bit words). 0 or 1: decoded; 51: initialisation error;
 * anything else: decode error. bitsUsed is read in every case.
 */
int aacd_decode_frame(CoreConfig *config, FrameInfo *info, int32_t *output, const uint8_t *input,
                      uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
