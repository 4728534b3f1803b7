// The core decoder: an AAC-LC decoder over FAAD2, living in the blocks it
// asks the library for.
#include <math.h>
#include <neaacdec.h>
#include <string.h>

#include "aacd_codes.h"
#include "aacd_core.h"
#include "asc.h"
#include "errors.h"
#include "faad_hooks.h"
#include "frame_check.h"

#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum : uint32_t {
  kStateMagic = 0x41414344u, /* "AACD" */
  kFrameLength = 1024,
  kMaxOutputChannels = AACD_OUTPUT_BUFFER_SIZE / (kFrameLength * 4),
  /* Longest raw frame handed to FAAD2: 6144 bits per channel (14496-3,
     4.5.3.1) for eight channels. */
  kInputCapacity = 6144,
  kInputPadding = 16, /* zeros behind the frame for FAAD2's 32-bit reads */
  kSampleRateIndexCount = 13,
  kUnknownChannels = 0xFFFFFFFFu,
};

/* Arena bytes FAAD2 can need in one set-up, from allocation sizes measured
   with bench/core_bench and the element tests: 16 KB for the decoder and its
   filter bank, 8224 bytes per channel (12320 with SBR, whose output buffers
   are twice as long), and up to 105 KB for one element's SBR and PS state.
   Without SBR a damaged frame can open FAAD2's MAX_CHANNELS (64) channels;
   with SBR the fifth element fails (MAX_SBR_ELEMENTS), so at most five
   elements of two channels exist, four of them with SBR. A quarter is
   added for block headers and fragmentation. */
const uint32_t kFaadFixedBytes = 16 * 1024;
const uint32_t kFaadChannelBytes = 8448;
const uint32_t kFaadSbrChannelBytes = 12544;
const uint32_t kFaadSbrStateBytes = 106 * 1024;
const uint32_t kArenaLcBytes = kFaadFixedBytes + 64 * kFaadChannelBytes;
const uint32_t kArenaSbrBytes = kFaadFixedBytes +
                                (MAX_SBR_ELEMENTS + 1) * 2 * kFaadSbrChannelBytes +
                                MAX_SBR_ELEMENTS * kFaadSbrStateBytes;
const uint32_t kArenaBytes =
    (kArenaLcBytes > kArenaSbrBytes ? kArenaLcBytes : kArenaSbrBytes) / 4 * 5;
static_assert(kArenaBytes % ARENA_ALIGN == 0, "no byte of the arena lost to alignment");

const uint32_t kSampleRates[kSampleRateIndexCount] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

enum FrameKind : uint32_t { FRAME_RAW, FRAME_ADTS, FRAME_ADIF };

/* What the decoder is set up for. */
struct Setup {
  uint32_t samplingIndex;
  uint32_t channelConfig; /* 0 with a program config element */
  uint32_t channels;
  const ProgConfig *pce;
  uint32_t sbrPolicy;
};

struct CoreState {
  uint32_t magic;
  uint32_t pcmBits;
  FaadContext faad;
  NeAACDecHandle decoder;
  uint32_t configured;
  Setup setup;
  alignas(ARENA_ALIGN) uint8_t input[kInputCapacity + kInputPadding];
};

const uint32_t kStateBytes = (sizeof(CoreState) + ARENA_ALIGN - 1) / ARENA_ALIGN * ARENA_ALIGN;
static_assert(alignof(CoreState) <= ARENA_ALIGN, "state aligned like the arena");

/* The block comes with the host's alignment: the state starts at its first
   ARENA_ALIGN boundary, the arena right after it; the block is requested
   with room for that. */
uint32_t state_offset(const void *base) {
  return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(base) & (ARENA_ALIGN - 1));
}

CoreState *state_in(void *base) {
  return reinterpret_cast<CoreState *>(static_cast<uint8_t *>(base) + state_offset(base));
}

/* The frame the library hands over, as the core reads it. */
struct Frame {
  FrameKind kind;
  uint32_t bytes;    /* bytes given to FAAD2 */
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
  frame.bytes = extent < kInputCapacity ? extent : kInputCapacity;
  frame.failBits = clamp_bits(extent);
  return frame;
}

/* Channels of an ADTS or raw channel configuration; raw set-ups from the
   settings give the channel count itself, so 8 means eight channels. */
uint32_t channels_of_config(int32_t channelConfig) {
  if (channelConfig >= 1 && channelConfig <= 6) return static_cast<uint32_t>(channelConfig);
  if (channelConfig == 7 || channelConfig == 8) return 8;
  return kUnknownChannels;
}

int wanted_setup(const HeaderInfo *header, FrameKind kind, Setup *setup) {
  int32_t samplingIndex;
  if (kind == FRAME_ADIF) {
    setup->pce = &header->progConfigs[0];
    setup->channelConfig = 0;
    setup->channels = pce_channel_count(setup->pce);
    samplingIndex = setup->pce->samplingFrequencyIndex;
  } else {
    setup->pce = nullptr;
    setup->channelConfig = static_cast<uint32_t>(header->channelConfig);
    setup->channels = channels_of_config(header->channelConfig);
    samplingIndex = header->samplingIndex;
  }
  if (samplingIndex < 0 || samplingIndex >= static_cast<int32_t>(kSampleRateIndexCount)) {
    return AACD_ERROR_INVALID_HEADER;
  }
  setup->samplingIndex = static_cast<uint32_t>(samplingIndex);
  if (setup->channels == 0 || setup->channels == kUnknownChannels) {
    return AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG;
  }
  if (setup->channels > kMaxOutputChannels) return AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT;
  return AACD_ERROR_NO_ERROR;
}

bool same_setup(const Setup *a, const Setup *b) {
  return a->samplingIndex == b->samplingIndex && a->channelConfig == b->channelConfig &&
         a->channels == b->channels && a->pce == b->pce;
}

unsigned char faad_format(uint32_t pcmBits) {
  if (pcmBits == 24) return FAAD_FMT_24BIT;
  if (pcmBits == 32) return FAAD_FMT_32BIT;
  return FAAD_FMT_FLOAT;
}

void close_decoder(CoreState *state) {
  if (state->decoder) NeAACDecClose(state->decoder);
  state->decoder = nullptr;
  state->configured = 0;
  /* Whatever FAAD2 still held goes with the arena's contents. */
  arena_reset(&state->faad.arena);
}

int open_decoder(CoreState *state, const Setup *setup) {
  close_decoder(state);
  if (state->faad.arena.capacity < kArenaBytes) return AACPD_ERROR_MEMALLOC;
  state->faad.sbrPolicy = setup->sbrPolicy;
  state->faad.sbrSeen = 0;
  state->faad.sbrElements = 0;

  state->decoder = NeAACDecOpen();
  if (!state->decoder) return AACPD_ERROR_MEMALLOC;
  NeAACDecConfigurationPtr faadConfig = NeAACDecGetCurrentConfiguration(state->decoder);
  faadConfig->defObjectType = LC;
  faadConfig->defSampleRate = kSampleRates[setup->samplingIndex];
  faadConfig->outputFormat = faad_format(state->pcmBits);
  faadConfig->downMatrix = 0;
  faadConfig->useOldADTSFormat = 0;
  faadConfig->dontUpSampleImplicitSBR = 1;
  if (!NeAACDecSetConfiguration(state->decoder, faadConfig)) {
    close_decoder(state);
    return AACD_ERROR_INIT;
  }

  AscRequest request = {setup->samplingIndex, setup->channelConfig, setup->pce,
                        setup->sbrPolicy == SBR_SKIP ? 1u : 0u};
  uint8_t asc[ASC_MAX_BYTES];
  uint32_t ascBytes = asc_write(&request, asc);
  unsigned long sampleRate = 0;
  unsigned char channels = 0;
  if (NeAACDecInit2(state->decoder, asc, ascBytes, &sampleRate, &channels) < 0) {
    close_decoder(state);
    return AACD_ERROR_INVALID_HEADER;
  }
  /* FAAD2 fills the sample buffer for its first frame but reports no
     samples while its frame counter is below 2. Starting the counter at 1
     hands that frame out: the first window against zero overlap, as the
     standard decoder delivers it. */
  NeAACDecPostSeekReset(state->decoder, 1);
  state->setup = *setup;
  state->configured = 1;
  return AACD_ERROR_NO_ERROR;
}

/* At pcmBits 16 FAAD2 delivers floats, its 16-bit samples times 2^-15:
   scaled back (exactly, a power of two) they are clipped and rounded as
   FAAD2 rounds its own 16-bit output, but the rounding is inlined
   (-fno-math-errno) and written as a word at once, where FAAD2's 16-bit
   samples would still have to be widened. */
int32_t sample_of_float(float value) {
  float scaled = value * 32768.0f;
  if (scaled > 32767.0f)
    scaled = 32767.0f;
  else if (scaled < -32768.0f)
    scaled = -32768.0f;
  return static_cast<int16_t>(lrintf(scaled));
}

template <bool FromFloat> int32_t word_from(const uint8_t *buffer, uint32_t index) {
  if constexpr (FromFloat) {
    float value;
    memcpy(&value, buffer + 4 * index, 4);
    return sample_of_float(value);
  } else {
    int32_t word;
    memcpy(&word, buffer + 4 * index, 4);
    return word;
  }
}

/* Word i is made from the four bytes at 4 * stride * i, at or after its own
   place, so going forward nothing is overwritten before it is read. A
   stride of 2 keeps the first of the two equal channels FAAD2 gives a mono
   frame. */
template <bool FromFloat> void to_words(uint8_t *buffer, uint32_t count, uint32_t stride) {
#pragma GCC unroll 4
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t word = word_from<FromFloat>(buffer, stride * i);
    memcpy(buffer + 4 * i, &word, 4);
  }
}

/* FAAD2 writes four bytes a sample into the output buffer, the channels of
   the standard configurations in the library's delivery order: floats at
   pcmBits 16, words otherwise. They become the library's words in place. */
void samples_to_words(uint8_t *buffer, uint32_t pcmBits, bool mono, uint32_t count) {
  const uint32_t stride = mono ? 2 : 1;
  if (pcmBits == 16)
    to_words<true>(buffer, count, stride);
  else if (mono)
    to_words<false>(buffer, count, stride);
}

void report_silence(const CoreState *state, FrameInfo *info, int32_t *output) {
  uint32_t channels = state->setup.channels;
  memset(output, 0, kFrameLength * channels * sizeof(int32_t));
  info->sampleRate = kSampleRates[state->setup.samplingIndex];
  info->channels = channels;
  info->frameSamples = kFrameLength;
}

/* Runs FAAD2 over the frame, copied so that FAAD2 sees no byte beyond it. */
void run_faad(CoreState *state, const uint8_t *input, uint32_t bytes, NeAACDecFrameInfo *result,
              int32_t *output) {
  memcpy(state->input, input, bytes);
  memset(state->input + bytes, 0, kInputPadding);
  void *samples = output;
  memset(result, 0, sizeof(*result));
  state->faad.noiseRefused = 0;
  NeAACDecDecode2(state->decoder, result, state->input, bytes, &samples, AACD_OUTPUT_BUFFER_SIZE);
}

/* Decodes with the current set-up; a plain LC set-up that meets SBR data is
   replaced by one that skips SBR, and the frame is decoded again. */
int decode_frame(CoreState *state, const uint8_t *input, uint32_t bytes, NeAACDecFrameInfo *result,
                 int32_t *output) {
  run_faad(state, input, bytes, result, output);
  if (state->faad.sbrSeen && state->setup.sbrPolicy == SBR_REFUSE) {
    Setup setup = state->setup;
    setup.sbrPolicy = SBR_SKIP;
    int error = open_decoder(state, &setup);
    if (error != AACD_ERROR_NO_ERROR) return error;
    run_faad(state, input, bytes, result, output);
  }
  if (state->faad.noiseRefused) return AACD_ERROR_PNS;
  return result->error ? core_error_from_faad(result->error) : AACD_ERROR_NO_ERROR;
}

int prepare(CoreState *state, const HeaderInfo *header, const Frame *frame) {
  Setup wanted;
  int error = wanted_setup(header, frame->kind, &wanted);
  if (error != AACD_ERROR_NO_ERROR) return error;
  if (state->configured && same_setup(&wanted, &state->setup)) return AACD_ERROR_NO_ERROR;
  wanted.sbrPolicy = SBR_REFUSE;
  return open_decoder(state, &wanted);
}

int deliver(const CoreState *state, const NeAACDecFrameInfo *result, FrameInfo *info,
            int32_t *output) {
  uint32_t channels = state->setup.channels;
  uint32_t faadChannels = result->channels;
  bool mono = channels == 1 && faadChannels == 2;
  if (result->samples && faadChannels != channels && !mono) return AACD_ERROR_DATA_CHN;
  uint32_t frames = faadChannels ? static_cast<uint32_t>(result->samples) / faadChannels : 0;
  if (frames > kFrameLength) return AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT;
  samples_to_words(reinterpret_cast<uint8_t *>(output), state->pcmBits, mono, frames * channels);
  info->sampleRate = kSampleRates[state->setup.samplingIndex];
  info->channels = channels;
  info->frameSamples = frames;
  return AACD_ERROR_NO_ERROR;
}

/* The block's three core words tell how much of the arena FAAD2 uses:
   the peak so far, the bytes in use, and the arena's size. */
void publish_arena_use(CoreConfig *config, const CoreState *state) {
  uint32_t *words = config->memRequests[0].coreWords;
  words[0] = state->faad.arena.peak;
  words[1] = state->faad.arena.used;
  words[2] = state->faad.arena.capacity;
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

  FaadScope scope(&state->faad);
  int error = prepare(state, config->headerPtr, &frame);
  if (error != AACD_ERROR_NO_ERROR) return error;
  ElementSetup elements = {state->setup.channelConfig, state->setup.pce};
  error = check_frame(&elements, input, frame.bytes);

  NeAACDecFrameInfo result;
  if (error == AACD_ERROR_NO_ERROR)
    error = decode_frame(state, input, frame.bytes, &result, output);
  if (error == AACD_ERROR_NO_ERROR) error = deliver(state, &result, info, output);
  if (error != AACD_ERROR_NO_ERROR) {
    if (state->configured && error != AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT) {
      report_silence(state, info, output);
    }
    return error;
  }
  if (frame.kind != FRAME_ADTS) {
    uint32_t used = static_cast<uint32_t>(result.bytesconsumed);
    /* A frame always moves the stream on, never beyond the staged bytes. */
    if (used == 0 || used > length) used = frame.bytes;
    info->bitsUsed = clamp_bits(used);
  }
  return AACD_ERROR_NO_ERROR;
}

} // namespace

CORE_EXPORT const char *aacd_decode_versionInfo(void) {
  return "AAC-LC core decoder 1.0 (FAAD2)";
}

CORE_EXPORT int aacd_query_dec_mem(CoreConfig *config) {
  if (!config) return AACPD_ERROR_INVALID_PARAMETERS;
  config->numMemRequests = 1;
  memset(&config->memRequests[0], 0, sizeof(config->memRequests[0]));
  config->memRequests[0].size = ARENA_ALIGN - 1 + kStateBytes + kArenaBytes;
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
  uint32_t stateEnd = state_offset(block->base) + kStateBytes;
  arena_init(&state->faad.arena, static_cast<uint8_t *>(block->base) + stateEnd,
             block->size - stateEnd);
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
  int result = decode_checked(config, state, info, output, input, length);
  publish_arena_use(config, state);
  return result;
}
