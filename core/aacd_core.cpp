// The core decoder's four functions: the state in the one block it asks the
// library for, the set-up from the library's header record, and the frame
// decode that runs each channel element through the decoding stages.
#include <string.h>

#include "aac/decoder.h"
#include "aac/filterbank.h"
#include "aac/noise.h"
#include "aac/quant.h"
#include "aac/syntax.h"
#include "aac/tns.h"
#include "aacd_codes.h"
#include "aacd_core.h"
#include "aacd_stream_facts.h"
#include "bits.h"
#include "dsp/dsp.h"

/* An i386 host may call with any 4-byte stack alignment: the four functions realign the stack,
   and all below them keep the 16 bytes the SSE2 loops rely on for their spills. */
#if defined(__i386__)
#define CORE_EXPORT extern "C" __attribute__((visibility("default"), force_align_arg_pointer))
#else
#define CORE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

enum : uint32_t {
  kStateMagic = 0x41414344u, /* "AACD" */
  kStateAlign = 16,
  kMaxOutputChannels = AACD_OUTPUT_BUFFER_SIZE / (kFrameLength * 4),
  kUnknownChannels = 0xFFFFFFFFu,
  kPceListEntries = 16,
  kNoiseSeed = 0x2545f491u,
};

enum FrameKind : uint32_t { FRAME_RAW, FRAME_ADTS, FRAME_ADIF };

/* What the decoder is set up for: the rate, and the channel elements every
   frame carries, in the order their channels are delivered. */
struct Setup {
  uint32_t samplingIndex;
  uint32_t channelConfig; /* 0 with a program config element */
  uint32_t channels;
  const ProgConfig *pce;
  uint32_t elementCount;
  uint8_t elements[kMaxOutputChannels]; /* AAC_ID_SCE, AAC_ID_CPE or AAC_ID_LFE */
};

/* What a channel keeps from one frame to the next. */
struct ChannelHistory {
  alignas(16) float overlap[kFrameLength];
  uint32_t windowShape;
};

struct CoreState {
  uint32_t magic;
  uint32_t pcmBits;
  uint32_t configured;
  uint32_t noiseSeed;
  Dsp dsp; /* the signal loops for this processor, chosen at initialisation */
  Setup setup;
  ChannelHistory history[kMaxOutputChannels];
  Element element;
  alignas(16) float time[2 * kFrameLength];
  /* The first channel of a pair: its scratch, then its samples, until the second one's are
     there and both become words together. */
  alignas(16) float pairTime[2 * kFrameLength];
};

const uint32_t kStateBytes = (sizeof(CoreState) + kStateAlign - 1) / kStateAlign * kStateAlign;
static_assert(alignof(CoreState) <= kStateAlign, "state aligned within its block");
static_assert(kStateAlign - 1 + kStateBytes <= 64 * 1024, "the core's block stays within 64 KiB");

/* The block comes with the host's alignment: the state starts at its first
   kStateAlign boundary; the block is requested with room for that. */
uint32_t state_offset(const void *base) {
  return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(base) & (kStateAlign - 1));
}

CoreState *state_in(void *base) {
  return reinterpret_cast<CoreState *>(static_cast<uint8_t *>(base) + state_offset(base));
}

/* The frame the library hands over, as the core reads it. */
struct Frame {
  FrameKind kind;
  uint32_t bytes;    /* bytes the frame may occupy */
  uint32_t failBits; /* bits reported when the frame cannot be decoded */
};

/* The core's word in CoreConfig: 1 while ADTS headers describe the frames;
   the library clears it when it sets the stream up as raw. It lives in the
   core's bytes of CoreConfig, which a reset does not clear. */
uint32_t *adts_word(CoreConfig *config) {
  static_assert(offsetof(CoreConfig, coreArea2) % 4 == 0, "aligned word");
  return reinterpret_cast<uint32_t *>(config->coreArea2);
}

CoreState *state_of(CoreConfig *config) {
  if (!config || config->numMemRequests != 1) return nullptr;
  void *base = config->memRequests[0].base;
  if (!base || config->memRequests[0].size < state_offset(base) + kStateBytes) return nullptr;
  CoreState *state = state_in(base);
  if (state->magic != kStateMagic || !config->headerPtr) return nullptr;
  return state;
}

uint32_t clamp_bits(uint32_t bytes) {
  return bytes > (UINT32_MAX >> 3) ? (UINT32_MAX & ~7u) : bytes * 8;
}

Frame describe_frame(CoreConfig *config, uint32_t length) {
  const HeaderInfo *header = config->headerPtr;
  Frame frame;
  if (header->numProgConfigs > 0 && header->progConfigs) {
    frame.kind = FRAME_ADIF;
  } else if (config->adtsHeaderFlag == 1 && *adts_word(config) != 0) {
    frame.kind = FRAME_ADTS;
  } else {
    frame.kind = FRAME_RAW;
  }
  /* The bytes the frame occupies: the ADTS payload; without a header a
     frame's end is unknown, so a frame that fails takes every staged byte. */
  uint32_t extent = length;
  if (frame.kind == FRAME_ADTS) {
    uint32_t payload = header->payloadBytes > 0 ? static_cast<uint32_t>(header->payloadBytes) : 0;
    if (payload < extent) extent = payload;
  }
  frame.bytes = extent;
  frame.failBits = clamp_bits(extent);
  return frame;
}

/* A count or tag of a program config record, as wide as its field. */
uint32_t pce_field(int32_t value, uint32_t width) {
  return static_cast<uint32_t>(value) & ((1u << width) - 1);
}

/* The channel elements of a program config element, front, side and back
   lists, then the LFE elements; false when they carry too many channels. */
bool elements_of_pce(const ProgConfig *pce, Setup *setup) {
  const EleList *lists[] = {&pce->front, &pce->side, &pce->back};
  uint32_t channels = 0;
  setup->elementCount = 0;
  for (const EleList *list : lists) {
    uint32_t count = pce_field(list->count, 4);
    for (uint32_t i = 0; i < count && i < kPceListEntries; ++i) {
      const bool pair = list->flags[i] != 0;
      channels += pair ? 2 : 1;
      if (channels > kMaxOutputChannels) return false;
      setup->elements[setup->elementCount++] = pair ? AAC_ID_CPE : AAC_ID_SCE;
    }
  }
  for (uint32_t i = 0; i < pce_field(pce->lfe.count, 2); ++i) {
    if (++channels > kMaxOutputChannels) return false;
    setup->elements[setup->elementCount++] = AAC_ID_LFE;
  }
  setup->channels = channels;
  return true;
}

/* Channel configurations 1 to 6 (14496-3, Table 1.19); raw set-ups from the
   settings give the channel count itself, which names the same elements. */
bool elements_of_config(int32_t channelConfig, Setup *setup) {
  static const uint8_t kConfigElements[7][4] = {
      {0},
      {AAC_ID_SCE},
      {AAC_ID_CPE},
      {AAC_ID_SCE, AAC_ID_CPE},
      {AAC_ID_SCE, AAC_ID_CPE, AAC_ID_SCE},
      {AAC_ID_SCE, AAC_ID_CPE, AAC_ID_CPE},
      {AAC_ID_SCE, AAC_ID_CPE, AAC_ID_CPE, AAC_ID_LFE},
  };
  static const uint8_t kConfigElementCount[7] = {0, 1, 1, 2, 3, 3, 4};
  if (channelConfig < 1 || channelConfig > 6) return false;
  setup->channels = static_cast<uint32_t>(channelConfig);
  setup->elementCount = kConfigElementCount[channelConfig];
  memcpy(setup->elements, kConfigElements[channelConfig], setup->elementCount);
  return true;
}

int wanted_setup(const HeaderInfo *header, FrameKind kind, Setup *setup) {
  memset(setup, 0, sizeof(*setup));
  int32_t samplingIndex;
  bool known;
  if (kind == FRAME_ADIF) {
    setup->pce = &header->progConfigs[0];
    samplingIndex = setup->pce->samplingFrequencyIndex;
    known = elements_of_pce(setup->pce, setup);
    if (!known) setup->channels = kUnknownChannels;
  } else {
    setup->channelConfig = static_cast<uint32_t>(header->channelConfig);
    samplingIndex = header->samplingIndex;
    known = elements_of_config(header->channelConfig, setup);
    /* Configuration 7 and eight channels given by the settings. */
    if (header->channelConfig == 7 || header->channelConfig == 8) setup->channels = 8;
  }
  if (samplingIndex < 0 || samplingIndex >= AAC_SAMPLING_RATE_COUNT) {
    return AACD_ERROR_INVALID_HEADER;
  }
  setup->samplingIndex = static_cast<uint32_t>(samplingIndex);
  if (setup->channels > kMaxOutputChannels && setup->channels != kUnknownChannels) {
    return AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT;
  }
  if (!known || setup->channels == 0) return AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG;
  return AACD_ERROR_NO_ERROR;
}

bool same_setup(const Setup *a, const Setup *b) {
  return a->samplingIndex == b->samplingIndex && a->channelConfig == b->channelConfig &&
         a->channels == b->channels && a->pce == b->pce;
}

/* A new set-up starts every channel from silence and the noise from its
   first value, so that a stream decodes alike whatever came before it. */
void configure(CoreState *state, const Setup *setup) {
  memset(state->history, 0, sizeof(state->history));
  state->noiseSeed = kNoiseSeed;
  state->setup = *setup;
  state->configured = 1;
}

int prepare(CoreState *state, const HeaderInfo *header, const Frame *frame) {
  Setup wanted;
  int error = wanted_setup(header, frame->kind, &wanted);
  if (error != AACD_ERROR_NO_ERROR) return error;
  if (!state->configured || !same_setup(&wanted, &state->setup)) configure(state, &wanted);
  return AACD_ERROR_NO_ERROR;
}

/* The decoding stages after the syntax, for the element's channels, which
   are delivered from position `first` of every sample frame. */
void render_element(CoreState *state, uint32_t first, int32_t *output) {
  Element *element = &state->element;
  const Dsp *dsp = &state->dsp;
  for (uint32_t c = 0; c < element->channels; ++c) quant_dequantise(dsp, &element->ch[c]);
  noise_fill(dsp, element, &state->noiseSeed);
  if (element->channels == 2) {
    stereo_mid_side(dsp, element);
    stereo_intensity(dsp, element);
  }
  const uint32_t stride = state->setup.channels;
  for (uint32_t c = 0; c < element->channels; ++c) {
    Channel *ch = &element->ch[c];
    ChannelHistory *history = &state->history[first + c];
    tns_apply(ch);
    /* A pair's samples are written two words at a time, once both channels are done. */
    const PcmOut pcm = {output + first + c, stride, state->pcmBits};
    const bool pair = element->channels == 2;
    filterbank(dsp, ch->spectrum, history->overlap, c == 0 && pair ? state->pairTime : state->time,
               ch->ics.windowSequence, ch->ics.windowShape, history->windowShape,
               pair ? nullptr : &pcm);
    history->windowShape = ch->ics.windowShape;
  }
  if (element->channels == 2) {
    dsp->pair_words(output + first, stride, state->pairTime, state->time, kFrameLength,
                    state->pcmBits);
  }
}

/* raw_data_block (14496-3, 4.4.2.1): the channel elements in the order the
   set-up names them; on success bits stands after the byte alignment. */
int decode_raw_data_block(CoreState *state, Bits *bits, int32_t *output) {
  const Setup *setup = &state->setup;
  uint32_t next = 0;    /* index of the next channel element of the set-up */
  uint32_t channel = 0; /* its first output channel */
  for (;;) {
    const uint32_t id = bits_read(bits, AAC_ID_BITS);
    if (bits_overrun(bits)) return AACD_ERROR_END_BLOCK;
    int error = AACD_ERROR_NO_ERROR;
    switch (id) {
    case AAC_ID_SCE:
    case AAC_ID_CPE:
    case AAC_ID_LFE: {
      if (next >= setup->elementCount || setup->elements[next] != id) return AACD_ERROR_DATA_CHN;
      const uint32_t channels = id == AAC_ID_CPE ? 2 : 1;
      error = syntax_channel_element(bits, setup->samplingIndex, channels, &state->element);
      if (error) return error;
      render_element(state, channel, output);
      channel += channels;
      ++next;
      break;
    }
    case AAC_ID_CCE:
      /* Coupling channels are not decoded: such frames are refused. */
      return AACD_ERROR_GETCC;
    case AAC_ID_DSE:
      error = syntax_skip_data_stream(bits);
      break;
    case AAC_ID_PCE:
      /* The set-up comes from the stream's header; an in-band program
         config element is read over. */
      error = syntax_skip_program_config(bits);
      break;
    case AAC_ID_FIL:
      /* Fill data, SBR and PS extensions among them, is passed over. */
      error = syntax_skip_fill(bits);
      break;
    default: /* AAC_ID_END */
      if (next != setup->elementCount) return AACD_ERROR_DATA_CHN;
      bits_byte_align(bits);
      return AACD_ERROR_NO_ERROR;
    }
    if (error) return error;
    if (bits_overrun(bits)) return AACD_ERROR_END_BLOCK;
  }
}

void report_silence(const CoreState *state, FrameInfo *info, int32_t *output) {
  uint32_t channels = state->setup.channels;
  memset(output, 0, kFrameLength * channels * sizeof(int32_t));
  info->sampleRate = aac_sampling_rates[state->setup.samplingIndex];
  info->channels = channels;
  info->frameSamples = kFrameLength;
}

int decode_checked(CoreConfig *config, CoreState *state, FrameInfo *info, int32_t *output,
                   const uint8_t *input, uint32_t length) {
  info->sampleRate = 0;
  info->channels = 0;
  info->frameSamples = 0;
  info->bitsUsed = 0;

  Frame frame = describe_frame(config, length);
  if (frame.bytes == 0) return AACD_ERROR_EOF;
  info->bitsUsed = frame.failBits;

  Bits bits;
  bits_init(&bits, input, frame.bytes);
  int error = prepare(state, config->headerPtr, &frame);
  if (error == AACD_ERROR_NO_ERROR) error = decode_raw_data_block(state, &bits, output);
  if (error != AACD_ERROR_NO_ERROR) {
    /* A frame that cannot be decoded is silence of the set-up in force. */
    if (state->configured && error != AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT) {
      report_silence(state, info, output);
    }
    return error;
  }
  info->sampleRate = aac_sampling_rates[state->setup.samplingIndex];
  info->channels = state->setup.channels;
  info->frameSamples = kFrameLength;
  if (frame.kind != FRAME_ADTS) info->bitsUsed = bits.pos;
  return AACD_ERROR_NO_ERROR;
}

} // namespace

CORE_EXPORT const char *aacd_decode_versionInfo(void) {
  return "AAC-LC core decoder " AACD_VERSION;
}

CORE_EXPORT int aacd_query_dec_mem(CoreConfig *config) {
  if (!config) return AACPD_ERROR_INVALID_PARAMETERS;
  config->numMemRequests = 1;
  memset(&config->memRequests[0], 0, sizeof(config->memRequests[0]));
  config->memRequests[0].size = kStateAlign - 1 + kStateBytes;
  return AACD_ERROR_NO_ERROR;
}

CORE_EXPORT int aacd_decoder_init(CoreConfig *config) {
  if (!config || config->numMemRequests != 1 || !config->headerPtr) return AACD_ERROR_INIT;
  MemRequest *block = &config->memRequests[0];
  if (!block->base || block->size < state_offset(block->base) + kStateBytes) {
    return AACD_ERROR_INIT;
  }
  uint32_t pcmBits = config->pcmBits;
  if (pcmBits != 16 && pcmBits != 24 && pcmBits != 32) return AACD_ERROR_NOT_SUPPORTED_PCM_BITS;

  CoreState *state = state_in(block->base);
  memset(state, 0, sizeof(*state));
  state->magic = kStateMagic;
  state->pcmBits = pcmBits;
  dsp_init(&state->dsp);
  /* The first initialisation hands out the word; a reset keeps its value,
     since the stream keeps its classification. */
  if (!config->coreWordPtr) {
    config->coreWordPtr = adts_word(config);
    *config->coreWordPtr = 1;
  }
  return AACD_ERROR_NO_ERROR;
}

CORE_EXPORT int aacd_decode_frame(CoreConfig *config, FrameInfo *info, int32_t *output,
                                  const uint8_t *input, uint32_t length) {
  CoreState *state = state_of(config);
  if (!state) return AACD_ERROR_INIT;
  if (!info || !output || (!input && length)) return AACPD_ERROR_INVALID_PARAMETERS;
  return decode_checked(config, state, info, output, input, length);
}
