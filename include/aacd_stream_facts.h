/*
 * Facts of the AAC stream formats that the library, the core and aacdec all read: the
 * sampling-rate table, syntactic element ids, audio object types, and the fields of ADTS,
 * ADIF and program config headers. Internal to the project: not installed.
 */
#ifndef AACD_STREAM_FACTS_H
#define AACD_STREAM_FACTS_H

#include <stdint.h>

/* sampling_frequency_index (14496-3, Table 1.18): 0 to 12 name a rate, 13 and 14 are
 * reserved, 15 is followed by the rate itself in 24 bits. */
enum {
  AAC_SAMPLING_RATE_COUNT = 13,
  AAC_SAMPLING_INDEX_BITS = 4,
  AAC_SAMPLING_INDEX_ESCAPE = 15,
  AAC_ESCAPED_RATE_BITS = 24,
  /* The library's ADTS and ADIF parsers take rates down to 8000 Hz; 7350 Hz is refused. */
  AACD_HEADER_MAX_SAMPLING_INDEX = 11,
};

static const uint32_t aac_sampling_rates[AAC_SAMPLING_RATE_COUNT] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

/* Syntactic element ids of raw_data_block (14496-3, Table 4.85), AAC_ID_BITS wide. */
enum {
  AAC_ID_SCE = 0,
  AAC_ID_CPE = 1,
  AAC_ID_CCE = 2,
  AAC_ID_LFE = 3,
  AAC_ID_DSE = 4,
  AAC_ID_PCE = 5,
  AAC_ID_FIL = 6,
  AAC_ID_END = 7,
  AAC_ID_BITS = 3,
};

/* Audio object types (14496-3, Table 1.17), 5 bits, 31 escaping to 32 plus 6 more bits. The
 * 2-bit profile of ADTS headers and program config elements is the object type minus one. */
enum {
  AAC_OBJECT_TYPE_BITS = 5,
  AAC_OBJECT_LC = 2,
  AAC_OBJECT_SBR = 5,
  AAC_OBJECT_PS = 29,
  AAC_OBJECT_ESCAPE = 31,
  AAC_OBJECT_ESCAPE_BITS = 6,
  AAC_PROFILE_BITS = 2,
  AAC_PROFILE_LC = AAC_OBJECT_LC - 1,
};

/* adts_fixed_header and adts_variable_header (13818-7, 6.2): the field widths in stream order
 * after the 12-bit syncword, then the crc_check that follows when protection_absent is 0. */
enum {
  AAC_ADTS_SYNCWORD = 0xFFF,
  AAC_ADTS_SYNCWORD_BITS = 12,
  AAC_ADTS_ID_BITS = 1,
  AAC_ADTS_LAYER_BITS = 2,
  AAC_ADTS_PROTECTION_ABSENT_BITS = 1,
  /* then the profile (AAC_PROFILE_BITS) and the sampling index (AAC_SAMPLING_INDEX_BITS) */
  AAC_ADTS_PRIVATE_BIT_BITS = 1,
  AAC_ADTS_CHANNEL_CONFIG_BITS = 3,
  AAC_ADTS_COPY_AND_COPYRIGHT_BITS = 4, /* original_copy, home, the two copyright bits */
  AAC_ADTS_FRAME_LENGTH_BITS = 13,      /* the whole frame, header included */
  AAC_ADTS_FULLNESS_BITS = 11,
  AAC_ADTS_RAW_BLOCKS_BITS = 2,
  AAC_ADTS_CRC_BITS = 16,
  AAC_ADTS_HEADER_BYTES = 7,
  AAC_ADTS_CRC_HEADER_BYTES = 9,
  AAC_ADTS_VBR_FULLNESS = 0x7FF, /* adts_buffer_fullness of a variable-rate stream */
};

/* Whether the two bytes at p begin with the ADTS syncword. */
static inline int aac_adts_syncword_at(const uint8_t *p) {
  return p[0] == (AAC_ADTS_SYNCWORD >> 4) && (p[1] >> 4) == (AAC_ADTS_SYNCWORD & 0xF);
}

/* adif_header (14496-3, 1.A.3.1). */
enum {
  AAC_ADIF_MAGIC = 0x41444946, /* "ADIF" */
  AAC_ADIF_COPYRIGHT_BYTES = 9,
  AAC_ADIF_BITRATE_BITS = 23,
  AAC_ADIF_PCE_COUNT_BITS = 4, /* the count minus one */
  AAC_ADIF_FULLNESS_BITS = 20,
};

/* program_config_element (14496-3, 4.4.1.1): the widths of the tag and the element counts in
 * stream order; each front, side, back and coupling entry carries a flag bit before its tag. */
enum {
  AAC_PCE_TAG_BITS = 4,
  AAC_PCE_FRONT_COUNT_BITS = 4,
  AAC_PCE_SIDE_COUNT_BITS = 4,
  AAC_PCE_BACK_COUNT_BITS = 4,
  AAC_PCE_LFE_COUNT_BITS = 2,
  AAC_PCE_ASSOC_DATA_COUNT_BITS = 3,
  AAC_PCE_CC_COUNT_BITS = 4,
  AAC_PCE_MIXDOWN_INDEX_BITS = 4, /* mono and stereo mixdown elements */
  AAC_PCE_MATRIX_INDEX_BITS = 2,  /* then pseudo_surround_enable */
  AAC_PCE_LIST_ENTRIES = 16,
  AAC_PCE_COMMENT_COUNT_BITS = 8,
};

/* ID3v2 tag header: "ID3", two version bytes, flags, four size bytes of 7 bits each. */
enum {
  ID3V2_HEADER_BYTES = 10,
};

#endif
