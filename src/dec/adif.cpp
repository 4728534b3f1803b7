// The ADIF header parser: the header's fields, then its program config elements into an array
// the instance owns.
#include "dec/adif.h"

#include "aacd_stream_facts.h"
#include "dec/bitreader.h"

#include <string.h>

// The element counts of a program config element in stream order, which is also the order of
// their lists.
typedef struct ElementCount {
  EleList ProgConfig::*list;
  int bits;
  // A larger count rejects the whole element, so a max of 0 means the stream may carry no entry of
  // that kind.
  int32_t max;
  int withFlags; // each entry carries an is_cpe / is_ind_sw bit before its tag
} ElementCount;

// The table is walked twice, once for the counts and once for the lists, because the stream puts
// all counts and the mixdown fields before the first tag. Reordering rows would assign counts and
// tags to the wrong lists.
static const ElementCount kElementCounts[] = {
    {&ProgConfig::front, AAC_PCE_FRONT_COUNT_BITS, 3, 1},
    {&ProgConfig::side, AAC_PCE_SIDE_COUNT_BITS, 0, 1},
    {&ProgConfig::back, AAC_PCE_BACK_COUNT_BITS, 2, 1},
    {&ProgConfig::lfe, AAC_PCE_LFE_COUNT_BITS, 1, 0},
    {&ProgConfig::assocData, AAC_PCE_ASSOC_DATA_COUNT_BITS, 7, 0},
    {&ProgConfig::cc, AAC_PCE_CC_COUNT_BITS, 0, 1},
};

void get_ele_list(AACDecInstance *dec, EleList *list, int withFlags) {
  // The second bound keeps writes inside the arrays for a caller whose count is unchecked; counts
  // accepted through the table are at most 7.
  for (int32_t i = 0; i < list->count && i < AAC_PCE_LIST_ENTRIES; i++) {
    list->flags[i] = withFlags ? (int32_t)bs_read_bits(dec, 1) : 0;
    list->tags[i] = (int32_t)bs_read_bits(dec, AAC_PCE_TAG_BITS);
  }
}

static void read_mixdown(AACDecInstance *dec, Mixdown *mixdown, int indexBits, int withPseudo) {
  mixdown->present = (int32_t)bs_read_bits(dec, 1);
  // An absent mixdown has no further bits, and its other fields keep what the caller put there,
  // which is 0 on the ADIF path.
  if (mixdown->present != 1) return;
  mixdown->index = (int32_t)bs_read_bits(dec, indexBits);
  if (withPseudo) mixdown->pseudoSurround = (int32_t)bs_read_bits(dec, 1);
}

static void skip_bytes(AACDecInstance *dec, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) bs_read_bits(dec, 8);
}

int get_prog_config(AACDecInstance *dec, ProgConfig *config) {
  config->elementTag = (int32_t)bs_read_bits(dec, AAC_PCE_TAG_BITS);
  config->objectType = (int32_t)bs_read_bits(dec, AAC_PROFILE_BITS);
  if (config->objectType != AAC_PROFILE_LC) return -1;
  config->samplingFrequencyIndex = (int32_t)bs_read_bits(dec, AAC_SAMPLING_INDEX_BITS);
  if (config->samplingFrequencyIndex > AACD_HEADER_MAX_SAMPLING_INDEX) return -1;
  for (const ElementCount &c : kElementCounts) {
    EleList &list = config->*c.list;
    list.count = (int32_t)bs_read_bits(dec, c.bits);
    // A front count of 4 exceeds 3 and ends the parse here, before any tag is read, with the
    // reader left in the middle of the element.
    if (list.count > c.max) return -1;
  }
  read_mixdown(dec, &config->monoMixdown, AAC_PCE_MIXDOWN_INDEX_BITS, 0);
  read_mixdown(dec, &config->stereoMixdown, AAC_PCE_MIXDOWN_INDEX_BITS, 0);
  read_mixdown(dec, &config->matrixMixdown, AAC_PCE_MATRIX_INDEX_BITS, 1);
  for (const ElementCount &c : kElementCounts) get_ele_list(dec, &(config->*c.list), c.withFlags);
  bs_byte_align(dec);
  skip_bytes(dec, bs_read_bits(dec, AAC_PCE_COMMENT_COUNT_BITS)); // the comment is not kept
  config->comment[0] = 0;
  return 0;
}

static int read_adif_magic(AACDecInstance *dec) {
  uint32_t magic = 0;
  // The first byte read ends up in the top 8 bits.
  for (int i = 0; i < 4; i++) magic = (magic << 8) | bs_read_bits(dec, 8);
  return magic == AAC_ADIF_MAGIC;
}

static int read_prog_configs(AACDecInstance *dec, ProgConfig *configs, int32_t count,
                             uint32_t bitstreamType) {
  for (int32_t i = 0; i < count; i++) {
    // The fullness field precedes each element only when the type bit is 0; reading it otherwise
    // would shift every later field.
    configs[i].adifBufferFullness =
        bitstreamType == 0 ? bs_read_bits(dec, AAC_ADIF_FULLNESS_BITS) : 0;
    if (get_prog_config(dec, &configs[i]) < 0) return -1;
  }
  return 0;
}

int get_adif_header(AACDecInstance *dec, HeaderInfo *header) {
  // Taken before the magic, so the length check below covers the whole header.
  const int32_t base = dec->headerBits;
  if (!read_adif_magic(dec)) return -1;
  if (bs_read_bits(dec, 1)) skip_bytes(dec, AAC_ADIF_COPYRIGHT_BYTES); // copyright_id
  bs_read_bits(dec, 2);                                                // original_copy, home
  uint32_t bitstreamType = bs_read_bits(dec, 1);
  uint32_t bitrate = bs_read_bits(dec, AAC_ADIF_BITRATE_BITS);
  // The field holds the count less one: 0 means one element, so the allocation is never empty.
  int32_t count = (int32_t)bs_read_bits(dec, AAC_ADIF_PCE_COUNT_BITS) + 1;

  uint32_t size = (uint32_t)count * sizeof(ProgConfig);
  ProgConfig *configs = static_cast<ProgConfig *>(dec->memOps->alloc(size));
  if (configs == NULL) return AACD_ADIF_NO_MEMORY;
  memset(configs, 0, size); // the words a record does not carry read as 0
  int result = read_prog_configs(dec, configs, count, bitstreamType);
  bs_byte_align(dec);
  // A header that runs past the staged bytes has not fully arrived.
  if (result < 0 || bs_bits_since(dec, base) > 8ull * dec->inner.filled) {
    dec->memOps->release(configs);
    return -1;
  }
  // The header is written only after the last failure exit, so a failed parse leaves it unchanged.
  header->numProgConfigs = count;
  header->progConfigs = configs;
  header->vbrOrType = (int32_t)bitstreamType;
  header->bitRate = bitrate;
  header->protectionAbsent = 0;
  return 1;
}
