// The host-facing operations: interface query, instance lifecycle, parameters, the frame
// decode driver and output-format tracking.
#include "aacd_api.h"
#include "aacd_core.h"
#include "aacd_internal.h"

#include <stdio.h>
#include <string.h>

#define AACD_EXPORT __attribute__((visibility("default")))

extern "C" AACD_EXPORT void *_start(void);

namespace {

const char kVersionText[] = "AAC decoder Wrapper  build on " __DATE__ " " __TIME__;
const char kCreationLine[] = "\033[1;33mCODEC: %s.\n\033[0m";
const char kDescription[] = "AAC decoder";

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
  uint32_t n = dec->coreConfig.numMemRequests;
  const uint32_t room = AACD_MAX_MEM_REQUESTS;
  return n < room ? n : room;
}

// Gives a block back through the host's release function and forgets it.
template <typename T> void release_block(AACDecInstance *dec, T **block) {
  if (*block == NULL) return;
  dec->memOps->release(*block);
  *block = NULL;
}

void set_defaults(AACDecInstance *dec) {
  dec->depth = 16;
  dec->channels = 2;
  dec->sampleRate = 44100;
  dec->reservedSetting = 1;
  dec->header.samplingIndex = -1;
  dec->header.channelConfig = -1;
  dec->description = dec->descriptionText;
}

uint32_t get_word(const void *value) {
  uint32_t v;
  memcpy(&v, value, sizeof(v));
  return v;
}

int put_word(void *value, uint32_t v) {
  memcpy(value, &v, sizeof(v));
  return AACDEC_OK;
}

bool channels_accepted(uint32_t n) {
  return n >= 1 && n <= 8 && n != 7;
}
bool depth_accepted(uint32_t d) {
  return d == 16 || d == 24 || d == 32;
}

// New codec data replaces a copy the instance captured itself; host memory is never released.
void store_codec_data(AACDecInstance *dec, const void *value) {
  struct {
    uint32_t size;
    uint8_t *bytes;
  } record;
  memcpy(&record, value, sizeof(record));
  if (dec->codecDataOwned != 0) {
    release_block(dec, &dec->codecData);
    dec->codecDataOwned = 0;
  }
  dec->codecDataSize = record.size;
  dec->codecData = record.bytes;
}

int store_parameter(AACDecInstance *dec, uint32_t id, const void *value) {
  switch (id) {
  case PARAM_SAMPLE_RATE:
    dec->sampleRate = get_word(value);
    break;
  case PARAM_CHANNELS:
    if (!channels_accepted(get_word(value))) return AACDEC_ERR_INVALID;
    dec->channels = get_word(value);
    break;
  case PARAM_FRAMED_INPUT:
    dec->framedInput = get_word(value);
    break;
  case PARAM_DEPTH:
    if (!depth_accepted(get_word(value))) return AACDEC_ERR_INVALID;
    dec->depth = get_word(value);
    break;
  case PARAM_CODEC_DATA:
    store_codec_data(dec, value);
    break;
  case PARAM_RESERVED_SETTING:
    dec->reservedSetting = get_word(value);
    break;
  case PARAM_STREAM_FORMAT:
    dec->streamFormat = get_word(value);
    if (dec->streamFormat == STREAM_ADTS || dec->streamFormat == STREAM_ADIF) dec->id3CheckOff = 1;
    break;
  case PARAM_LAYOUT_TABLE:
    memcpy(&dec->hostLayouts, value, sizeof(LayoutTable));
    break;
  case PARAM_OUTPUT_FORMAT:
    memcpy(&dec->outputFormat, value, sizeof(OutputFormat));
    break;
  }
  return AACDEC_OK;
}

} // namespace

// ---- Output-format tracking ----

namespace {

// Takes the host's layout for n channels as the channel map. It is consulted while no host
// map is in force, and also when a frame brings a new channel count, since a map in force
// describes the old count only; without a layout for the new count the default order applies.
// 1 when the table does not cover n channels.
int apply_host_layout(AACDecInstance *dec, uint32_t n) {
  OutputFormat *format = &dec->outputFormat;
  const LayoutTable *host = &dec->hostLayouts;
  const bool sameCount = n == format->channels || n == 0;
  if (host->maxChannels == 0 || (format->mapFromHost != 0 && sameCount)) return AACDEC_OK;
  if (n > host->maxChannels) return AACDEC_ERR_FRAME;
  if (host->layouts[n] != NULL) {
    memcpy(format->channelMap, host->layouts[n], n * sizeof(uint32_t));
    format->mapFromHost = 1;
  } else {
    format->mapFromHost = 0;
  }
  return AACDEC_OK;
}

// The depth the host set between calls is part of the format.
bool depth_announced(const OutputFormat *format, uint32_t depth) {
  return format->width == depth && format->depth == depth;
}

void announce_depth(OutputFormat *format, uint32_t depth) {
  format->width = depth;
  format->depth = depth;
  format->marker = 1;
}

} // namespace

// Compares the decoded frame's format with the one announced last and announces a change.
// The driver hands over frames of at most eight channels only.
int track_output_format(AACDecInstance *dec) {
  const uint32_t n = dec->frameInfo.channels;
  OutputFormat *format = &dec->outputFormat;
  if (apply_host_layout(dec, n) != AACDEC_OK) return AACDEC_ERR_FRAME;
  const bool changed = format->sampleRate != dec->frameInfo.sampleRate || format->channels != n ||
                       !depth_announced(format, dec->depth) ||
                       memcmp(format->channelMap, dec->announcedMap, n * sizeof(uint32_t)) != 0;
  if (!changed || n == 0) return AACDEC_OK;

  announce_depth(format, dec->depth);
  format->channels = n;
  format->sampleRate = dec->frameInfo.sampleRate;
  memcpy(dec->announcedMap, format->channelMap, n * sizeof(uint32_t));
  if (n >= 3 && n <= 8 && format->mapFromHost == 0 && aacd_channel_layouts[n] != NULL) {
    memcpy(format->channelMap, aacd_channel_layouts[n], n * sizeof(uint32_t));
    memcpy(dec->announcedMap, aacd_channel_layouts[n], n * sizeof(uint32_t));
  }
  return AACDEC_FORMAT_CHANGED;
}

namespace {

// ---- Frame decode driver ----

// A step that does not end the call.
constexpr int kGoOn = -1;

constexpr uint32_t kId3HeaderBytes = 10;
constexpr int32_t kMaxPayloadBytes = 4608;
constexpr uint32_t kAdtsHeaderBytes = 7;
constexpr uint32_t kAdtsHeaderWithCrcBytes = 9;
constexpr uint32_t kMaxFrameChannels = 8;

// Uses up n staged bytes (n <= filled) and counts them for this call.
void take_staged(AACDecInstance *dec, uint32_t n) {
  dec->inner.offset += n;
  dec->inner.filled -= n;
  dec->consumedThisCall += n;
}

void drop_staged(AACDecInstance *dec) {
  take_staged(dec, dec->inner.filled);
}

// No new byte can join the staged ones before the next call: the host has no more input, or
// the staging buffer is full. A step that leaves the staged bytes as they are would then meet
// the same bytes for ever.
bool input_blocked(const AACDecInstance *dec, const uint8_t *src) {
  return src == NULL || dec->inner.filled == dec->inner.threshold;
}

bool codec_data_pending(const AACDecInstance *dec) {
  return dec->codecData == NULL && dec->codecDataSize != 0 && dec->codecDataOwned == 0;
}

// Takes the announced codec data from the host's buffer. A buffer with fewer bytes than
// announced gives codec data of the bytes it holds.
int capture_codec_data(AACDecInstance *dec, const uint8_t *src, uint32_t len, uint32_t *consumed) {
  const uint32_t offered = *consumed < len ? len - *consumed : 0;
  if (offered == 0) return AACDEC_NEED_MORE_DATA;
  const uint32_t size = dec->codecDataSize < offered ? dec->codecDataSize : offered;
  uint8_t *copy = static_cast<uint8_t *>(dec->memOps->alloc(size));
  if (copy == NULL) return AACDEC_ERR_NO_MEMORY;
  memcpy(copy, src + *consumed, size);
  dec->codecData = copy;
  dec->codecDataSize = size;
  dec->codecDataOwned = 1;
  *consumed += size;
  return AACDEC_OK;
}

enum Id3Test { kNoTag, kTag, kTagUndecided };

// Tests the staged bytes for an ID3v2 tag header; on kTag *tagBytes is the whole tag's length.
Id3Test id3_tag_at_front(const InnerBuf *inner, bool moreInput, uint32_t *tagBytes) {
  const uint8_t *p = inner->data + inner->offset;
  const uint32_t n = inner->filled;
  if (n == 0 || memcmp(p, "ID3", n < 3 ? n : 3) != 0) return kNoTag;
  if (n < kId3HeaderBytes) return moreInput ? kTagUndecided : kNoTag;
  // The size bytes are taken whole: a set bit 7 overlaps the neighbouring byte.
  const uint32_t size = static_cast<uint32_t>(p[6]) << 21 | static_cast<uint32_t>(p[7]) << 14 |
                        static_cast<uint32_t>(p[8]) << 7 | p[9];
  *tagBytes = size + kId3HeaderBytes;
  return kTag;
}

// Skips leading ID3v2 tags; kGoOn once start-up may run.
int skip_id3_tags(AACDecInstance *dec, bool moreInput) {
  for (;;) {
    if (dec->id3CheckOff != 0) return kGoOn;
    if (dec->id3Active == 0) {
      uint32_t tagBytes = 0;
      const Id3Test tag = id3_tag_at_front(&dec->inner, moreInput, &tagBytes);
      if (tag == kTagUndecided) return AACDEC_NEED_MORE_DATA;
      if (tag == kNoTag) return kGoOn;
      dec->id3Remaining = tagBytes;
      dec->id3Active = 1;
    }
    if (dec->inner.filled < dec->id3Remaining) {
      dec->id3Remaining -= dec->inner.filled;
      drop_staged(dec);
      return AACDEC_NEED_MORE_DATA;
    }
    take_staged(dec, dec->id3Remaining);
    dec->id3Active = 0;
    dec->id3Remaining = 0;
    if (dec->framedInput == 0 && dec->inner.filled < dec->inner.threshold)
      return AACDEC_NEED_MORE_DATA;
  }
}

// Tag skipping and start-up. A start-up that failed on the staged bytes while no new input can
// arrive drops them, or every later call would fail on them again. A failed allocation keeps
// them: it says nothing about the bytes, and the next call may get the memory.
int start_stream(AACDecInstance *dec, const uint8_t *src) {
  int r = skip_id3_tags(dec, src != NULL);
  if (r != kGoOn) return r;
  r = initAACDec(dec);
  if (r == AACDEC_OK) return kGoOn;
  if (r != AACDEC_ERR_NO_MEMORY && input_blocked(dec, src)) drop_staged(dec);
  return r;
}

// Skips one byte of a header whose payload can never be decoded; not counted for the call.
int skip_bad_header(AACDecInstance *dec) {
  if (dec->inner.filled != 0) {
    dec->inner.offset += 1;
    dec->inner.filled -= 1;
  }
  return AACDEC_ERR_INVALID;
}

// A declared ADTS stream without an acceptable header in the staged bytes. When no new input
// can arrive, the bytes up to the next syncword after the first are dropped.
int adts_header_missing(AACDecInstance *dec, const uint8_t *src) {
  if (src == NULL) {
    drop_staged(dec);
  } else if (input_blocked(dec, src)) {
    take_staged(dec, 1);
    seek_sync(dec);
  }
  return AACDEC_ERR_FRAME;
}

// The frame's header and payload are not all staged yet: the call waits for more input. With
// none to come the cut-short frame is dropped. (A whole frame always fits into the staging
// buffer, since the parser accepts no frame_length above the threshold.)
int adts_frame_incomplete(AACDecInstance *dec, const uint8_t *src) {
  if (src != NULL) return AACDEC_NEED_MORE_DATA;
  drop_staged(dec);
  return AACDEC_END_OF_STREAM;
}

uint32_t adts_header_length(const HeaderInfo *header) {
  return header->protectionAbsent != 0 ? kAdtsHeaderBytes : kAdtsHeaderWithCrcBytes;
}

// Puts the header just taken back in front of its payload, so the next call parses it again.
void give_back_adts_header(AACDecInstance *dec) {
  const uint32_t h = adts_header_length(&dec->header);
  dec->inner.offset -= h;
  dec->inner.filled += h;
  dec->consumedThisCall -= h;
}

// Bytes of the staged window up to the end of the header just parsed.
uint32_t parsed_bytes(const AACDecInstance *dec) {
  const uint32_t q = static_cast<uint32_t>(dec->headerBits) / 8;
  return q < dec->inner.filled ? q : dec->inner.filled;
}

// Finds and takes the header of the next ADTS frame; kGoOn when the core may decode.
int take_adts_header(AACDecInstance *dec, const uint8_t *src) {
  bs_readinit(dec, dec->inner.data + dec->inner.offset, dec->inner.filled);
  dec->headerBits = 0;
  const int g = get_adts_header(dec, &dec->header);
  if (g == AACD_ADTS_CUT_OFF) {
    take_staged(dec, parsed_bytes(dec));
    return adts_frame_incomplete(dec, src);
  }
  if (g != 0) {
    if (dec->streamFormat == STREAM_ADTS) return adts_header_missing(dec, src);
    dec->isAdts = 0;
    setup_raw_stream(dec);
  } else if (dec->nonLcProfile == 1) {
    take_staged(dec, parsed_bytes(dec));
    return AACDEC_ERR_UNSUPPORTED;
  } else {
    dec->coreConfig.adtsHeaderFlag = 1;
  }
  if (dec->header.payloadBytes < 0 || dec->header.payloadBytes > kMaxPayloadBytes)
    return skip_bad_header(dec);
  if (dec->isRaw == 1) return kGoOn;

  take_staged(dec, parsed_bytes(dec));
  if (dec->inner.filled < static_cast<uint32_t>(dec->header.payloadBytes)) {
    give_back_adts_header(dec);
    return adts_frame_incomplete(dec, src);
  }
  return kGoOn;
}

// Framed raw input: zero bytes behind a frame belong to it.
void extend_over_zero_bytes(AACDecInstance *dec) {
  const uint8_t *p = dec->inner.data + dec->inner.offset;
  uint32_t i = dec->frameInfo.bitsUsed / 8;
  while (i < dec->inner.filled && p[i] == 0) i++;
  dec->frameInfo.bitsUsed = 8 * (i < dec->inner.filled ? i : dec->inner.filled);
}

// Uses up the bytes the core reported for the frame, never more than are staged. A frame that
// used no byte, in a call that used none and can get no new input, takes the staged bytes with
// it, since the next call would meet it again.
void consume_frame(AACDecInstance *dec, bool blocked) {
  const uint32_t u = dec->frameInfo.bitsUsed / 8;
  if (u >= dec->inner.filled || (u == 0 && dec->consumedThisCall == 0 && blocked)) {
    drop_staged(dec);
  } else {
    take_staged(dec, u);
  }
}

// A frame's words must fit into the output buffer and its channels into the channel map.
bool frame_fits(uint32_t samples, uint32_t channels) {
  if (channels > kMaxFrameChannels) return false;
  return channels == 0 || samples <= AACD_OUTPUT_BUFFER_SIZE / sizeof(int32_t) / channels;
}

struct Output {
  int32_t **buffer;
  uint32_t *length;
  bool fromHost;
};

void release_own_output(AACDecInstance *dec, const Output &out) {
  if (!out.fromHost) release_block(dec, out.buffer);
}

int fail_frame(AACDecInstance *dec, bool blocked) {
  consume_frame(dec, blocked);
  return AACDEC_ERR_FRAME;
}

int deliver_frame(AACDecInstance *dec, const Output &out, bool blocked, int result) {
  const FrameInfo *info = &dec->frameInfo;
  if (info->frameSamples != 0 && info->channels != 0)
    sample_32_to_16(dec, *out.buffer, *out.buffer, static_cast<int>(info->frameSamples),
                    static_cast<int>(info->channels));
  dec->sampleRate = info->sampleRate;
  dec->channels = info->channels;
  consume_frame(dec, blocked);
  *out.length = (info->frameSamples * dec->channels * dec->depth) >> 3;
  return result;
}

// A frame the core failed on in an ADTS stream goes on as silence of its length in the format
// announced last, whatever the core reports, with a new depth announced: the host never gets
// samples of a format it was not told. Before any announcement there is no such format, and the
// frame gives no PCM.
int conceal_frame(AACDecInstance *dec, const Output &out, bool blocked) {
  OutputFormat *format = &dec->outputFormat;
  const uint32_t n = format->channels;
  const uint32_t samples = dec->frameInfo.frameSamples;
  if (!frame_fits(samples, n)) return fail_frame(dec, blocked);
  consume_frame(dec, blocked);
  if (n == 0 || samples == 0) return AACDEC_OK;
  int result = AACDEC_OK;
  if (!depth_announced(format, dec->depth)) {
    announce_depth(format, dec->depth);
    result = AACDEC_FORMAT_CHANGED;
  }
  *out.length = (samples * n * dec->depth) >> 3;
  memset(*out.buffer, 0, *out.length);
  dec->sampleRate = format->sampleRate;
  dec->channels = n;
  return result;
}

// Has the core decode one frame from the staged bytes and hands it out.
int decode_frame(AACDecInstance *dec, const Output &out, bool blocked) {
  if (*out.buffer == NULL) {
    *out.buffer = static_cast<int32_t *>(dec->memOps->alloc(AACD_OUTPUT_BUFFER_SIZE));
    if (*out.buffer == NULL) {
      // The frame stays staged for a retry, an ADTS frame with its header.
      if (dec->isAdts == 1) give_back_adts_header(dec);
      return AACDEC_ERR_NO_MEMORY;
    }
    memset(*out.buffer, 0, AACD_OUTPUT_BUFFER_SIZE);
  }
  const int coreResult = aacd_decode_frame(&dec->coreConfig, &dec->frameInfo, *out.buffer,
                                           dec->inner.data + dec->inner.offset, dec->inner.filled);
  if (dec->framedInput == 1 && dec->isRaw == 1) extend_over_zero_bytes(dec);

  const bool decoded = coreResult == AACD_ERROR_NO_ERROR || coreResult == AACD_ERROR_EOF;
  if (!decoded && coreResult != AACD_ERROR_INIT && dec->isAdts == 1)
    return conceal_frame(dec, out, blocked);
  if (!decoded) {
    dec->lastError = static_cast<uint32_t>(coreResult);
    return fail_frame(dec, blocked);
  }
  if (!frame_fits(dec->frameInfo.frameSamples, dec->frameInfo.channels))
    return fail_frame(dec, blocked);
  const int format = track_output_format(dec);
  if (format == AACDEC_ERR_FRAME) {
    // Kept for a new layout table, unless nothing could ever change the outcome.
    if (blocked && dec->consumedThisCall == 0) consume_frame(dec, blocked);
    return AACDEC_ERR_FRAME;
  }
  return deliver_frame(dec, out, blocked, format);
}

} // namespace

extern "C" {

AACD_EXPORT int UniACodecQueryInterface(uint32_t id, void **slot) {
  if (slot == NULL) return AACDEC_ERR_INVALID;
  *slot = NULL;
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
  memset(dec, 0, sizeof(*dec));
  dec->memOpsCopy = *ops;
  dec->memOps = &dec->memOpsCopy;

  dec->inner.data = static_cast<uint8_t *>(dec->memOps->alloc(AACD_STAGING_CAPACITY));
  if (dec->inner.data == NULL) {
    AACDecDelete(dec);
    return NULL;
  }
  dec->inner.capacity = AACD_STAGING_CAPACITY;
  dec->inner.threshold = AACD_STAGING_THRESHOLD;
  memset(dec->inner.data, 0, AACD_STAGING_CAPACITY);
  set_defaults(dec);

  const char *coreVersion = aacd_decode_versionInfo();
  printf(kCreationLine, coreVersion != NULL ? coreVersion : "");
  memcpy(dec->descriptionText, kDescription, sizeof(kDescription));
  return dec;
}

AACD_EXPORT int AACDecDelete(AACDecInstance *dec) {
  if (dec == NULL) return AACDEC_ERR_INVALID;
  release_block(dec, &dec->inner.data);
  release_block(dec, &dec->header.progConfigs);
  if (dec->codecDataOwned != 0) release_block(dec, &dec->codecData);
  for (uint32_t i = 0; i < mem_request_count(dec); i++)
    release_block(dec, &dec->coreConfig.memRequests[i].base);
  void (*release)(void *) = dec->memOps->release;
  release(dec);
  return AACDEC_OK;
}

AACD_EXPORT int AACDecReset(AACDecInstance *dec) {
  if (dec == NULL) return AACDEC_ERR_INVALID;
  ResetInnerBuf(&dec->inner, AACD_STAGING_CAPACITY, AACD_STAGING_THRESHOLD);
  if (dec->started != 1) return AACDEC_OK;
  for (uint32_t i = 0; i < mem_request_count(dec); i++) {
    MemRequest *request = &dec->coreConfig.memRequests[i];
    if (request->base != NULL) memset(request->base, 0, request->size);
  }
  int r = aacd_decoder_init(&dec->coreConfig);
  if (r != 0) {
    dec->lastError = static_cast<uint32_t>(r);
    return AACDEC_ERR_CORE_INIT;
  }
  return AACDEC_OK;
}

AACD_EXPORT const char *AACDecLastErr(AACDecInstance *dec) {
  if (dec == NULL) return NULL;
  for (const ErrorName &entry : errors) {
    if (static_cast<uint32_t>(entry.code) == dec->lastError) return entry.name;
  }
  return NULL;
}

AACD_EXPORT int AACDecSetPara(AACDecInstance *dec, uint32_t id, void *value) {
  if (dec == NULL) return AACDEC_ERR_INVALID;
  switch (id) {
  case PARAM_SAMPLE_RATE:
  case PARAM_CHANNELS:
  case PARAM_FRAMED_INPUT:
  case PARAM_DEPTH:
  case PARAM_CODEC_DATA:
  case PARAM_RESERVED_SETTING:
  case PARAM_STREAM_FORMAT:
  case PARAM_LAYOUT_TABLE:
  case PARAM_OUTPUT_FORMAT:
    if (value == NULL) return AACDEC_ERR_INVALID;
    return store_parameter(dec, id, value);
  default:
    return AACDEC_OK;
  }
}

AACD_EXPORT int AACDecGetPara(AACDecInstance *dec, uint32_t id, void *value) {
  if (dec == NULL || value == NULL) return AACDEC_ERR_INVALID;
  switch (id) {
  case PARAM_SAMPLE_RATE:
    return put_word(value, dec->sampleRate);
  case PARAM_CHANNELS:
    return put_word(value, dec->channels);
  case PARAM_BITRATE:
    return put_word(value, dec->bitRate);
  case PARAM_DESCRIPTION: {
    char **where = &dec->description;
    memcpy(value, &where, sizeof(where));
    return AACDEC_OK;
  }
  case PARAM_OUTPUT_FORMAT:
    memcpy(value, &dec->outputFormat, sizeof(OutputFormat));
    return AACDEC_OK;
  case PARAM_CONSUMED_BYTES:
    return put_word(value, dec->consumedThisCall);
  case PARAM_OUTPUT_BUFFER_SIZE:
    return put_word(value, AACD_OUTPUT_BUFFER_SIZE);
  default:
    return put_word(value, dec->depth);
  }
}

AACD_EXPORT int AACDecFrameDecode(AACDecInstance *dec, uint8_t *src, uint32_t len,
                                  uint32_t *consumed, int32_t **outBuf, uint32_t *outLen) {
  if (dec == NULL || consumed == NULL || outBuf == NULL || outLen == NULL)
    return AACDEC_ERR_INVALID;
  *outLen = 0;
  const Output out = {outBuf, outLen, *outBuf != NULL};
  dec->consumedThisCall = 0;
  if (dec->streamFormat == STREAM_ADIF) dec->framedInput = 0;

  if (src != NULL && codec_data_pending(dec)) return capture_codec_data(dec, src, len, consumed);
  const uint32_t staged = InputBufHandle(&dec->inner, src, len, consumed, dec->framedInput);
  if (staged != AACDEC_OK) return static_cast<int>(staged);
  if (dec->started == 0) {
    const int r = start_stream(dec, src);
    if (r != kGoOn) return r;
  }
  if (dec->isAdts == 1) {
    const int r = take_adts_header(dec, src);
    if (r != kGoOn) return r;
  }
  const int r = decode_frame(dec, out, input_blocked(dec, src));
  // Whatever the path, a call without PCM hands back *outBuf as the host passed it.
  if (*outLen == 0) release_own_output(dec, out);
  return r;
}

} // extern "C"
