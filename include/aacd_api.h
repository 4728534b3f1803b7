/* The host-facing operations of libaacd_wrap.so. */
#ifndef AACD_API_H
#define AACD_API_H

#include "aacd_codes.h"
#include "aacd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands out the operation for `id` in *slot (NULL for an unknown id). */
int UniACodecQueryInterface(uint32_t id, void **slot);

const char *AACDecVersionInfo(void);
AACDecInstance *AACDecCreate(MemoryOps *ops);
int AACDecDelete(AACDecInstance *dec);
int AACDecReset(AACDecInstance *dec);
int AACDecSetPara(AACDecInstance *dec, uint32_t id, void *value);
int AACDecGetPara(AACDecInstance *dec, uint32_t id, void *value);
int AACDecFrameDecode(AACDecInstance *dec, uint8_t *src, uint32_t len, uint32_t *consumed,
                      int32_t **outBuf, uint32_t *outLen);
const char *AACDecLastErr(AACDecInstance *dec);

/* Operation types, for hosts that reach them through the query. */
typedef const char *(*AACDecVersionInfoFn)(void);
typedef AACDecInstance *(*AACDecCreateFn)(MemoryOps *ops);
typedef int (*AACDecDeleteFn)(AACDecInstance *dec);
typedef int (*AACDecResetFn)(AACDecInstance *dec);
typedef int (*AACDecSetParaFn)(AACDecInstance *dec, uint32_t id, void *value);
typedef int (*AACDecGetParaFn)(AACDecInstance *dec, uint32_t id, void *value);
typedef int (*AACDecFrameDecodeFn)(AACDecInstance *dec, uint8_t *src, uint32_t len,
                                   uint32_t *consumed, int32_t **outBuf, uint32_t *outLen);
typedef const char *(*AACDecLastErrFn)(AACDecInstance *dec);
typedef int (*UniACodecQueryInterfaceFn)(uint32_t id, void **slot);

#ifdef __cplusplus
}
#endif

#endif
