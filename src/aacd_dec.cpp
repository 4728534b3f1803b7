// Stream start-up, the bit reader over staged bytes, the ADTS and ADIF header parsers and the
// packing of the core's sample words.
#include "aacd_core.h"
#include "aacd_internal.h"

#include <string.h>

// ---------------------------------------------------------------------------------------------
// Bit reader. The cache holds 24 to 32 unconsumed bits, left-aligned; `shift` is 24 minus that
// count. Bytes at or beyond `end` are never fetched: zeros enter the cache in their place and the
// cursor stays at `end`.

static void bs_refill(BitReader *reader) {
  while (reader->shift >= 0) {
    uint32_t byte = 0;
    if (reader->cursor < reader->end) byte = *reader->cursor++;
    reader->cache |= byte << reader->shift;
    reader->shift -= 8;
  }
}

void bs_readinit(AACDecInstance *dec, const uint8_t *start, uint32_t length) {
  BitReader *reader = &dec->reader;
  reader->cursor = start;
  reader->end = start + length;
  reader->spare[0] = 0;
  reader->spare[1] = 0;
  reader->cache = 0;
  reader->shift = 24;
  bs_refill(reader);
}

uint32_t bs_look_bits(AACDecInstance *dec, int n) {
  (void)n; // the whole cache is handed out
  return dec->reader.cache;
}

uint32_t bs_read_bits(AACDecInstance *dec, int n) {
  BitReader *reader = &dec->reader;
  dec->headerBits += n;
  int unconsumed = 24 - reader->shift;
  if (n <= 0 || n > unconsumed) return 0;
  uint32_t value = reader->cache >> (32 - n);
  reader->cache = n == 32 ? 0 : reader->cache << n;
  reader->shift += n;
  bs_refill(reader);
  return value;
}

int bs_byte_align(AACDecInstance *dec) {
  BitReader *reader = &dec->reader;
  int skip = (24 - reader->shift) & 7;
  dec->headerBits += skip;
  reader->cache <<= skip;
  reader->shift += skip;
  return skip;
}

// ---------------------------------------------------------------------------------------------
// ADTS header parser.

enum {
  ADTS_SYNCWORD = 0xFFF,
  ADTS_SEARCH_LIMIT_BITS = 36864, // the syncword must lie within the first 4608 bytes
  ADTS_MAX_FRAME_LENGTH = 4608,
  ADTS_HEADER_BYTES = 7,
  ADTS_CRC_HEADER_BYTES = 9,
  ADTS_VBR_FULLNESS = 0x7FF,
  MAX_SAMPLING_INDEX = 11,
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

static uint32_t bits_since(const AACDecInstance *dec, int32_t base) {
  return (uint32_t)(dec->headerBits - base);
}

// Reads the fields after the syncword up to number_of_raw_data_blocks_in_frame, each test right
// after its field. Returns 0, or -1 for a rejected candidate.
static int read_adts_fields(AACDecInstance *dec, AdtsFields *f) {
  bs_read_bits(dec, 1); // ID
  if (bs_read_bits(dec, 2) != 0) return -1;
  f->protectionAbsent = bs_read_bits(dec, 1);
  f->profile = bs_read_bits(dec, 2);
  f->samplingIndex = bs_read_bits(dec, 4);
  if (f->samplingIndex > MAX_SAMPLING_INDEX) return -1;
  bs_read_bits(dec, 1); // private_bit
  f->channelConfig = bs_read_bits(dec, 3);
  bs_read_bits(dec, 4); // original_copy, home, copyright_identification_bit and _start
  f->frameLength = bs_read_bits(dec, 13);
  if (f->frameLength > ADTS_MAX_FRAME_LENGTH) return -1;
  f->bufferFullness = bs_read_bits(dec, 11);
  bs_read_bits(dec, 2); // number_of_raw_data_blocks_in_frame
  return 0;
}

static void store_adts_header(HeaderInfo *header, const AdtsFields *f) {
  int32_t headerBytes = f->protectionAbsent ? ADTS_HEADER_BYTES : ADTS_CRC_HEADER_BYTES;
  header->numProgConfigs = 0;
  header->channelConfig = (int32_t)f->channelConfig;
  header->samplingIndex = (int32_t)f->samplingIndex;
  header->vbrOrType = f->bufferFullness == ADTS_VBR_FULLNESS;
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
    if (bits_since(dec, base) > ADTS_SEARCH_LIMIT_BITS) return AACD_ADTS_NOT_FOUND;
    bs_byte_align(dec);
    uint32_t sync = bs_read_bits(dec, 4);
    while (sync != ADTS_SYNCWORD) {
      sync = ((sync << 8) | bs_read_bits(dec, 8)) & ADTS_SYNCWORD;
      uint32_t read = bits_since(dec, base);
      if (read > ADTS_SEARCH_LIMIT_BITS || read > windowBits) return AACD_ADTS_NOT_FOUND;
    }
    const uint32_t syncStart = bits_since(dec, base) - 12;
    const uint64_t available = windowBits - syncStart;
    if (available < 8 * ADTS_HEADER_BYTES) return adts_cut_off(dec, base, syncStart);

    AdtsFields f;
    if (read_adts_fields(dec, &f) != 0) {
      dec->nonLcProfile = 0;
      continue;
    }
    f.crc = 0; // no crc_check without protection
    if (!f.protectionAbsent) {
      if (available < 8 * ADTS_CRC_HEADER_BYTES) return adts_cut_off(dec, base, syncStart);
      f.crc = bs_read_bits(dec, 16);
    }
    bs_byte_align(dec);
    // Set for every accepted header, so an LC frame after a stray non-LC header is decoded.
    dec->nonLcProfile = f.profile != 1;
    store_adts_header(header, &f);
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// ADIF header parser.

enum {
  ADIF_MAGIC = 0x41444946, // "ADIF"
  ADIF_COPYRIGHT_BYTES = 9,
  AAC_LC_OBJECT_TYPE = 1,
  MAX_LIST_ENTRIES = 16,
};

// The element counts of a program config element in stream order, which is also the order of
// their lists.
typedef struct ElementCount {
  EleList ProgConfig::*list;
  int bits;
  int32_t max;
  int withFlags; // each entry carries an is_cpe / is_ind_sw bit before its tag
} ElementCount;

static const ElementCount kElementCounts[] = {
    {&ProgConfig::front, 4, 3, 1}, {&ProgConfig::side, 4, 0, 1},      {&ProgConfig::back, 4, 2, 1},
    {&ProgConfig::lfe, 2, 1, 0},   {&ProgConfig::assocData, 3, 7, 0}, {&ProgConfig::cc, 4, 0, 1},
};

void get_ele_list(AACDecInstance *dec, EleList *list, int withFlags) {
  for (int32_t i = 0; i < list->count && i < MAX_LIST_ENTRIES; i++) {
    list->flags[i] = withFlags ? (int32_t)bs_read_bits(dec, 1) : 0;
    list->tags[i] = (int32_t)bs_read_bits(dec, 4);
  }
}

static void read_mixdown(AACDecInstance *dec, Mixdown *mixdown, int indexBits, int withPseudo) {
  mixdown->present = (int32_t)bs_read_bits(dec, 1);
  if (mixdown->present != 1) return;
  mixdown->index = (int32_t)bs_read_bits(dec, indexBits);
  if (withPseudo) mixdown->pseudoSurround = (int32_t)bs_read_bits(dec, 1);
}

static void skip_bytes(AACDecInstance *dec, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) bs_read_bits(dec, 8);
}

int get_prog_config(AACDecInstance *dec, ProgConfig *config) {
  config->elementTag = (int32_t)bs_read_bits(dec, 4);
  config->objectType = (int32_t)bs_read_bits(dec, 2);
  if (config->objectType != AAC_LC_OBJECT_TYPE) return -1;
  config->samplingFrequencyIndex = (int32_t)bs_read_bits(dec, 4);
  if (config->samplingFrequencyIndex > MAX_SAMPLING_INDEX) return -1;
  for (const ElementCount &c : kElementCounts) {
    EleList &list = config->*c.list;
    list.count = (int32_t)bs_read_bits(dec, c.bits);
    if (list.count > c.max) return -1;
  }
  read_mixdown(dec, &config->monoMixdown, 4, 0);
  read_mixdown(dec, &config->stereoMixdown, 4, 0);
  read_mixdown(dec, &config->matrixMixdown, 2, 1);
  for (const ElementCount &c : kElementCounts) get_ele_list(dec, &(config->*c.list), c.withFlags);
  bs_byte_align(dec);
  skip_bytes(dec, bs_read_bits(dec, 8)); // the comment is not kept
  config->comment[0] = 0;
  return 0;
}

static int read_adif_magic(AACDecInstance *dec) {
  uint32_t magic = 0;
  for (int i = 0; i < 4; i++) magic = (magic << 8) | bs_read_bits(dec, 8);
  return magic == ADIF_MAGIC;
}

static int read_prog_configs(AACDecInstance *dec, ProgConfig *configs, int32_t count,
                             uint32_t bitstreamType) {
  for (int32_t i = 0; i < count; i++) {
    configs[i].adifBufferFullness = bitstreamType == 0 ? bs_read_bits(dec, 20) : 0;
    if (get_prog_config(dec, &configs[i]) < 0) return -1;
  }
  return 0;
}

int get_adif_header(AACDecInstance *dec, HeaderInfo *header) {
  const int32_t base = dec->headerBits;
  if (!read_adif_magic(dec)) return -1;
  if (bs_read_bits(dec, 1)) skip_bytes(dec, ADIF_COPYRIGHT_BYTES); // copyright_id
  bs_read_bits(dec, 2);                                            // original_copy, home
  uint32_t bitstreamType = bs_read_bits(dec, 1);
  uint32_t bitrate = bs_read_bits(dec, 23);
  int32_t count = (int32_t)bs_read_bits(dec, 4) + 1;

  uint32_t size = (uint32_t)count * sizeof(ProgConfig);
  ProgConfig *configs = static_cast<ProgConfig *>(dec->memOps->alloc(size));
  if (configs == NULL) return AACD_ADIF_NO_MEMORY;
  memset(configs, 0, size); // the words a record does not carry read as 0
  int result = read_prog_configs(dec, configs, count, bitstreamType);
  bs_byte_align(dec);
  // A header that runs past the staged bytes has not fully arrived.
  if (result < 0 || bits_since(dec, base) > 8ull * dec->inner.filled) {
    dec->memOps->release(configs);
    return -1;
  }
  header->numProgConfigs = count;
  header->progConfigs = configs;
  header->vbrOrType = (int32_t)bitstreamType;
  header->bitRate = bitrate;
  header->protectionAbsent = 0;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Stream start-up and format detection.

enum {
  MIN_CLASSIFIED_BYTES = 5,
  UNLISTED_RATE_INDEX = 13,
};

static const uint32_t kSamplingRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

static int32_t sampling_index_of(uint32_t rate) {
  for (int32_t i = 0; i < (int32_t)(sizeof(kSamplingRates) / sizeof(kSamplingRates[0])); i++)
    if (kSamplingRates[i] == rate) return i;
  return UNLISTED_RATE_INDEX;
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
  if (dec->coreConfig.coreWordPtr != NULL) *dec->coreConfig.coreWordPtr = 0;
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
    if ((p[i + 1] & 0xF0) == 0xF0) {
      found = 0;
      break;
    }
  }
  inner->offset += i;
  inner->filled -= i;
  dec->consumedThisCall += i;
  return found;
}

static void codec_data_fields(AACDecInstance *dec) {
  if (dec->codecData == NULL || dec->codecDataSize < 2) return;
  uint32_t b0 = dec->codecData[0];
  uint32_t b1 = dec->codecData[1];
  dec->header.samplingIndex = (int32_t)(((b0 << 1) | (b1 >> 7)) & 0xF);
  dec->header.channelConfig = (int32_t)((b1 & 0x78) >> 3);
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

static int allocate_core_blocks(AACDecInstance *dec) {
  CoreConfig *config = &dec->coreConfig;
  for (uint32_t i = 0; i < config->numMemRequests; i++) {
    MemRequest *request = &config->memRequests[i];
    if (request->size == 0) continue;
    request->base = dec->memOps->alloc(request->size);
    if (request->base == NULL) return AACDEC_ERR_NO_MEMORY;
    memset(request->base, 0, request->size);
  }
  return AACDEC_OK;
}

static int start_core(AACDecInstance *dec) {
  CoreConfig *config = &dec->coreConfig;
  release_core_blocks(dec);
  int r = aacd_query_dec_mem(config);
  if (r != 0) {
    dec->lastError = (uint32_t)r;
    return AACDEC_ERR_MEM_QUERY;
  }
  if (config->numMemRequests > AACD_MAX_MEM_REQUESTS) {
    config->numMemRequests = 0; // more blocks than the record can describe
    return AACDEC_ERR_MEM_QUERY;
  }
  r = allocate_core_blocks(dec);
  if (r != AACDEC_OK) return r;
  config->pcmBits = (uint8_t)dec->depth;
  config->headerPtr = &dec->header;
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
  dec->inner.offset += headerBytes;
  dec->inner.filled -= headerBytes;
  dec->bitRate = dec->header.bitRate;
  return AACDEC_OK;
}

static int detect_stream(AACDecInstance *dec) {
  if (bs_look_bits(dec, 32) == ADIF_MAGIC) return start_adif(dec);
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

int initAACDec(AACDecInstance *dec) {
  codec_data_fields(dec);
  int r = start_core(dec);
  if (r != AACDEC_OK) return r;
  dec->headerBits = 0;
  if (dec->inner.filled >= MIN_CLASSIFIED_BYTES) {
    r = classify_stream(dec);
    if (r != AACDEC_OK) return r;
  }
  dec->started = 1;
  return AACDEC_OK;
}

// ---------------------------------------------------------------------------------------------
// Default channel layouts (the order in which the core delivers channels) and PCM packing.

static const uint32_t aacd_1channel_layout[] = {7};
static const uint32_t aacd_2channel_layout[] = {1, 2};
static const uint32_t aacd_3channel_layout[] = {7, 1, 2};
static const uint32_t aacd_4channel_layout[] = {7, 8, 9, 3};
static const uint32_t aacd_5channel_layout[] = {7, 1, 2, 4, 5};
static const uint32_t aacd_6channel_layout[] = {7, 1, 2, 4, 5, 6};
static const uint32_t aacd_8channel_layout[] = {7, 8, 9, 10, 11, 4, 5, 6};

extern const uint32_t *const aacd_channel_layouts[9] = {
    NULL,
    aacd_1channel_layout,
    aacd_2channel_layout,
    aacd_3channel_layout,
    aacd_4channel_layout,
    aacd_5channel_layout,
    aacd_6channel_layout,
    NULL,
    aacd_8channel_layout,
};

enum { MAX_REORDER_CHANNELS = 8 };

// Source channel of every output position; 0 when some output code is not in the layout.
static int find_sources(const OutputFormat *format, int channels, int *sources) {
  const uint32_t *layout = channels <= MAX_REORDER_CHANNELS ? aacd_channel_layouts[channels] : NULL;
  if (layout == NULL) return 0;
  int complete = 1;
  for (int r = 0; r < channels; r++) {
    int s = 0;
    while (s < channels && layout[s] != format->channelMap[r]) s++;
    if (s == channels) complete = 0;
    sources[r] = s == channels ? 0 : s;
  }
  return complete;
}

// Sample widths of the core's words and of the output: 16, 24 or 32 bits; anything unexpected
// is taken as 16.
static int width_index(uint32_t bits) {
  return bits == 24 ? 1 : bits == 32 ? 2 : 0;
}

// One core word, sign-extended from its CoreBits significant bits and scaled to OutBits.
template <int CoreBits, int OutBits>
static inline int32_t read_sample(const uint8_t *words, int i) {
  uint32_t word;
  memcpy(&word, words + 4 * i, 4);
  const int32_t value = (int32_t)(word << (32 - CoreBits)) >> (32 - CoreBits);
  if constexpr (OutBits > CoreBits)
    return (int32_t)((uint32_t)value << (OutBits - CoreBits));
  else
    return value >> (CoreBits - OutBits);
}

// One little-endian output sample of OutBits / 8 bytes.
template <int OutBits> static inline void write_sample(uint8_t *out, int i, int32_t value) {
  uint8_t bytes[4];
  for (int b = 0; b < OutBits / 8; b++) bytes[b] = (uint8_t)((uint32_t)value >> (8 * b));
  memcpy(out + OutBits / 8 * i, bytes, OutBits / 8);
}

// Packs `total` words in place or into `out`; `sources` gives each output position its source
// channel, or is NULL for the delivery order. Sample i ends at or before byte 4i + 4, where word
// i + 1 begins, and a reordered sample frame is read whole before any of it is written.
template <int CoreBits, int OutBits>
static void pack(const uint8_t *in, uint8_t *out, int total, int channels, const int *sources) {
  if (sources == NULL) {
    int i = 0;
    if constexpr (OutBits == 16) { // two samples per store, over words already read
#pragma GCC unroll 4
      for (; i + 1 < total; i += 2) {
        const uint32_t pair = (uint16_t)read_sample<CoreBits, 16>(in, i) |
                              (uint32_t)read_sample<CoreBits, 16>(in, i + 1) << 16;
        memcpy(out + 2 * i, &pair, sizeof(pair));
      }
    }
#pragma GCC unroll 8
    for (; i < total; i++) write_sample<OutBits>(out, i, read_sample<CoreBits, OutBits>(in, i));
    return;
  }
  int32_t frame[MAX_REORDER_CHANNELS];
  for (int f = 0; f < total; f += channels) {
    for (int k = 0; k < channels; k++)
      frame[k] = read_sample<CoreBits, OutBits>(in, f + sources[k]);
    for (int k = 0; k < channels; k++) write_sample<OutBits>(out, f + k, frame[k]);
  }
}

typedef void (*PackFunction)(const uint8_t *, uint8_t *, int, int, const int *);

// By core width, then output width.
static const PackFunction kPackers[3][3] = {
    {pack<16, 16>, pack<16, 24>, pack<16, 32>},
    {pack<24, 16>, pack<24, 24>, pack<24, 32>},
    {pack<32, 16>, pack<32, 24>, pack<32, 32>},
};

void sample_32_to_16(AACDecInstance *dec, const int32_t *input, void *output, int samples,
                     int channels) {
  if (samples <= 0 || channels <= 0 || samples > INT32_MAX / channels) return;
  int sources[MAX_REORDER_CHANNELS];
  if (dec->outputFormat.mapFromHost == 1 && !find_sources(&dec->outputFormat, channels, sources))
    dec->outputFormat.mapFromHost = 0;
  // A layout in the delivery order needs no reordering: the packer's straight loop.
  bool reorder = dec->outputFormat.mapFromHost == 1;
  if (reorder) {
    reorder = false;
    for (int c = 0; c < channels; c++) reorder = reorder || sources[c] != c;
  }
  const PackFunction packer =
      kPackers[width_index(dec->coreConfig.pcmBits)][width_index(dec->depth)];
  packer(reinterpret_cast<const uint8_t *>(input), static_cast<uint8_t *>(output),
         samples * channels, channels, reorder ? sources : NULL);
}
