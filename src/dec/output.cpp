// The PCM output: default channel layouts, output-format tracking with the host's layouts, and
// the packing of the core's sample words.
#include "dec/output.h"

#include "aacd_codes.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#define AACD_PACK_SSE2 1
#endif

// Default channel layouts: the order in which the core delivers channels.
static const uint32_t aacd_1channel_layout[] = {7};
static const uint32_t aacd_2channel_layout[] = {1, 2};
static const uint32_t aacd_3channel_layout[] = {7, 1, 2};
static const uint32_t aacd_4channel_layout[] = {7, 8, 9, 3};
static const uint32_t aacd_5channel_layout[] = {7, 1, 2, 4, 5};
static const uint32_t aacd_6channel_layout[] = {7, 1, 2, 4, 5, 6};
static const uint32_t aacd_8channel_layout[] = {7, 8, 9, 10, 11, 4, 5, 6};

extern const uint32_t *const aacd_channel_layouts[AACD_MAX_OUTPUT_CHANNELS + 1] = {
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

bool has_default_layout(uint32_t n) {
  return n <= AACD_MAX_OUTPUT_CHANNELS && aacd_channel_layouts[n] != NULL;
}

// Output-format tracking.

// Takes the host's layout for n channels as the channel map. It is consulted while no host
// map is in force, and also when a frame brings a new channel count, since a map in force
// describes the old count only; without a layout for the new count the default order applies.
// 1 when the table does not cover n channels.
static int apply_host_layout(AACDecInstance *dec, uint32_t n) {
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
  if (n >= 3 && format->mapFromHost == 0 && has_default_layout(n)) {
    memcpy(format->channelMap, aacd_channel_layouts[n], n * sizeof(uint32_t));
    memcpy(dec->announcedMap, aacd_channel_layouts[n], n * sizeof(uint32_t));
  }
  return AACDEC_FORMAT_CHANGED;
}

// PCM packing.

// Source channel of every output position; 0 when some output code is not in the layout.
static int find_sources(const OutputFormat *format, int channels, int *sources) {
  const uint32_t *layout =
      channels <= AACD_MAX_OUTPUT_CHANNELS ? aacd_channel_layouts[channels] : NULL;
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
  int32_t frame[AACD_MAX_OUTPUT_CHANNELS];
  for (int f = 0; f < total; f += channels) {
    for (int k = 0; k < channels; k++)
      frame[k] = read_sample<CoreBits, OutBits>(in, f + sources[k]);
    for (int k = 0; k < channels; k++) write_sample<OutBits>(out, f + k, frame[k]);
  }
}

#ifdef AACD_PACK_SSE2
// Four words sign-extended from CoreBits and scaled to OutBits, as read_sample does: the
// significant bits moved to the top, then arithmetically down to OutBits.
template <int CoreBits, int OutBits>
__attribute__((target("sse2"))) static inline __m128i read_samples_sse2(const uint8_t *words) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
  return _mm_srai_epi32(_mm_slli_epi32(w, 32 - CoreBits), 32 - OutBits);
}

// The straight loop in SSE2, sixteen bytes of words read before any byte of their samples is
// written; the reordering and the last few samples go through pack. A host may call with the
// stack at any 4-byte alignment: the function aligns its own frame for what it spills.
template <int CoreBits, int OutBits>
__attribute__((target("sse2"), force_align_arg_pointer)) static void
pack_sse2(const uint8_t *in, uint8_t *out, int total, int channels, const int *sources) {
  int i = 0;
  if (sources == NULL) {
    if constexpr (OutBits == 16) {
      for (; i + 8 <= total; i += 8) {
        const __m128i low = read_samples_sse2<CoreBits, 16>(in + 4 * i);
        const __m128i high = read_samples_sse2<CoreBits, 16>(in + 4 * i + 16);
        // In 16-bit range already: the saturation never applies.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(low, high));
      }
    } else if constexpr (OutBits == 24) {
      const int32_t low3 = 0x00FFFFFF;
      for (; i + 4 <= total; i += 4) {
        const __m128i v = read_samples_sse2<CoreBits, 24>(in + 4 * i);
        // Sample k's three low bytes, from byte 4k to byte 3k.
        const __m128i s0 = _mm_and_si128(v, _mm_set_epi32(0, 0, 0, low3));
        const __m128i s1 = _mm_srli_si128(_mm_and_si128(v, _mm_set_epi32(0, 0, low3, 0)), 1);
        const __m128i s2 = _mm_srli_si128(_mm_and_si128(v, _mm_set_epi32(0, low3, 0, 0)), 2);
        const __m128i s3 = _mm_srli_si128(_mm_and_si128(v, _mm_set_epi32(low3, 0, 0, 0)), 3);
        const __m128i packed = _mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * i), packed);
        const uint32_t last = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        memcpy(out + 3 * i + 8, &last, 4);
      }
    } else {
      for (; i + 4 <= total; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i),
                         read_samples_sse2<CoreBits, 32>(in + 4 * i));
    }
  }
  pack<CoreBits, OutBits>(in + 4 * i, out + OutBits / 8 * i, total - i, channels, sources);
}
#endif

typedef void (*PackFunction)(const uint8_t *, uint8_t *, int, int, const int *);

// By core width, then output width; the plain ones, then those that use SSE2.
static const PackFunction kPackers[][3][3] = {
    {
        {pack<16, 16>, pack<16, 24>, pack<16, 32>},
        {pack<24, 16>, pack<24, 24>, pack<24, 32>},
        {pack<32, 16>, pack<32, 24>, pack<32, 32>},
    },
#ifdef AACD_PACK_SSE2
    {
        {pack_sse2<16, 16>, pack_sse2<16, 24>, pack_sse2<16, 32>},
        {pack_sse2<24, 16>, pack_sse2<24, 24>, pack_sse2<24, 32>},
        {pack_sse2<32, 16>, pack_sse2<32, 24>, pack_sse2<32, 32>},
    },
#endif
};

uint32_t pack_cpu_features(void) {
#ifdef AACD_PACK_SSE2
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) != 0) return AACD_CPU_SSE2;
#endif
  return 0;
}

void pack_samples(AACDecInstance *dec, const int32_t *input, void *output, int samples,
                  int channels) {
  if (samples <= 0 || channels <= 0 || samples > INT32_MAX / channels) return;
  int sources[AACD_MAX_OUTPUT_CHANNELS];
  if (dec->outputFormat.mapFromHost == 1 && !find_sources(&dec->outputFormat, channels, sources))
    dec->outputFormat.mapFromHost = 0;
  // A layout in the delivery order needs no reordering: the packer's straight loop.
  bool reorder = dec->outputFormat.mapFromHost == 1;
  if (reorder) {
    reorder = false;
    for (int c = 0; c < channels; c++) reorder = reorder || sources[c] != c;
  }
  const int core = width_index(dec->coreConfig.pcmBits), out = width_index(dec->depth);
  if (core == 2 && out == 2 && !reorder) { // the words are the samples already
    if (output != input) memmove(output, input, (size_t)samples * channels * 4);
    return;
  }
#ifdef AACD_PACK_SSE2
  const int set = (dec->cpuFeatures & AACD_CPU_SSE2) != 0;
#else
  const int set = 0;
#endif
  kPackers[set][core][out](reinterpret_cast<const uint8_t *>(input), static_cast<uint8_t *>(output),
                           samples * channels, channels, reorder ? sources : NULL);
}
