#include "faad_hooks.h"

#include <stdarg.h>
#include <stdio.h>

/* The instance whose core call is running on this thread; NULL between calls.
   The only mutable object of the core outside the instances' blocks. */
static __thread FaadContext *tl_context;

FaadScope::FaadScope(FaadContext *context) {
  tl_context = context;
}

FaadScope::~FaadScope() {
  tl_context = nullptr;
}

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
}
