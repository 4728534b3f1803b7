// Stream start-up: the core's blocks obtained and initialised, the stream classified.
#include "dec/startup.h"

#include "aacd_codes.h"
#include "aacd_core.h"
#include "aacd_stream_facts.h"
#include "buf/staging.h"
#include "dec/adif.h"
#include "dec/bitreader.h"

#include <string.h>

enum { MIN_CLASSIFIED_BYTES = 5 };

// The index of a listed rate; for any other rate the first reserved index, which the core
// refuses.
static int32_t sampling_index_of(uint32_t rate) {
  for (int32_t i = 0; i < AAC_SAMPLING_RATE_COUNT; i++)
    if (aac_sampling_rates[i] == rate) return i;
  return AAC_SAMPLING_RATE_COUNT;
}

int get_samplerate_channel(AACDecInstance *dec, CoreConfig *config) {
  HeaderInfo *header = config->headerPtr;
  if (header == NULL) return 0;
  if (header->samplingIndex == -1 || header->channelConfig == -1) {
    header->samplingIndex = sampling_index_of(dec->sampleRate);
    header->channelConfig = (int32_t)dec->channels;
  }
  return 0;
}

// The core reads its frames as ADTS ones from its first initialisation on, which sets its word:
// a raw stream's are not.
static void core_frames_raw(AACDecInstance *dec) {
  if (dec->coreConfig.coreWordPtr != NULL) *dec->coreConfig.coreWordPtr = 0;
}

void setup_raw_stream(AACDecInstance *dec) {
  dec->isRaw = 1;
  get_samplerate_channel(dec, &dec->coreConfig);
  HeaderInfo *header = &dec->header;
  header->numProgConfigs = 0;
  header->vbrOrType = 0;
  header->bitRate = 0;
  header->bufferFullness = 0;
  header->protectionAbsent = 1;
  header->crcCheck = 0;
  core_frames_raw(dec);
}

int seek_sync(AACDecInstance *dec) {
  InnerBuf *inner = &dec->inner;
  const uint8_t *p = inner->data + inner->offset;
  uint32_t i = 0;
  int found = -1;
  for (; i < inner->filled; i++) {
    if (p[i] != 0xFF) continue;
    // A 0xFF in the last staged byte may begin a syncword that has not arrived yet: it stays.
    if (i + 1 == inner->filled) break;
    if (aac_adts_syncword_at(p + i)) {
      found = 0;
      break;
    }
  }
  buf_skip(inner, i);
  dec->consumedThisCall += i;
  return found;
}

// The bits of the codec data from bit *pos, most significant first; zeros past its end.
static uint32_t codec_data_bits(const AACDecInstance *dec, uint32_t *pos, uint32_t n) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; i++, (*pos)++) {
    const uint32_t byte = *pos >> 3;
    const uint32_t bit =
        byte < dec->codecDataSize ? (dec->codecData[byte] >> (7 - (*pos & 7))) & 1u : 0u;
    value = value << 1 | bit;
  }
  return value;
}

enum {
  SYNC_EXTENSION_SBR = 0x2B7, // syncExtensionType of the SBR extension
  SYNC_EXTENSION_PS = 0x548,  // and of parametric stereo after it
  SYNC_EXTENSION_BITS = 11,
};

// SBR and parametric stereo as an AudioSpecificConfig announces them (14496-3, 1.6.2.1):
// hierarchically (object type 5 or 29 first) or backward-compatibly (object type 2 with the
// sync extensions after its GASpecificConfig), as the core's stream word.
static uint32_t announced_extensions(const AACDecInstance *dec) {
  uint32_t pos = 0;
  const uint32_t objectType = codec_data_bits(dec, &pos, AAC_OBJECT_TYPE_BITS);
  if (objectType == AAC_OBJECT_SBR) return AACD_STREAM_SBR;
  if (objectType == AAC_OBJECT_PS) return AACD_STREAM_SBR | AACD_STREAM_PS;
  if (objectType != AAC_OBJECT_LC) return 0;
  if (codec_data_bits(dec, &pos, AAC_SAMPLING_INDEX_BITS) == AAC_SAMPLING_INDEX_ESCAPE)
    pos += AAC_ESCAPED_RATE_BITS;
  const uint32_t channelConfig = codec_data_bits(dec, &pos, AAC_ADTS_CHANNEL_CONFIG_BITS + 1);
  if (channelConfig == 0) return 0;             // a program config element follows: not read here
  pos += 1;                                     // frameLengthFlag
  if (codec_data_bits(dec, &pos, 1)) pos += 14; // dependsOnCoreCoder, coreCoderDelay
  pos += 1;                                     // extensionFlag
  if (codec_data_bits(dec, &pos, SYNC_EXTENSION_BITS) != SYNC_EXTENSION_SBR) return 0;
  if (codec_data_bits(dec, &pos, AAC_OBJECT_TYPE_BITS) != AAC_OBJECT_SBR) return 0;
  if (codec_data_bits(dec, &pos, 1) == 0) return 0; // sbrPresentFlag
  if (codec_data_bits(dec, &pos, AAC_SAMPLING_INDEX_BITS) == AAC_SAMPLING_INDEX_ESCAPE)
    pos += AAC_ESCAPED_RATE_BITS;
  uint32_t word = AACD_STREAM_SBR;
  if (pos + SYNC_EXTENSION_BITS + 1 <= 8 * dec->codecDataSize &&
      codec_data_bits(dec, &pos, SYNC_EXTENSION_BITS) == SYNC_EXTENSION_PS &&
      codec_data_bits(dec, &pos, 1))
    word |= AACD_STREAM_PS;
  return word;
}

static void codec_data_fields(AACDecInstance *dec) {
  uint32_t word = 0;
  if (dec->codecData != NULL && dec->codecDataSize >= 2) {
    uint32_t b0 = dec->codecData[0];
    uint32_t b1 = dec->codecData[1];
    dec->header.samplingIndex = (int32_t)(((b0 << 1) | (b1 >> 7)) & 0xF);
    dec->header.channelConfig = (int32_t)((b1 & 0x78) >> 3);
    word = announced_extensions(dec);
  }
  memcpy((uint8_t *)&dec->coreConfig + AACD_STREAM_WORD_OFFSET, &word, sizeof(word));
}

// Blocks of an earlier, failed attempt go back to the host before the core is asked again, so
// that every recorded block is one the current attempt obtained.
static void release_core_blocks(AACDecInstance *dec) {
  CoreConfig *config = &dec->coreConfig;
  for (uint32_t i = 0; i < AACD_MAX_MEM_REQUESTS; i++) {
    if (config->memRequests[i].base != NULL) dec->memOps->release(config->memRequests[i].base);
    config->memRequests[i].base = NULL;
  }
}

// Obtains (zero-filled) every requested block that has none.
static int allocate_missing_blocks(AACDecInstance *dec) {
  CoreConfig *config = &dec->coreConfig;
  for (uint32_t i = 0; i < config->numMemRequests; i++) {
    MemRequest *request = &config->memRequests[i];
    if (request->size == 0 || request->base != NULL) continue;
    request->base = dec->memOps->alloc(request->size);
    if (request->base == NULL) return AACDEC_ERR_NO_MEMORY;
    memset(request->base, 0, request->size);
  }
  return AACDEC_OK;
}

static int start_core(AACDecInstance *dec) {
  CoreConfig *config = &dec->coreConfig;
  release_core_blocks(dec);
  // The core sizes its blocks by what the header already says of the stream.
  int r = aacd_query_dec_mem(config);
  if (r != 0) {
    dec->lastError = (uint32_t)r;
    return AACDEC_ERR_MEM_QUERY;
  }
  if (config->numMemRequests > AACD_MAX_MEM_REQUESTS) {
    config->numMemRequests = 0; // more blocks than the record can describe
    return AACDEC_ERR_MEM_QUERY;
  }
  r = allocate_missing_blocks(dec);
  if (r != AACDEC_OK) return r;
  r = aacd_decoder_init(config);
  if (r != 0) {
    dec->lastError = (uint32_t)r;
    return AACDEC_ERR_CORE_INIT;
  }
  return AACDEC_OK;
}

static int start_adif(AACDecInstance *dec) {
  int r = get_adif_header(dec, dec->coreConfig.headerPtr);
  if (r == AACD_ADIF_NO_MEMORY) return AACDEC_ERR_NO_MEMORY;
  if (r < 0) return AACDEC_ERR_INVALID;
  dec->isAdif = 1;
  uint32_t headerBytes = (uint32_t)dec->headerBits / 8; // within the staged bytes
  buf_skip(&dec->inner, headerBytes);
  dec->bitRate = dec->header.bitRate;
  return AACDEC_OK;
}

static int detect_stream(AACDecInstance *dec) {
  if (bs_look_cache(dec) == AAC_ADIF_MAGIC) return start_adif(dec);
  if (seek_sync(dec) == 0) {
    bs_readinit(dec, dec->inner.data + dec->inner.offset, dec->inner.filled);
    dec->isAdts = 1;
  } else {
    setup_raw_stream(dec);
  }
  return AACDEC_OK;
}

static int classify_stream(AACDecInstance *dec) {
  bs_readinit(dec, dec->inner.data + dec->inner.offset, dec->inner.filled);
  switch (dec->streamFormat) {
  case STREAM_AUTO:
    return detect_stream(dec);
  case STREAM_ADTS:
    dec->isAdts = 1;
    return AACDEC_OK;
  case STREAM_ADIF:
    return start_adif(dec);
  case STREAM_RAW:
    setup_raw_stream(dec);
    return AACDEC_OK;
  default:
    return AACDEC_OK; // an unknown declaration leaves the stream unclassified
  }
}

// The core's blocks as the probe asks for them: a block of the size it had is kept, cleared,
// the others released and obtained anew, so that a core that asks for one more block costs the
// host only that block.
static int resize_core_blocks(AACDecInstance *dec, const CoreConfig *probe) {
  CoreConfig *config = &dec->coreConfig;
  const uint32_t most = AACD_MAX_MEM_REQUESTS;
  const uint32_t had = config->numMemRequests < most ? config->numMemRequests : most;
  for (uint32_t i = 0; i < AACD_MAX_MEM_REQUESTS; i++) {
    MemRequest *request = &config->memRequests[i];
    const uint32_t size = i < probe->numMemRequests ? probe->memRequests[i].size : 0;
    const bool keep = i < had && request->base != NULL && request->size == size && size != 0;
    if (keep) {
      memset(request->base, 0, size);
      continue;
    }
    if (request->base != NULL) dec->memOps->release(request->base);
    request->base = NULL;
    request->size = size;
  }
  config->numMemRequests = probe->numMemRequests;
  for (uint32_t i = 0; i < config->numMemRequests; i++)
    memcpy(config->memRequests[i].coreWords, probe->memRequests[i].coreWords,
           sizeof(config->memRequests[i].coreWords));
  return allocate_missing_blocks(dec);
}

int restart_core_for_header(AACDecInstance *dec) {
  CoreConfig probe = dec->coreConfig;
  if (aacd_query_dec_mem(&probe) != 0 || probe.numMemRequests > AACD_MAX_MEM_REQUESTS)
    return AACDEC_OK;
  bool same = probe.numMemRequests == dec->coreConfig.numMemRequests;
  // A start that failed for memory left blocks missing: it is tried again.
  for (uint32_t i = 0; same && i < probe.numMemRequests; i++) {
    const MemRequest *want = &probe.memRequests[i];
    const MemRequest *have = &dec->coreConfig.memRequests[i];
    same = want->size == have->size && (want->size == 0 || have->base != NULL) &&
           memcmp(want->coreWords, have->coreWords, sizeof(want->coreWords)) == 0;
  }
  if (same) return AACDEC_OK;
  int r = resize_core_blocks(dec, &probe);
  if (r != AACDEC_OK) return r;
  r = aacd_decoder_init(&dec->coreConfig);
  if (r != 0) {
    dec->lastError = (uint32_t)r;
    return AACDEC_ERR_CORE_INIT;
  }
  return AACDEC_OK;
}

int start_raw_fallback(AACDecInstance *dec) {
  setup_raw_stream(dec);
  const int r = restart_core_for_header(dec);
  core_frames_raw(dec);
  return r;
}

// The stream is classified once: a retry after a failed start (its memory) does not meet an
// ADIF header again that was taken.
static bool classified(const AACDecInstance *dec) {
  return dec->isAdts != 0 || dec->isAdif != 0 || dec->isRaw != 0;
}

int start_up_stream(AACDecInstance *dec) {
  codec_data_fields(dec);
  // The core's depth is the one at start-up; output packing converts to later ones.
  dec->coreConfig.pcmBits = (uint8_t)dec->depth;
  dec->coreConfig.headerPtr = &dec->header;
  dec->headerBits = 0;
  if (!classified(dec) && dec->inner.filled >= MIN_CLASSIFIED_BYTES) {
    const int r = classify_stream(dec);
    if (r != AACDEC_OK) return r;
  }
  // An ADTS stream's core is sized by its first header (restart_core_for_header); every other
  // stream's by what is known now: the codec data, the settings or the ADIF header.
  if (dec->isAdts == 0) {
    const int r = start_core(dec);
    if (r != AACDEC_OK) return r;
    if (dec->isRaw != 0) core_frames_raw(dec);
  }
  dec->started = 1;
  return AACDEC_OK;
}
