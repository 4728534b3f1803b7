// The parameters: what the host sets and reads back, fields of the instance only.
#include "wrap/params.h"

#include "aacd_api.h"
#include "dec/output.h"
#include "wrap/lifecycle.h"

#include <string.h>

namespace {

// Copying the bytes lets the host pass an address of any alignment. The caller must have ruled out
// NULL.
uint32_t get_word(const void *value) {
  uint32_t v;
  memcpy(&v, value, sizeof(v));
  return v;
}

// Returns AACDEC_OK so that each case of AACDecGetPara can store its word and leave in one
// statement.
int put_word(void *value, uint32_t v) {
  memcpy(value, &v, sizeof(v));
  return AACDEC_OK;
}

bool depth_accepted(uint32_t d) {
  return d == 16 || d == 24 || d == 32;
}

// New codec data replaces a copy the instance captured itself; host memory is never released.
void store_codec_data(AACDecInstance *dec, const void *value) {
  // The layout follows the pointer size: with 4-byte pointers the host passes two words, the byte
  // count and the address.
  struct {
    uint32_t size;
    uint8_t *bytes;
  } record;
  memcpy(&record, value, sizeof(record));
  // The owned copy must go before codecData is overwritten, or its address would be lost. Clearing
  // the flag keeps a later set or AACDecDelete from releasing the host's bytes.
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
    // The value is tested before anything is written, so a refused channel count leaves the former
    // one in force. Depth works the same way.
    if (!has_default_layout(get_word(value))) return AACDEC_ERR_INVALID;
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
    // The flag is only set here, not cleared: after STREAM_ADTS, a change to another format still
    // leaves the ID3 check off.
    if (dec->streamFormat == STREAM_ADTS || dec->streamFormat == STREAM_ADIF) dec->id3CheckOff = 1;
    break;
  case PARAM_LAYOUT_TABLE:
    // This copies the table with its pointers, not the channel lists behind them, so the host must
    // keep those lists alive while the table is in use.
    memcpy(&dec->hostLayouts, value, sizeof(LayoutTable));
    break;
  case PARAM_OUTPUT_FORMAT:
    memcpy(&dec->outputFormat, value, sizeof(OutputFormat));
    break;
  }
  return AACDEC_OK;
}

} // namespace

extern "C" {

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
    // Ids that cannot be set are accepted and ignored, even with a NULL value.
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
    // The host receives the address of the description field, a char **, and reads through it
    // twice to reach the text. It is valid only as long as the instance.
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
    // PARAM_DEPTH has no case of its own and is answered here, as is any id not listed above.
    return put_word(value, dec->depth);
  }
}

} // extern "C"
