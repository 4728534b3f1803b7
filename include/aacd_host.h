/*
 * The eight operations of libaacd_wrap.so as a host holds them, and the one query that fills
 * them in. For hosts written in C or C++ that reach the library through
 * UniACodecQueryInterface (from dlsym, or linked).
 */
#ifndef AACD_HOST_H
#define AACD_HOST_H

#include "aacd_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AacdHostOps {
  AACDecVersionInfoFn versionInfo;
  AACDecCreateFn create;
  AACDecDeleteFn destroy;
  AACDecResetFn reset;
  AACDecSetParaFn setPara;
  AACDecGetParaFn getPara;
  AACDecFrameDecodeFn decode;
  AACDecLastErrFn lastError;
} AacdHostOps;

/* One bit per operation, in the order of AacdHostOps. */
enum {
  AACD_HOST_VERSION_INFO = 1u << 0,
  AACD_HOST_CREATE = 1u << 1,
  AACD_HOST_DELETE = 1u << 2,
  AACD_HOST_RESET = 1u << 3,
  AACD_HOST_SET_PARAMETER = 1u << 4,
  AACD_HOST_GET_PARAMETER = 1u << 5,
  AACD_HOST_DECODE_FRAME = 1u << 6,
  AACD_HOST_LAST_ERROR = 1u << 7,
  /* What decoding cannot do without; the version and the last error only inform. */
  AACD_HOST_DECODER_OPS = AACD_HOST_CREATE | AACD_HOST_DELETE | AACD_HOST_RESET |
                          AACD_HOST_SET_PARAMETER | AACD_HOST_GET_PARAMETER |
                          AACD_HOST_DECODE_FRAME,
  AACD_HOST_ALL_OPS = AACD_HOST_DECODER_OPS | AACD_HOST_VERSION_INFO | AACD_HOST_LAST_ERROR
};

/* Asks `query` for every operation and fills *ops; an operation that is not handed out (a
 * NULL slot, or a result other than AACDEC_OK) is left NULL. Returns the AACD_HOST_* bits of
 * the operations found. */
static inline unsigned aacd_host_query(UniACodecQueryInterfaceFn query, AacdHostOps *ops) {
  static const uint32_t kIds[8] = {API_VERSION_INFO, API_CREATE,        API_DELETE,
                                   API_RESET,        API_SET_PARAMETER, API_GET_PARAMETER,
                                   API_DECODE_FRAME, API_LAST_ERROR};
  void *found[8];
  unsigned bits = 0;
  unsigned i;
  for (i = 0; i < 8; ++i) {
    found[i] = NULL;
    if (query(kIds[i], &found[i]) != AACDEC_OK) found[i] = NULL;
    if (found[i] != NULL) bits |= 1u << i;
  }
  /* POSIX lets an object pointer from the query carry a function, as dlsym's does. */
  ops->versionInfo = (AACDecVersionInfoFn)found[0];
  ops->create = (AACDecCreateFn)found[1];
  ops->destroy = (AACDecDeleteFn)found[2];
  ops->reset = (AACDecResetFn)found[3];
  ops->setPara = (AACDecSetParaFn)found[4];
  ops->getPara = (AACDecGetParaFn)found[5];
  ops->decode = (AACDecFrameDecodeFn)found[6];
  ops->lastError = (AACDecLastErrFn)found[7];
  return bits;
}

#ifdef __cplusplus
}
#endif

#endif
