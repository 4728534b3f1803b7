// The ADTS header parser: a syncword search through the bit reader, each field tested as it
// is read.
#include "dec/adts.h"

#include "aacd_codes.h"
#include "aacd_stream_facts.h"
#include "dec/bitreader.h"

enum {
  // The syncword must lie within the first threshold of staged bytes, and a frame fits into it.
  ADTS_SEARCH_LIMIT_BITS = 8 * AACD_STAGING_THRESHOLD,
  ADTS_MAX_FRAME_LENGTH = AACD_STAGING_THRESHOLD,
};

typedef struct AdtsFields {
  uint32_t protectionAbsent;
  uint32_t profile;
  uint32_t samplingIndex;
  uint32_t channelConfig;
  uint32_t frameLength;
  uint32_t bufferFullness;
  uint32_t crc;
} AdtsFields;

// Reads the fields after the syncword up to number_of_raw_data_blocks_in_frame, each test right
// after its field. Returns 0, or -1 for a rejected candidate.
static int read_adts_fields(AACDecInstance *dec, AdtsFields *f) {
  bs_read_bits(dec, AAC_ADTS_ID_BITS);
  if (bs_read_bits(dec, AAC_ADTS_LAYER_BITS) != 0) return -1;
  f->protectionAbsent = bs_read_bits(dec, AAC_ADTS_PROTECTION_ABSENT_BITS);
  f->profile = bs_read_bits(dec, AAC_PROFILE_BITS);
  f->samplingIndex = bs_read_bits(dec, AAC_SAMPLING_INDEX_BITS);
  if (f->samplingIndex > AACD_HEADER_MAX_SAMPLING_INDEX) return -1;
  bs_read_bits(dec, AAC_ADTS_PRIVATE_BIT_BITS);
  f->channelConfig = bs_read_bits(dec, AAC_ADTS_CHANNEL_CONFIG_BITS);
  bs_read_bits(dec, AAC_ADTS_COPY_AND_COPYRIGHT_BITS);
  f->frameLength = bs_read_bits(dec, AAC_ADTS_FRAME_LENGTH_BITS);
  if (f->frameLength > ADTS_MAX_FRAME_LENGTH) return -1;
  f->bufferFullness = bs_read_bits(dec, AAC_ADTS_FULLNESS_BITS);
  bs_read_bits(dec, AAC_ADTS_RAW_BLOCKS_BITS);
  return 0;
}

static void store_adts_header(HeaderInfo *header, const AdtsFields *f) {
  int32_t headerBytes = f->protectionAbsent ? AAC_ADTS_HEADER_BYTES : AAC_ADTS_CRC_HEADER_BYTES;
  header->numProgConfigs = 0;
  header->channelConfig = (int32_t)f->channelConfig;
  header->samplingIndex = (int32_t)f->samplingIndex;
  header->vbrOrType = f->bufferFullness == AAC_ADTS_VBR_FULLNESS;
  header->bitRate = 0;
  header->bufferFullness = f->bufferFullness << 5;
  header->protectionAbsent = (int32_t)f->protectionAbsent;
  header->crcCheck = f->crc;
  header->payloadBytes = (int32_t)f->frameLength - headerBytes;
}

// Leaves headerBits at the first bit of the cut-off syncword.
static int adts_cut_off(AACDecInstance *dec, int32_t base, uint32_t syncStart) {
  dec->headerBits = base + (int32_t)syncStart;
  return AACD_ADTS_CUT_OFF;
}

int get_adts_header(AACDecInstance *dec, HeaderInfo *header) {
  const int32_t base = dec->headerBits;
  const uint64_t windowBits = 8ull * dec->inner.filled;
  for (;;) {
    if (bs_bits_since(dec, base) > ADTS_SEARCH_LIMIT_BITS) return AACD_ADTS_NOT_FOUND;
    bs_byte_align(dec);
    uint32_t sync = bs_read_bits(dec, 4);
    while (sync != AAC_ADTS_SYNCWORD) {
      sync = ((sync << 8) | bs_read_bits(dec, 8)) & AAC_ADTS_SYNCWORD;
      uint32_t read = bs_bits_since(dec, base);
      if (read > ADTS_SEARCH_LIMIT_BITS || read > windowBits) return AACD_ADTS_NOT_FOUND;
    }
    const uint32_t syncStart = bs_bits_since(dec, base) - AAC_ADTS_SYNCWORD_BITS;
    const uint64_t available = windowBits - syncStart;
    if (available < 8 * AAC_ADTS_HEADER_BYTES) return adts_cut_off(dec, base, syncStart);

    AdtsFields f;
    if (read_adts_fields(dec, &f) != 0) {
      dec->nonLcProfile = 0;
      continue;
    }
    f.crc = 0; // no crc_check without protection
    if (!f.protectionAbsent) {
      if (available < 8 * AAC_ADTS_CRC_HEADER_BYTES) return adts_cut_off(dec, base, syncStart);
      f.crc = bs_read_bits(dec, AAC_ADTS_CRC_BITS);
    }
    bs_byte_align(dec);
    // Set for every accepted header, so an LC frame after a stray non-LC header is decoded.
    dec->nonLcProfile = f.profile != AAC_PROFILE_LC;
    store_adts_header(header, &f);
    return 0;
  }
}
