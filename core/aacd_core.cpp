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
#include "ps/ps.h"
#include "sbr/sbr.h"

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
  kUnknownChannels = 0xFF, /* Setup::channels of a program config that does not fit */
  kPceListEntries = 16,
  kNoiseSeed = 0x2545f491u,
  kSbrMaxChannels = AACD_OUTPUT_BUFFER_SIZE / (kSbrOutputLength * 4),
  kExtSbrData = 13,
  kExtSbrDataCrc = 14,
};

enum FrameKind : uint32_t { FRAME_RAW, FRAME_ADTS, FRAME_ADIF };

/* What the decoder is set up for: the rate, and the channel elements every
   frame carries, in the order their channels are delivered. */
struct Setup {
  const ProgConfig *pce;
  /* Bytes, which leave the state's first row room for the signal loops. */
  uint8_t channels;
  uint8_t samplingIndex;
  uint8_t channelConfig; /* 0 with a program config element */
  uint8_t elementCount;
  uint8_t elements[kMaxOutputChannels]; /* AAC_ID_SCE, AAC_ID_CPE or AAC_ID_LFE */
};

/* What a channel keeps from one frame to the next, beside its window shape in the state. */
struct ChannelHistory {
  alignas(16) float overlap[kFrameLength];
};

/* Whether frames carry SBR: known from the start when the stream says so, else from the first
   frame. */
enum SbrMode : uint32_t { SBR_UNDECIDED, SBR_ON, SBR_OFF };

/* The channel element whose core samples wait for its SBR payload in the fill elements after
   it, and for the element's end to become words. */
struct Pending {
  uint32_t active;
  uint32_t id;
  uint32_t first;    /* first output channel */
  uint32_t channels; /* 1 or 2 */
  uint32_t ordinal;  /* index among the set-up's elements */
};

/* The SBR block: per element its header and tables, then the state of each channel the block
   was sized for. */
struct SbrState {
  uint32_t channels;    /* channel states the block holds */
  uint32_t psRoom;      /* and after them a PsBlock (one channel only) */
  uint32_t signalled;   /* the stream's configuration announces SBR */
  uint32_t psSignalled; /* and parametric stereo */
  uint32_t mode;
  Pending pending;
  SbrElement element[kSbrMaxChannels];
  SbrPayload payload; /* of the pending element */
};

/* How the core's block is laid out after its CoreState: the histories of the channels it was
   sized for, the work area, and the time samples. */
enum LayoutKind : uint32_t {
  LAYOUT_LC,     /* no SBR block */
  LAYOUT_SBR,    /* an SBR block for up to three channels */
  LAYOUT_SBR_PS, /* an SBR block for one channel with parametric stereo */
};

struct CoreLayout {
  uint32_t channels;   /* channels the histories are kept for */
  uint32_t secondTime; /* the second channel's time samples, in floats after the first's */
  uint32_t history;    /* byte offsets from the CoreState */
  uint32_t work;       /* the element, or with SBR the frame's scratch, or PS's right slots */
  uint32_t time;
  uint32_t bytes; /* from the CoreState to the end of the time samples */
};

struct CoreState {
  uint32_t magic;
  uint16_t pcmBits;
  uint16_t configured;
  uint32_t noiseSeed;
  Dsp dsp; /* the signal loops for this processor, chosen at initialisation */
  Setup setup;
  CoreLayout layout;
  uint8_t windowShape[kMaxOutputChannels]; /* of each channel's last frame */
};

/* Parametric stereo of a mono element, whose SBR block has room for it after its one channel:
   the frame's parameters, the second channel's synthesis bank and the frame's SBR scratch,
   which the core's block has no room for beside PS. (The stage's state and the second
   channel's slots live in the core's block, whose layout for PS has room for them.) */
struct PsBlock {
  PsFrame frame;
  uint32_t active; /* the element's SBR has carried PS, or the stream announced it */
  QmfSynthesis bank;
  SbrFrameScratch scratch;
};

constexpr uint32_t aligned(uint32_t bytes) {
  return (bytes + kStateAlign - 1) / kStateAlign * kStateAlign;
}

constexpr uint32_t larger(uint32_t a, uint32_t b) {
  return a > b ? a : b;
}

const uint32_t kStateBytes = aligned(sizeof(CoreState));
const uint32_t kSbrStateBytes = aligned(sizeof(SbrState));
const uint32_t kPsBlockBytes = aligned(sizeof(PsBlock));

/* The parts of the core's block for `channels` channels:
   - the histories; with PS, the PS state in the room a second history would take;
   - the work area, which holds the element while it is decoded and, once its samples are
     there, SBR's frame scratch (PS's lies in its block) or the second channel of PS while it is
     made; the element has room for the second channel of a pair only where a pair may come;
   - the time samples: each channel's filter bank takes 2048 floats of scratch and leaves 1024
     samples at its start; the second of a pair starts after the first's samples, or with SBR
     after the 2048 samples SBR makes of them. */
constexpr CoreLayout core_layout(uint32_t channels, LayoutKind kind) {
  const bool sbr = kind != LAYOUT_LC;
  const bool ps = kind == LAYOUT_SBR_PS;
  const uint32_t elementChannels = channels >= 2 ? 2 : 1;
  const uint32_t historyBytes = larger(channels * uint32_t{sizeof(ChannelHistory)},
                                       ps ? uint32_t{sizeof(ChannelHistory) + sizeof(PsState)} : 0);
  uint32_t workBytes = uint32_t{offsetof(Element, ch) + elementChannels * sizeof(Channel)};
  if (ps) workBytes = larger(workBytes, sizeof(QmfSlot) * kQmfFrameSlots);
  if (sbr && !ps) workBytes = larger(workBytes, sizeof(SbrFrameScratch));
  const uint32_t secondTime = sbr ? uint32_t{kSbrOutputLength} : uint32_t{kFrameLength};
  const uint32_t timeFloats = (elementChannels == 2 || ps ? secondTime : 0) + 2 * kFrameLength;
  CoreLayout layout{};
  layout.channels = channels;
  layout.secondTime = secondTime;
  layout.history = kStateBytes;
  layout.work = layout.history + aligned(historyBytes);
  layout.time = layout.work + aligned(workBytes);
  layout.bytes = layout.time + timeFloats * uint32_t{sizeof(float)};
  return layout;
}

static_assert(sizeof(ChannelHistory) % kStateAlign == 0, "histories stay aligned");
static_assert(alignof(CoreState) <= kStateAlign && alignof(Element) <= kStateAlign &&
                  alignof(SbrFrameScratch) <= kStateAlign && alignof(QmfSlot) <= kStateAlign &&
                  alignof(PsState) <= kStateAlign,
              "every part aligned at its offset");
static_assert(sizeof(PsState) % alignof(PsState) == 0, "PS state after the first history");

/* Whether the layout of `channels` holds each part that shares its room, and stays within
   64 KiB. */
constexpr bool layout_holds_its_parts(uint32_t channels, LayoutKind kind) {
  const CoreLayout l = core_layout(channels, kind);
  const uint32_t historyRoom = l.work - l.history, workRoom = l.time - l.work;
  const uint32_t timeRoom = (l.bytes - l.time) / uint32_t{sizeof(float)};
  const uint32_t elementChannels = channels >= 2 ? 2 : 1;
  bool holds = historyRoom >= channels * sizeof(ChannelHistory) &&
               workRoom >= offsetof(Element, ch) + elementChannels * sizeof(Channel) &&
               timeRoom >= (elementChannels - 1) * l.secondTime + 2 * kFrameLength &&
               kStateAlign - 1 + l.bytes <= 64 * 1024;
  if (kind == LAYOUT_SBR)
    holds = holds && workRoom >= sizeof(SbrFrameScratch) && l.secondTime >= kSbrOutputLength;
  if (kind == LAYOUT_SBR_PS)
    holds = holds && historyRoom >= sizeof(ChannelHistory) + sizeof(PsState) &&
            workRoom >= sizeof(QmfSlot) * kQmfFrameSlots &&
            timeRoom >= l.secondTime + kSbrOutputLength;
  return holds;
}
static_assert(layout_holds_its_parts(1, LAYOUT_LC) && layout_holds_its_parts(2, LAYOUT_LC) &&
                  layout_holds_its_parts(kMaxOutputChannels, LAYOUT_LC),
              "AAC-LC layouts");
static_assert(layout_holds_its_parts(1, LAYOUT_SBR) && layout_holds_its_parts(2, LAYOUT_SBR) &&
                  layout_holds_its_parts(kMaxOutputChannels, LAYOUT_SBR),
              "SBR layouts: the frame's scratch in the element's room");
static_assert(layout_holds_its_parts(1, LAYOUT_SBR_PS),
              "PS layout: its state in a second history's room, its second channel in the "
              "element's");

static_assert(sizeof(SbrChannel) % kStateAlign == 0, "channel states stay aligned");
/* A block of one channel and PS is larger than one of the most channels. */
static_assert(sizeof(SbrChannel) + kPsBlockBytes > kSbrMaxChannels * sizeof(SbrChannel),
              "the block's size tells whether it holds PS");

/* One channel (a mono element) comes with room for parametric stereo. */
uint32_t sbr_block_bytes(uint32_t channels) {
  return kStateAlign - 1 + kSbrStateBytes + channels * static_cast<uint32_t>(sizeof(SbrChannel)) +
         (channels == 1 ? kPsBlockBytes : 0);
}

uint32_t stream_word(const CoreConfig *config) {
  uint32_t word;
  memcpy(&word, reinterpret_cast<const uint8_t *>(config) + AACD_STREAM_WORD_OFFSET, 4);
  return word;
}

/* The core block's layout that goes with an SBR block of `sbrChannels` (0: none). */
LayoutKind layout_kind(uint32_t sbrChannels) {
  if (sbrChannels == 0) return LAYOUT_LC;
  return sbrChannels == 1 ? LAYOUT_SBR_PS : LAYOUT_SBR;
}

/* The channels the core's block was asked for, in the request's words, which the library keeps
   with the block. */
uint32_t *layout_word(MemRequest *request) {
  return &request->coreWords[0];
}

/* The block comes with the host's alignment: the state starts at its first
   kStateAlign boundary; the block is requested with room for that. */
uint32_t state_offset(const void *base) {
  return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(base) & (kStateAlign - 1));
}

CoreState *state_in(void *base) {
  return reinterpret_cast<CoreState *>(static_cast<uint8_t *>(base) + state_offset(base));
}

/* The SBR block, when the library gave one with room for a channel at least. */
SbrState *sbr_in(const CoreConfig *config) {
  if (config->numMemRequests < 2) return nullptr;
  void *base = config->memRequests[1].base;
  const uint32_t size = config->memRequests[1].size;
  if (!base || size < kStateAlign - 1 + kSbrStateBytes + sizeof(SbrChannel)) return nullptr;
  return reinterpret_cast<SbrState *>(static_cast<uint8_t *>(base) + state_offset(base));
}

/* What the SBR block holds after its SbrState: channel states, or one and a PsBlock. */
struct SbrRoom {
  uint32_t channels;
  bool ps;
};

SbrRoom sbr_room(const CoreConfig *config) {
  const void *base = config->memRequests[1].base;
  const uint32_t room = config->memRequests[1].size - (kSbrStateBytes + state_offset(base));
  if (room >= sizeof(SbrChannel) + kPsBlockBytes) return {1, true};
  const uint32_t channels = room / static_cast<uint32_t>(sizeof(SbrChannel));
  return {channels < kSbrMaxChannels ? channels : uint32_t{kSbrMaxChannels}, false};
}

/* The channels' states, after the block's SbrState. */
SbrChannel *sbr_channels(SbrState *sbr) {
  return reinterpret_cast<SbrChannel *>(reinterpret_cast<uint8_t *>(sbr) + kSbrStateBytes);
}

uint32_t sbr_mode(const SbrState *sbr) {
  return sbr ? sbr->mode : uint32_t{SBR_OFF};
}

/* The PS block after the one channel, or null. */
PsBlock *ps_block(SbrState *sbr) {
  if (!sbr || !sbr->psRoom) return nullptr;
  return reinterpret_cast<PsBlock *>(reinterpret_cast<uint8_t *>(sbr_channels(sbr)) +
                                     sizeof(SbrChannel));
}

/* The parts of the core's block (core_layout). */
uint8_t *part(CoreState *state, uint32_t offset) {
  return reinterpret_cast<uint8_t *>(state) + offset;
}

ChannelHistory *history_of(CoreState *state) {
  return reinterpret_cast<ChannelHistory *>(part(state, state->layout.history));
}

/* A mono stream keeps the state of parametric stereo after its one history. */
PsState *ps_state_of(CoreState *state) {
  return reinterpret_cast<PsState *>(part(state, state->layout.history + sizeof(ChannelHistory)));
}

Element *element_of(CoreState *state) {
  return reinterpret_cast<Element *>(part(state, state->layout.work));
}

/* The second channel of parametric stereo while it is made, once the element is done with. */
QmfSlot *ps_right_of(CoreState *state) {
  return reinterpret_cast<QmfSlot *>(part(state, state->layout.work));
}

/* The time samples of the element's channel c. */
float *time_of(CoreState *state, uint32_t c) {
  return reinterpret_cast<float *>(part(state, state->layout.time)) + c * state->layout.secondTime;
}

/* The frame's SBR scratch: beside PS in its block, else in the core's work area once the
   element is done with. */
SbrFrameScratch *sbr_scratch(CoreState *state, SbrState *sbr) {
  PsBlock *ps = ps_block(sbr);
  return ps ? &ps->scratch : reinterpret_cast<SbrFrameScratch *>(part(state, state->layout.work));
}

/* Two channels from the mono element: PS found (or announced), with SBR decided on (a frame
   that fails before SBR is decided leaves it off). */
bool ps_on(SbrState *sbr) {
  const PsBlock *ps = ps_block(sbr);
  return ps && ps->active && sbr->mode == SBR_ON;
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
  if (!config || config->numMemRequests < 1 || config->numMemRequests > 2) return nullptr;
  void *base = config->memRequests[0].base;
  if (!base || config->memRequests[0].size < state_offset(base) + kStateBytes) return nullptr;
  CoreState *state = state_in(base);
  if (state->magic != kStateMagic || !config->headerPtr) return nullptr;
  if (config->memRequests[0].size < state_offset(base) + state->layout.bytes) return nullptr;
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
  setup->channels = static_cast<uint8_t>(channels);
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
  setup->channels = static_cast<uint8_t>(channelConfig);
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

/* The set-up the stream's header names; false where it names none the core decodes. */
bool header_setup(const HeaderInfo *header, Setup *setup) {
  if (!header) return false;
  const bool pce = header->numProgConfigs > 0 && header->progConfigs;
  return wanted_setup(header, pce ? FRAME_ADIF : FRAME_RAW, setup) == AACD_ERROR_NO_ERROR;
}

/* The channels the stream's header names (the most where it names none the core decodes): what
   the core's block is sized for. */
uint32_t stream_channels(const HeaderInfo *header) {
  Setup setup;
  return header_setup(header, &setup) ? uint32_t{setup.channels} : uint32_t{kMaxOutputChannels};
}

/* The channels to keep SBR state for, from what is known of the stream when the memory is
   asked for: none for AAC-LC at the usual rates, and none where the channels at twice the rate
   would not fit the output buffer. */
uint32_t sbr_channels_wanted(const CoreConfig *config) {
  Setup setup;
  if (!header_setup(config->headerPtr, &setup) || setup.channels > kSbrMaxChannels) return 0;
  const bool announced = (stream_word(config) & AACD_STREAM_SBR) != 0;
  const bool lowRate = aac_sampling_rates[setup.samplingIndex] <= 24000;
  return announced || lowRate ? setup.channels : 0;
}

bool same_setup(const Setup *a, const Setup *b) {
  return a->samplingIndex == b->samplingIndex && a->channelConfig == b->channelConfig &&
         a->channels == b->channels && a->pce == b->pce;
}

/* A new set-up starts every channel from silence and the noise from its
   first value, so that a stream decodes alike whatever came before it. */
void configure(CoreState *state, SbrState *sbr, const Setup *setup) {
  memset(history_of(state), 0, state->layout.channels * sizeof(ChannelHistory));
  memset(state->windowShape, 0, sizeof(state->windowShape));
  state->noiseSeed = kNoiseSeed;
  state->setup = *setup;
  state->configured = 1;
  /* SBR for the channels the block holds (three at most, whose 2048 samples fill the output
     buffer). */
  if (!sbr) return;
  memset(&sbr->pending, 0, sizeof(sbr->pending));
  memset(sbr->element, 0, sizeof(sbr->element));
  memset(sbr_channels(sbr), 0, sbr->channels * sizeof(SbrChannel));
  if (PsBlock *ps = ps_block(sbr)) {
    memset(ps, 0, sizeof(*ps));
    ps_reset(ps_state_of(state));
    ps->active = sbr->psSignalled && setup->elementCount == 1 && setup->elements[0] == AAC_ID_SCE;
  }
  if (setup->channels > sbr->channels)
    sbr->mode = SBR_OFF;
  else
    sbr->mode = sbr->signalled ? SBR_ON : SBR_UNDECIDED;
}

uint32_t output_rate(const CoreState *state, const SbrState *sbr) {
  const uint32_t rate = aac_sampling_rates[state->setup.samplingIndex];
  return sbr_mode(sbr) == SBR_ON ? 2 * rate : rate;
}

uint32_t output_channels(const CoreState *state, SbrState *sbr) {
  return ps_on(sbr) ? 2 : state->setup.channels;
}

uint32_t output_length(const SbrState *sbr) {
  return sbr_mode(sbr) == SBR_ON ? uint32_t{kSbrOutputLength} : uint32_t{kFrameLength};
}

int prepare(CoreState *state, SbrState *sbr, const HeaderInfo *header, const Frame *frame) {
  Setup wanted;
  int error = wanted_setup(header, frame->kind, &wanted);
  if (error != AACD_ERROR_NO_ERROR) return error;
  /* A stream that names more channels than the block was sized for is refused. */
  if (wanted.channels > state->layout.channels) return AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT;
  if (!state->configured || !same_setup(&wanted, &state->setup)) configure(state, sbr, &wanted);
  return AACD_ERROR_NO_ERROR;
}

/* The decoding stages after the syntax, for the element's channels, which
   are delivered from position `first` of every sample frame; or, while SBR may follow, kept as
   samples in the time samples of each channel. */
void render_element(CoreState *state, uint32_t first, int32_t *output, bool keep) {
  Element *element = element_of(state);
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
    ChannelHistory *history = &history_of(state)[first + c];
    uint8_t *windowShape = &state->windowShape[first + c];
    tns_apply(dsp, ch);
    /* A pair's samples are written two words at a time, once both channels are done. */
    const PcmOut pcm = {output + first + c, stride, state->pcmBits};
    const bool pair = element->channels == 2;
    filterbank(dsp, ch->spectrum, history->overlap, time_of(state, c), ch->ics.windowSequence,
               ch->ics.windowShape, *windowShape, pair || keep ? nullptr : &pcm);
    *windowShape = ch->ics.windowShape;
  }
  if (element->channels == 2 && !keep) {
    dsp->pair_words(output + first, stride, time_of(state, 0), time_of(state, 1), kFrameLength,
                    state->pcmBits);
  }
}

/* The pending element's samples through SBR (or as they are) into words. */
void finish_pending(CoreState *state, SbrState *sbr, int32_t *output) {
  if (!sbr || !sbr->pending.active) return;
  Pending *pending = &sbr->pending;
  pending->active = 0;
  const bool pair = pending->channels == 2;
  if (sbr->mode == SBR_UNDECIDED) sbr->mode = sbr->payload.present ? SBR_ON : SBR_OFF;
  const uint32_t length = output_length(sbr);
  const bool ps = ps_on(sbr);
  if (sbr->mode == SBR_ON) {
    /* An LFE is upsampled through the banks without a high band. */
    static const SbrElement kNoSbr = {};
    const bool lfe = pending->id == AAC_ID_LFE;
    const SbrElement *element = lfe ? &kNoSbr : &sbr->element[pending->ordinal];
    SbrChannel *channels[2] = {&sbr_channels(sbr)[pending->first],
                               &sbr_channels(sbr)[pending->first + (pair ? 1 : 0)]};
    SbrFrameScratch *scratch = sbr_scratch(state, sbr);
    for (uint32_t c = 0; c < pending->channels; ++c) {
      float *samples = time_of(state, c);
      sbr_channel_frame(&state->dsp, element, lfe ? nullptr : &sbr->payload, channels, c, samples,
                        scratch);
      QmfSlot *slots = &scratch->work.slot[kSbrAdjustOffset];
      if (ps) {
        PsBlock *ps = ps_block(sbr);
        const uint32_t bands =
            element->valid ? element->tables.kx + element->tables.m : uint32_t{kSbrLowSubbands};
        /* The second channel's samples where a pair's second one would have them. */
        ps_apply(ps_state_of(state), &state->dsp, &ps->frame, slots, ps_right_of(state), bands);
        sbr_synthesis(&state->dsp, &ps->bank, ps_right_of(state), time_of(state, 1));
      }
      sbr_synthesis(&state->dsp, &channels[c]->synthesis, slots, samples);
    }
  }
  const uint32_t stride = ps ? 2 : state->setup.channels;
  int32_t *out = output + pending->first;
  if (ps || pair)
    state->dsp.pair_words(out, stride, time_of(state, 0), time_of(state, 1), length,
                          state->pcmBits);
  else
    state->dsp.words(out, stride, time_of(state, 0), nullptr, length, state->pcmBits);
}

/* A fill element: the pending element's SBR payload read, anything else passed over. */
int read_fill(CoreState *state, SbrState *sbr, Bits *bits) {
  uint32_t count = bits_read(bits, 4);
  if (count == 15) count += bits_read(bits, 8) - 1;
  if (count * 8 > bits_left(bits)) return AACD_ERROR_END_BLOCK;
  const uint32_t end = bits->pos + count * 8;
  if (count > 0 && sbr && sbr->pending.active && sbr->pending.id != AAC_ID_LFE &&
      !sbr->payload.present) {
    const Pending *pending = &sbr->pending;
    const uint32_t type = bits_read(bits, 4);
    if (type == kExtSbrData || type == kExtSbrDataCrc) {
      /* SBR data in the frames is the implicit signal, with or without a header: a stream
         joined or sought into between headers has the full rate from its first frame, the
         core's band through the banks until the header comes. */
      if (sbr->mode == SBR_UNDECIDED) sbr->mode = SBR_ON;
      SbrChannel *channels[2] = {&sbr_channels(sbr)[pending->first],
                                 &sbr_channels(sbr)[pending->first + pending->channels - 1]};
      sbr_read_extension(bits, end, pending->channels, type == kExtSbrDataCrc,
                         2 * aac_sampling_rates[state->setup.samplingIndex],
                         &sbr->element[pending->ordinal], channels, &sbr->payload);
      /* The output is stereo from the first frame that carries parametric stereo; data that
         cannot be read holds the last mixing (at first the mono signal on both channels). */
      PsBlock *ps = ps_block(sbr);
      if (ps && sbr->payload.present && sbr->payload.ps.count && state->setup.elementCount == 1) {
        ps->active = 1;
        ps_read(ps_state_of(state), bits, sbr->payload.ps.pos, sbr->payload.ps.count, &ps->frame);
      }
    }
  }
  bits->pos = end;
  return AACD_ERROR_NO_ERROR;
}

/* raw_data_block (14496-3, 4.4.2.1): the channel elements in the order the
   set-up names them; on success bits stands after the byte alignment. */
int decode_raw_data_block(CoreState *state, SbrState *sbr, Bits *bits, int32_t *output) {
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
      finish_pending(state, sbr, output);
      error = syntax_channel_element(bits, setup->samplingIndex, channels, element_of(state));
      if (error) return error;
      const bool keep = sbr_mode(sbr) != SBR_OFF;
      render_element(state, channel, output, keep);
      if (keep) {
        sbr->pending = {1, id, channel, channels, next};
        sbr->payload.present = 0;
        if (PsBlock *ps = ps_block(sbr)) ps_hold(&ps->frame);
      }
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
      error = read_fill(state, sbr, bits);
      break;
    default: /* AAC_ID_END */
      if (next != setup->elementCount) return AACD_ERROR_DATA_CHN;
      finish_pending(state, sbr, output);
      bits_byte_align(bits);
      return AACD_ERROR_NO_ERROR;
    }
    if (error) return error;
    if (bits_overrun(bits)) return AACD_ERROR_END_BLOCK;
  }
}

void report_silence(const CoreState *state, SbrState *sbr, FrameInfo *info, int32_t *output) {
  if (sbr) {
    sbr->pending.active = 0;
    if (sbr->mode == SBR_UNDECIDED) sbr->mode = SBR_OFF;
  }
  const uint32_t channels = output_channels(state, sbr);
  memset(output, 0, output_length(sbr) * channels * sizeof(int32_t));
  info->sampleRate = output_rate(state, sbr);
  info->channels = channels;
  info->frameSamples = output_length(sbr);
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
  SbrState *sbr = sbr_in(config);
  int error = prepare(state, sbr, config->headerPtr, &frame);
  if (error == AACD_ERROR_NO_ERROR) error = decode_raw_data_block(state, sbr, &bits, output);
  if (error != AACD_ERROR_NO_ERROR) {
    /* A frame that cannot be decoded is silence of the set-up in force. */
    if (state->configured && error != AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT) {
      report_silence(state, sbr, info, output);
    }
    return error;
  }
  info->sampleRate = output_rate(state, sbr);
  info->channels = output_channels(state, sbr);
  info->frameSamples = output_length(sbr);
  if (frame.kind != FRAME_ADTS) info->bitsUsed = bits.pos;
  return AACD_ERROR_NO_ERROR;
}

} // namespace

CORE_EXPORT const char *aacd_decode_versionInfo(void) {
  return "AAC-LC core decoder " AACD_VERSION;
}

CORE_EXPORT int aacd_query_dec_mem(CoreConfig *config) {
  if (!config) return AACPD_ERROR_INVALID_PARAMETERS;
  const uint32_t sbrChannels = sbr_channels_wanted(config);
  config->numMemRequests = sbrChannels ? 2 : 1;
  memset(&config->memRequests[0], 0, 2 * sizeof(config->memRequests[0]));
  const CoreLayout layout =
      core_layout(stream_channels(config->headerPtr), layout_kind(sbrChannels));
  config->memRequests[0].size = kStateAlign - 1 + layout.bytes;
  *layout_word(&config->memRequests[0]) = layout.channels;
  if (sbrChannels) config->memRequests[1].size = sbr_block_bytes(sbrChannels);
  return AACD_ERROR_NO_ERROR;
}

CORE_EXPORT int aacd_decoder_init(CoreConfig *config) {
  if (!config || config->numMemRequests < 1 || config->numMemRequests > 2 || !config->headerPtr)
    return AACD_ERROR_INIT;
  MemRequest *block = &config->memRequests[0];
  if (!block->base || block->size < state_offset(block->base) + kStateBytes) {
    return AACD_ERROR_INIT;
  }
  uint32_t pcmBits = config->pcmBits;
  if (pcmBits != 16 && pcmBits != 24 && pcmBits != 32) return AACD_ERROR_NOT_SUPPORTED_PCM_BITS;

  SbrState *sbr = sbr_in(config);
  const SbrRoom room = sbr ? sbr_room(config) : SbrRoom{0, false};
  const bool psRoom = room.ps;
  /* The block must hold the parts for the channels it was asked for; parametric stereo comes
     with one channel. */
  const uint32_t channels = *layout_word(block);
  const LayoutKind kind = psRoom ? LAYOUT_SBR_PS : sbr ? LAYOUT_SBR : LAYOUT_LC;
  if (channels < 1 || channels > kMaxOutputChannels || (psRoom && channels != 1))
    return AACD_ERROR_INIT;
  const CoreLayout layout = core_layout(channels, kind);
  if (block->size < state_offset(block->base) + layout.bytes) return AACD_ERROR_INIT;

  CoreState *state = state_in(block->base);
  memset(state, 0, sizeof(*state));
  state->magic = kStateMagic;
  state->pcmBits = pcmBits;
  state->layout = layout;
  if (sbr) {
    memset(sbr, 0, sizeof(*sbr));
    sbr->channels = room.channels;
    sbr->psRoom = psRoom;
    sbr->signalled = (stream_word(config) & AACD_STREAM_SBR) != 0;
    sbr->psSignalled = (stream_word(config) & AACD_STREAM_PS) != 0;
    sbr->mode = SBR_OFF;
  }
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
