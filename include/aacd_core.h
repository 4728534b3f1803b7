/* The four functions of the core decoder library (libaacd_core.so). */
#ifndef AACD_CORE_H
#define AACD_CORE_H

#include "aacd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NUL-terminated version text of the core. */
const char *aacd_decode_versionInfo(void);

/* What the library may tell the core about the stream before asking for its memory: a
   little-endian word in the core's bytes at AACD_STREAM_WORD_OFFSET of CoreConfig, set before
   aacd_query_dec_mem and kept until the next query (the core never writes it). */
#define AACD_STREAM_WORD_OFFSET offsetof(CoreConfig, coreArea3)
enum {
  AACD_STREAM_SBR = 1u, /* the stream's configuration announces SBR (explicit signalling) */
  AACD_STREAM_PS = 2u   /* and parametric stereo */
};

/* Fills numMemRequests, memRequests[].size and the requests' words (which go with the blocks to
   aacd_decoder_init); 0 or a core error code. With headerPtr set, and its sampling index and
   channel configuration (or program config element) known, the blocks are sized for that
   stream: the first for its channels, SBR memory only where SBR may come (announced, or a core
   rate of 24 kHz or less) for up to three channels. Without, for AAC-LC of the most channels.
   A frame whose header names more channels than the blocks were sized for is refused with
   AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT: the library asks again when the header changes. */
int aacd_query_dec_mem(CoreConfig *config);

/* Sets the decoder up in the zero-filled blocks the last query asked for (AACD_ERROR_INIT for a
   smaller one); pcmBits and headerPtr are set. */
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
