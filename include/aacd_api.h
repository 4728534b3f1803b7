/*
 * The host-facing operations of libaacd_wrap.so. A host asks UniACodecQueryInterface for each
 * operation by its API_* identifier (aacd_codes.h), or links the exported names directly.
 * Order: create; then, as often as needed and in any order, set and get parameters, decode,
 * reset and ask for the last error; finally delete. The version text and the query may be
 * called at any time, with or without an instance. An instance must not be used by two threads
 * at once; separate instances share nothing that changes.
 */
#ifndef AACD_API_H
#define AACD_API_H

#include "aacd_codes.h"
#include "aacd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the operation of identifier `id` (API_*) in *slot, or NULL for an unknown identifier.
 * Returns AACDEC_OK, also for an unknown identifier (test the slot), or AACDEC_ERR_INVALID when
 * slot is NULL. */
int UniACodecQueryInterface(uint32_t id, void **slot);

/* The library's constant version text, "AAC decoder Wrapper  build on MMM DD YYYY HH:MM:SS"
 * (the time it was built); the same pointer on every call. */
const char *AACDecVersionInfo(void);

/* Creates an instance with the host's memory functions (copied; alloc and release must be set)
 * and every setting at its default. Allocates the instance (AACD_INSTANCE_SIZE bytes) and its
 * staging block (AACD_STAGING_CAPACITY bytes); the core's memory follows at stream start-up.
 * Prints one line to standard output, "\033[1;33mCODEC: <core version>.\n\033[0m": a host
 * whose standard output carries data moves it aside around this call.
 * Returns the instance, or NULL when ops or one of its two functions is NULL or an allocation
 * failed (nothing is then left allocated). */
AACDecInstance *AACDecCreate(MemoryOps *ops);

/* Releases every block the instance owns through the host's release function, the instance
 * last; an output buffer a decode call handed out is the host's and stays. Returns AACDEC_OK,
 * or AACDEC_ERR_INVALID for a NULL instance. */
int AACDecDelete(AACDecInstance *dec);

/* Drops the staged input, e.g. after a seek; once the stream has started, re-initialises the
 * core in its zeroed blocks. Keeps the settings, the stream's format and header and the output
 * format announced. Returns AACDEC_OK, AACDEC_ERR_CORE_INIT when the core's initialisation
 * failed (AACDecLastErr names why), or AACDEC_ERR_INVALID for a NULL instance. */
int AACDecReset(AACDecInstance *dec);

/* Sets parameter `id` (PARAM_*, aacd_codes.h) from the value record `value` points to: one
 * uint32_t, a CodecData, a LayoutTable or an OutputFormat, as each identifier says; read
 * during the call, except the memory CodecData and LayoutTable point to. Allowed at any time
 * between creation and deletion; a setting takes effect when decoding next reads it. Returns
 * AACDEC_OK (also for identifiers it does not store), or AACDEC_ERR_INVALID for a refused
 * channel count or depth (the setting is then unchanged), a NULL instance or a NULL value. */
int AACDecSetPara(AACDecInstance *dec, uint32_t id, void *value);

/* Writes the answer for parameter `id` to `value`: one uint32_t, a pointer (PARAM_DESCRIPTION)
 * or a 76-byte OutputFormat (PARAM_OUTPUT_FORMAT); for identifiers without an answer of their
 * own, the depth. Returns AACDEC_OK, or AACDEC_ERR_INVALID for a NULL instance or value. */
int AACDecGetPara(AACDecInstance *dec, uint32_t id, void *value);

/*
 * Decodes at most one frame.
 *   src, len   the host's current input buffer of len bytes; NULL once there is no more input
 *              (call again and again until AACDEC_END_OF_STREAM, to decode what is staged)
 *   consumed   the host's count of bytes of src taken, 0 for a new buffer: the library takes
 *              bytes from src + *consumed and advances it. Pass the same buffer until all of it
 *              is taken, then the next one with the count at 0
 *   outBuf     in: the host's output buffer of at least AACD_OUTPUT_BUFFER_SIZE bytes (never
 *              released by the library), or NULL: the library allocates one through alloc and
 *              returns it here, the host's to release. A call that gives no PCM hands back what
 *              the host passed, and releases a buffer it allocated
 *   outLen     out: PCM bytes in *outBuf, interleaved samples of the announced depth, in the
 *              announced channel order (OutputFormat); 0 on every result but AACDEC_OK and
 *              AACDEC_OK | AACDEC_FORMAT_CHANGED
 * Results (aacd_codes.h): AACDEC_OK, with AACDEC_FORMAT_CHANGED ORed in on the first frame of
 * a new output format; AACDEC_NEED_MORE_DATA; AACDEC_END_OF_STREAM; AACDEC_ERR_FRAME and
 * AACDEC_ERR_UNSUPPORTED concern one frame, and decoding goes on; AACDEC_ERR_INVALID for a bad
 * header or a NULL argument; AACDEC_ERR_NO_MEMORY when an allocation failed, and
 * AACDEC_ERR_MEM_QUERY and AACDEC_ERR_CORE_INIT at stream start-up: the staged bytes are kept
 * and the next call tries again. A frame the core fails on in an ADTS stream is concealed:
 * AACDEC_OK with a frame of silence in the announced format.
 */
int AACDecFrameDecode(AACDecInstance *dec, uint8_t *src, uint32_t len, uint32_t *consumed,
                      int32_t **outBuf, uint32_t *outLen);

/* The constant name of the core's last error code (AACD_ERROR_* spelt out, e.g.
 * "AACD_ERROR_GETCC"), or NULL for a NULL instance or a code without a name. */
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
