// The interface query and the instance lifecycle: creation with the defaults, reset, deletion,
// the version text and the names of the core's errors.
#include "wrap/lifecycle.h"

#include "aacd_api.h"
#include "aacd_core.h"
#include "buf/staging.h"
#include "dec/output.h"

#include <stdio.h>
#include <string.h>

// The definition below is weak and stands inside the extern "C" block; this earlier declaration
// carries the same C linkage and visibility, and the two must stay in step.
extern "C" AACD_EXPORT void *_start(void);

namespace {

const char kVersionText[] = "AAC decoder Wrapper  build on " __DATE__ " " __TIME__;
const char kCreationLine[] = "\033[1;33mCODEC: %s.\n\033[0m";
const char kDescription[] = "AAC decoder";

// One operation id with the address of its function. The operations have different signatures, so
// the address is held untyped, and whoever gets it must cast it back to the exact type before
// calling.
struct QueryEntry {
  uint32_t id;
  void *op;
};

const QueryEntry kQueryTable[] = {
    {API_VERSION_INFO, reinterpret_cast<void *>(&AACDecVersionInfo)},
    {API_CREATE, reinterpret_cast<void *>(&AACDecCreate)},
    {API_DELETE, reinterpret_cast<void *>(&AACDecDelete)},
    {API_RESET, reinterpret_cast<void *>(&AACDecReset)},
    {API_SET_PARAMETER, reinterpret_cast<void *>(&AACDecSetPara)},
    {API_GET_PARAMETER, reinterpret_cast<void *>(&AACDecGetPara)},
    {API_DECODE_FRAME, reinterpret_cast<void *>(&AACDecFrameDecode)},
    {API_LAST_ERROR, reinterpret_cast<void *>(&AACDecLastErr)},
};

struct ErrorName {
  int32_t code;
  const char *name;
};

const ErrorName errors[] = {
    {AACD_ERROR_NO_ERROR, "AACD_ERROR_NO_ERROR"},
    {AACD_ERROR_EOF, "AACD_ERROR_EOF"},
    {AACD_ERROR_START_BLOCK, "AACD_ERROR_START_BLOCK"},
    {AACD_ERROR_HUFFDECODE, "AACD_ERROR_HUFFDECODE"},
    {AACD_ERROR_GETCC, "AACD_ERROR_GETCC"},
    {AACD_ERROR_DATA_CHN, "AACD_ERROR_DATA_CHN"},
    {AACD_ERROR_PROG_CONFIG, "AACD_ERROR_PROG_CONFIG"},
    {AACD_ERROR_MCINFO, "AACD_ERROR_MCINFO"},
    {AACD_ERROR_END_BLOCK, "AACD_ERROR_END_BLOCK"},
    {AACD_ERROR_HEADER_TYPES, "AACD_ERROR_HEADER_TYPES"},
    {AACD_ERROR_NOT_SUPPORTED_PCM_BITS, "AACD_ERROR_NOT_SUPPORTED_PCM_BITS"},
    {AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG, "AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG"},
    {AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT, "AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT"},
    {AACD_ERROR_SEEKING, "AACD_ERROR_SEEKING"},
    {AACD_ERROR_PNS, "AACD_ERROR_PNS"},
    {AACD_ERROR_MS_STEREO, "AACD_ERROR_MS_STEREO"},
    {AACD_ERROR_IS_STEREO, "AACD_ERROR_IS_STEREO"},
    {AACD_ERROR_DEINTERLEAVE, "AACD_ERROR_DEINTERLEAVE"},
    {AACD_ERROR_TNS_COEF_RES, "AACD_ERROR_TNS_COEF_RES"},
    {AACD_ERROR_BLOCK_TYPE, "AACD_ERROR_BLOCK_TYPE"},
    {AACPD_ERROR_SBRD_CONCEAL, "AACPD_ERROR_SBRD_CONCEAL"},
    {AACPD_ERROR_SBRD_NOT_INITIALIZED, "AACPD_ERROR_SBRD_NOT_INITIALIZED"},
    {AACD_ERROR_INIT, "AACD_ERROR_INIT"},
    {AACD_ERROR_INVALID_HEADER, "AACD_ERROR_INVALID_HEADER"},
    {AACPD_ERROR_INVALID_PARAMETERS, "AACPD_ERROR_INVALID_PARAMETERS"},
    {AACPD_ERROR_MEMALLOC, "AACPD_ERROR_MEMALLOC"},
};

// The core may report more requests than CoreConfig has room for; only those that fit exist.
uint32_t mem_request_count(const AACDecInstance *dec) {
  // AACDecDelete and AACDecReset both walk memRequests up to this bound, so neither can index past
  // the array whatever count the core stored.
  uint32_t n = dec->coreConfig.numMemRequests;
  const uint32_t room = AACD_MAX_MEM_REQUESTS;
  return n < room ? n : room;
}

} // namespace

void set_instance_defaults(AACDecInstance *dec) {
  dec->depth = 16;
  dec->channels = 2;
  dec->sampleRate = 44100;
  dec->reservedSetting = 1;
  // -1 stands for "not known yet", because the zero left by the memset in AACDecCreate could not
  // be told from a real index 0.
  dec->header.samplingIndex = -1;
  dec->header.channelConfig = -1;
  // This points into the instance itself, so text copied into descriptionText later shows through
  // it, and an instance must not be moved or copied byte by byte.
  dec->description = dec->descriptionText;
  dec->cpuFeatures = pack_cpu_features();
}

extern "C" {

AACD_EXPORT int UniACodecQueryInterface(uint32_t id, void **slot) {
  if (slot == NULL) return AACDEC_ERR_INVALID;
  *slot = NULL;
  // An id without an entry leaves *slot at NULL and the call still returns AACDEC_OK, so a caller
  // has to test the slot and not the result.
  for (const QueryEntry &entry : kQueryTable) {
    if (entry.id == id) {
      *slot = entry.op;
      break;
    }
  }
  return AACDEC_OK;
}

// The ELF entry address of the library: hosts that start from it get the query function. Weak,
// so that a test program linking these objects keeps its own start-up code.
AACD_EXPORT __attribute__((weak)) void *_start(void) {
  return reinterpret_cast<void *>(&UniACodecQueryInterface);
}

AACD_EXPORT const char *AACDecVersionInfo(void) {
  return kVersionText;
}

AACD_EXPORT AACDecInstance *AACDecCreate(MemoryOps *ops) {
  // A table that cannot give memory back could never honour the instance's ownership.
  if (ops == NULL || ops->alloc == NULL || ops->release == NULL) return NULL;
  AACDecInstance *dec = static_cast<AACDecInstance *>(ops->alloc(sizeof(AACDecInstance)));
  if (dec == NULL) return NULL;
  // Zeroing makes the block pointers NULL and the request count 0. AACDecDelete depends on that
  // when creation stops halfway.
  memset(dec, 0, sizeof(*dec));
  // The instance keeps its own copy of the table, so the host's MemoryOps need not outlive this
  // call.
  dec->memOpsCopy = *ops;
  dec->memOps = &dec->memOpsCopy;

  dec->inner.data = static_cast<uint8_t *>(dec->memOps->alloc(AACD_STAGING_CAPACITY));
  if (dec->inner.data == NULL) {
    // At this point no other block exists: release_block passes over the NULL pointers, the
    // request loop runs zero times, and only the instance itself goes back.
    AACDecDelete(dec);
    return NULL;
  }
  dec->inner.capacity = AACD_STAGING_CAPACITY;
  dec->inner.threshold = AACD_STAGING_THRESHOLD;
  memset(dec->inner.data, 0, AACD_STAGING_CAPACITY);
  set_instance_defaults(dec);

  const char *coreVersion = aacd_decode_versionInfo();
  printf(kCreationLine, coreVersion != NULL ? coreVersion : "");
  // sizeof counts the terminating zero, so the 11 characters of the text are copied as 12 bytes.
  memcpy(dec->descriptionText, kDescription, sizeof(kDescription));
  return dec;
}

AACD_EXPORT int AACDecDelete(AACDecInstance *dec) {
  if (dec == NULL) return AACDEC_ERR_INVALID;
  release_block(dec, &dec->inner.data);
  release_block(dec, &dec->header.progConfigs);
  // Codec data given by pointer belongs to the host. Only a copy the instance made for itself is
  // released here.
  if (dec->codecDataOwned != 0) release_block(dec, &dec->codecData);
  for (uint32_t i = 0; i < mem_request_count(dec); i++)
    release_block(dec, &dec->coreConfig.memRequests[i].base);
  // memOps points at memOpsCopy inside the instance, so the function pointer is taken out before
  // the memory that holds it is given back.
  void (*release)(void *) = dec->memOps->release;
  release(dec);
  return AACDEC_OK;
}

AACD_EXPORT int AACDecReset(AACDecInstance *dec) {
  if (dec == NULL) return AACDEC_ERR_INVALID;
  // Staged input is dropped in every state. Settings, header fields and codec data stay as they
  // are, so a started stream goes on without being detected again.
  buf_reset(&dec->inner, AACD_STAGING_CAPACITY, AACD_STAGING_THRESHOLD);
  // An ADTS stream gets the core's blocks with its first header.
  if (dec->started != 1 || dec->coreConfig.numMemRequests == 0) return AACDEC_OK;
  // The blocks are cleared in place and not released: their addresses stay in coreConfig, which
  // aacd_decoder_init is then given again.
  for (uint32_t i = 0; i < mem_request_count(dec); i++) {
    MemRequest *request = &dec->coreConfig.memRequests[i];
    if (request->base != NULL) memset(request->base, 0, request->size);
  }
  int r = aacd_decoder_init(&dec->coreConfig);
  if (r != 0) {
    // The core's own code is kept so that AACDecLastErr can name it; the caller only sees the
    // general start-up error.
    dec->lastError = static_cast<uint32_t>(r);
    return AACDEC_ERR_CORE_INIT;
  }
  return AACDEC_OK;
}

AACD_EXPORT const char *AACDecLastErr(AACDecInstance *dec) {
  if (dec == NULL) return NULL;
  for (const ErrorName &entry : errors) {
    // lastError is unsigned and the table's codes are signed, so the cast makes both sides alike:
    // a code of -1 is compared as 0xFFFFFFFF. A code without an entry gives NULL.
    if (static_cast<uint32_t>(entry.code) == dec->lastError) return entry.name;
  }
  return NULL;
}

} // extern "C"
