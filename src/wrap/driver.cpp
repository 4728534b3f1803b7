// The frame decode driver: codec-data capture, ID3v2 tag skipping, start-up, the ADTS header of
// each frame, the core's decode with concealment, and the bookkeeping of consumed bytes and
// output buffers.
#include "wrap/driver.h"

#include "aacd_api.h"
#include "aacd_core.h"
#include "aacd_stream_facts.h"
#include "buf/staging.h"
#include "dec/adts.h"
#include "dec/bitreader.h"
#include "dec/output.h"
#include "dec/startup.h"
#include "wrap/lifecycle.h"

#include <string.h>

namespace {

// A step that does not end the call.
constexpr int kGoOn = -1;

// A payload fits into the staging buffer.
constexpr int32_t kMaxPayloadBytes = AACD_STAGING_THRESHOLD;

// Uses up n staged bytes (n <= filled) and counts them for this call.
void take_staged(AACDecInstance *dec, uint32_t n) {
  buf_skip(&dec->inner, n);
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
  if (n < ID3V2_HEADER_BYTES) return moreInput ? kTagUndecided : kNoTag;
  // The size bytes are taken whole: a set bit 7 overlaps the neighbouring byte.
  const uint32_t size = static_cast<uint32_t>(p[6]) << 21 | static_cast<uint32_t>(p[7]) << 14 |
                        static_cast<uint32_t>(p[8]) << 7 | p[9];
  *tagBytes = size + ID3V2_HEADER_BYTES;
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
int skip_tags_and_start(AACDecInstance *dec, const uint8_t *src) {
  int r = skip_id3_tags(dec, src != NULL);
  if (r != kGoOn) return r;
  r = start_up_stream(dec);
  if (r == AACDEC_OK) return kGoOn;
  if (r != AACDEC_ERR_NO_MEMORY && input_blocked(dec, src)) drop_staged(dec);
  return r;
}

// Skips one byte of a header whose payload can never be decoded; not counted for the call.
int skip_bad_header(AACDecInstance *dec) {
  if (dec->inner.filled != 0) buf_skip(&dec->inner, 1);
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
  return header->protectionAbsent != 0 ? AAC_ADTS_HEADER_BYTES : AAC_ADTS_CRC_HEADER_BYTES;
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
  const HeaderInfo before = dec->header;
  const int g = get_adts_header(dec, &dec->header);
  if (g == AACD_ADTS_CUT_OFF) {
    take_staged(dec, parsed_bytes(dec));
    return adts_frame_incomplete(dec, src);
  }
  if (g != 0) {
    if (dec->streamFormat == STREAM_ADTS) return adts_header_missing(dec, src);
    // Without the core's memory the header is met again on the next call.
    const int r = start_raw_fallback(dec);
    if (r != AACDEC_OK) return r;
    dec->isAdts = 0;
  } else if (dec->nonLcProfile == 1) {
    take_staged(dec, parsed_bytes(dec));
    return AACDEC_ERR_UNSUPPORTED;
  } else {
    // The core's blocks come with the first header, and are asked for again whenever a header
    // names another rate or channel configuration.
    const bool first = dec->coreConfig.adtsHeaderFlag == 0;
    dec->coreConfig.adtsHeaderFlag = 1;
    if (first || dec->header.samplingIndex != before.samplingIndex ||
        dec->header.channelConfig != before.channelConfig) {
      const int r = restart_core_for_header(dec);
      if (r != AACDEC_OK) {
        // The header is met again on the next call, as new as it is now.
        if (first) dec->coreConfig.adtsHeaderFlag = 0;
        dec->header = before;
        return r;
      }
    }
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
  if (channels > AACD_MAX_OUTPUT_CHANNELS) return false;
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
    pack_samples(dec, *out.buffer, *out.buffer, static_cast<int>(info->frameSamples),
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

AACD_EXPORT int AACDecFrameDecode(AACDecInstance *dec, uint8_t *src, uint32_t len,
                                  uint32_t *consumed, int32_t **outBuf, uint32_t *outLen) {
  if (dec == NULL || consumed == NULL || outBuf == NULL || outLen == NULL)
    return AACDEC_ERR_INVALID;
  *outLen = 0;
  const Output out = {outBuf, outLen, *outBuf != NULL};
  dec->consumedThisCall = 0;
  if (dec->streamFormat == STREAM_ADIF) dec->framedInput = 0;

  if (src != NULL && codec_data_pending(dec)) return capture_codec_data(dec, src, len, consumed);
  const uint32_t staged = buf_stage_input(&dec->inner, src, len, consumed, dec->framedInput);
  if (staged != AACDEC_OK) return static_cast<int>(staged);
  if (dec->started == 0) {
    const int r = skip_tags_and_start(dec, src);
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
