#include "faad_hooks.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The instance whose core call is running on this thread; NULL between calls.
   The only mutable object of the core outside the instances' blocks. */
static __thread FaadContext *tl_context;

FaadScope::FaadScope(FaadContext *context) {
  tl_context = context;
}

FaadScope::~FaadScope() {
  tl_context = nullptr;
}

namespace {

/* The leading fields of FAAD2 2.10's ic_stream, laid out as in its structs.h;
   none of them depends on FAAD2's build options. */
struct FaadIcsHead {
  uint8_t maxSfb;
  uint8_t numSwb;
  uint8_t numWindowGroups;
  uint8_t numWindows;
  uint8_t windowSequence;
  uint8_t windowGroupLength[8];
  uint8_t windowShape;
  uint8_t scaleFactorGrouping;
  uint16_t sectSfbOffset[8][120];
  uint16_t swbOffset[52];
  uint16_t swbOffsetMax;
  uint8_t sectCb[8][120];
  uint16_t sectStart[8][120];
  uint16_t sectEnd[8][120];
  uint8_t sfbCb[8][120];
};

static_assert(offsetof(FaadIcsHead, sfbCb) == 6842, "sfb_cb where FAAD2 2.10 places it");

const uint8_t kNoiseCodebook = 13;

/* Whether every band pns_decode fills lies inside the spectrum. It steps
   through the windows by the first channel's grouping and takes the second
   channel's bands at those windows, so in a pair without a common window,
   short windows first and a long one second, a long band can land past the
   end of the spectrum, which lies on FAAD2's stack. */
bool noise_bands_fit(const FaadIcsHead *first, const FaadIcsHead *second, uint32_t frameLength) {
  /* With the same windows in both channels every band lies in its own window, where FAAD2's
     band tables place it. */
  uint32_t groups = first->numWindowGroups < 8 ? first->numWindowGroups : 8;
  if (!second || (second->numWindowGroups == first->numWindowGroups &&
                  memcmp(second->windowGroupLength, first->windowGroupLength, groups) == 0)) {
    return true;
  }
  const FaadIcsHead *channels[] = {first, second};
  uint32_t window = 0;
  for (uint32_t g = 0; g < first->numWindowGroups; ++g) {
    for (uint32_t b = 0; b < first->windowGroupLength[g]; ++b, ++window) {
      uint32_t windowStart = window * (frameLength / 8);
      for (uint32_t sfb = 0; sfb < first->maxSfb; ++sfb) {
        for (const FaadIcsHead *ics : channels) {
          if (!ics || ics->sfbCb[g][sfb] != kNoiseCodebook) continue;
          uint32_t start = ics->swbOffset[sfb];
          uint32_t end = ics->swbOffset[sfb + 1];
          if (end > ics->swbOffsetMax) end = ics->swbOffsetMax;
          if (end < start || windowStart + end > frameLength) return false;
        }
      }
    }
  }
  return true;
}

} // namespace

extern "C" {

void *__wrap_malloc(size_t size) {
  if (!tl_context || size > UINT32_MAX) return nullptr;
  return arena_alloc(&tl_context->arena, static_cast<uint32_t>(size));
}

void __wrap_free(void *pointer) {
  if (tl_context) arena_free(&tl_context->arena, pointer);
}

int __wrap___fprintf_chk(FILE *, int, const char *, ...) {
  return 0;
}

size_t __wrap_fwrite(const void *, size_t, size_t, FILE *) {
  return 0;
}

void *__real_sbrDecodeInit(uint16_t frameLength, uint8_t elementId, uint32_t sampleRate,
                           uint8_t downSampled);

void *__wrap_sbrDecodeInit(uint16_t frameLength, uint8_t elementId, uint32_t sampleRate,
                           uint8_t downSampled) {
  FaadContext *context = tl_context;
  if (!context) return nullptr;
  if (context->sbrPolicy == SBR_REFUSE) {
    context->sbrSeen = 1;
    return nullptr;
  }
  if (context->sbrElements >= MAX_SBR_ELEMENTS) return nullptr;
  context->sbrElements += 1;
  return __real_sbrDecodeInit(frameLength, elementId, sampleRate, downSampled);
}

/* FAAD2's bit reader, moved only through its own functions. */
struct bitfile;
uint32_t faad_get_processed_bits(bitfile *ld);
void faad_resetbits(bitfile *ld, int bits);

/* An SBR payload (cnt bytes from the current bit) is passed over unread: only
   the skipped synthesis would use it, and FAAD2's parser of it reads past its
   time border table on some envelope grids and lets a PS header give a mono
   element a second output channel. */
uint8_t __wrap_sbr_extension_data(bitfile *ld, void *, uint16_t cnt, uint8_t) {
  faad_resetbits(ld, static_cast<int>(faad_get_processed_bits(ld) + 8u * cnt));
  return 0;
}

/* SBR synthesis: the LC samples stay in place. */
uint8_t __wrap_sbrDecodeSingleFrame(void *, void *, uint8_t, uint8_t) {
  return 0;
}

uint8_t __wrap_sbrDecodeCoupleFrame(void *, void *, void *, uint8_t, uint8_t) {
  return 0;
}

uint8_t __wrap_sbrDecodeSingleFramePS(void *, void *, void *, uint8_t, uint8_t) {
  return 0;
}

void __real_pns_decode(void *icsLeft, void *icsRight, float *specLeft, float *specRight,
                       uint16_t frameLength, uint8_t channelPair, uint8_t objectType, uint32_t *r1,
                       uint32_t *r2);

void __wrap_pns_decode(void *icsLeft, void *icsRight, float *specLeft, float *specRight,
                       uint16_t frameLength, uint8_t channelPair, uint8_t objectType, uint32_t *r1,
                       uint32_t *r2) {
  if (!noise_bands_fit(static_cast<const FaadIcsHead *>(icsLeft),
                       static_cast<const FaadIcsHead *>(icsRight), frameLength)) {
    if (tl_context) tl_context->noiseRefused = 1;
    return;
  }
  __real_pns_decode(icsLeft, icsRight, specLeft, specRight, frameLength, channelPair, objectType,
                    r1, r2);
}
}
