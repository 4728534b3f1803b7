/*
 * Serialises an AscRequest into a bit-packed AudioSpecificConfig for AAC LC, optionally with SBR
 * signalled up front and a program config element at the end. asc_write clears the buffer and
 * passes one BitWriter through the put_ helpers, whose call order is the bit layout itself.
 * pce_field clips counts both where they are written and where lists are walked, so the two agree.
 */
#include "asc.h"

#include <string.h>

namespace {

enum : uint32_t {
  AOT_AAC_LC = 2,
  AOT_SBR = 5,
  // The element's 2-bit profile field numbers LC as 1, while the audio object type above is 2.
  PCE_LC_PROFILE = 1,
};

struct BitWriter {
  uint8_t *out;
  uint32_t bits; /* bits written so far */
};

// Writes the low count bits of value, highest first. Bits are only ORed in, so the buffer must
// start zeroed. At the end of the buffer the position stays put and further bits are dropped.
void put_bits(BitWriter *writer, uint32_t value, uint32_t count) {
  for (uint32_t i = count; i > 0; --i) {
    uint32_t bit = (value >> (i - 1)) & 1u;
    uint32_t index = writer->bits >> 3;
    if (index >= ASC_MAX_BYTES) return;
    writer->out[index] =
        static_cast<uint8_t>(writer->out[index] | (bit << (7 - (writer->bits & 7))));
    writer->bits += 1;
  }
}

void put_elements(BitWriter *writer, const EleList *list, uint32_t countWidth) {
  // The same clipping as the count field in put_pce, so the entries match the count a parser
  // reads. Four bits give at most 15 entries, 5 bits each.
  uint32_t count = pce_field(list->count, countWidth);
  for (uint32_t i = 0; i < count && i < 16; ++i) {
    put_bits(writer, pce_field(list->flags[i], 1), 1);
    put_bits(writer, pce_field(list->tags[i], 4), 4);
  }
}

void put_tags(BitWriter *writer, const EleList *list, uint32_t countWidth) {
  uint32_t count = pce_field(list->count, countWidth);
  for (uint32_t i = 0; i < count && i < 16; ++i) put_bits(writer, pce_field(list->tags[i], 4), 4);
}

void put_mixdown(BitWriter *writer, const Mixdown *mixdown, uint32_t indexWidth) {
  put_bits(writer, mixdown->present ? 1 : 0, 1);
  if (mixdown->present) put_bits(writer, pce_field(mixdown->index, indexWidth), indexWidth);
}

/* program_config_element (14496-3, 4.4.1.1), without comment. */
void put_pce(BitWriter *writer, const ProgConfig *pce, uint32_t samplingIndex) {
  put_bits(writer, pce_field(pce->elementTag, 4), 4);
  put_bits(writer, PCE_LC_PROFILE, 2);
  put_bits(writer, samplingIndex, 4);
  // All six counts come before any list, because a parser needs them to know how many entries
  // follow.
  put_bits(writer, pce_field(pce->front.count, 4), 4);
  put_bits(writer, pce_field(pce->side.count, 4), 4);
  put_bits(writer, pce_field(pce->back.count, 4), 4);
  put_bits(writer, pce_field(pce->lfe.count, 2), 2);
  put_bits(writer, pce_field(pce->assocData.count, 3), 3);
  put_bits(writer, pce_field(pce->cc.count, 4), 4);
  put_mixdown(writer, &pce->monoMixdown, 4);
  put_mixdown(writer, &pce->stereoMixdown, 4);
  put_bits(writer, pce->matrixMixdown.present ? 1 : 0, 1);
  if (pce->matrixMixdown.present) {
    put_bits(writer, pce_field(pce->matrixMixdown.index, 2), 2);
    put_bits(writer, pce_field(pce->matrixMixdown.pseudoSurround, 1), 1);
  }
  put_elements(writer, &pce->front, 4);
  put_elements(writer, &pce->side, 4);
  put_elements(writer, &pce->back, 4);
  put_tags(writer, &pce->lfe, 2);
  put_tags(writer, &pce->assocData, 3);
  put_elements(writer, &pce->cc, 4);
  // Only the position moves, so the skipped bits keep the zeros from asc_write: 41 becomes 48, and
  // 48 stays.
  writer->bits = (writer->bits + 7) & ~7u; /* byte_alignment, from the start of the config */
  put_bits(writer, 0, 8);                  /* comment_field_bytes */
}

} // namespace

// Keeps the low width bits, so 18 in 4 bits gives 2 and -1 gives 15; width must be below 32.
uint32_t pce_field(int32_t value, uint32_t width) {
  return static_cast<uint32_t>(value) & ((1u << width) - 1);
}

uint32_t asc_write(const AscRequest *request, uint8_t *out) {
  memset(out, 0, ASC_MAX_BYTES);
  BitWriter writer = {out, 0};
  // Configuration 0 tells the decoder to take the layout from the program config element, so a
  // given pce overrides the requested number.
  uint32_t channelConfig = request->pce ? 0 : request->channelConfig;
  if (request->sbrAtCoreRate) {
    /* Hierarchical signalling; an extension rate equal to the core rate
       keeps the output at the core rate. */
    put_bits(&writer, AOT_SBR, 5);
    put_bits(&writer, request->samplingIndex, 4);
    put_bits(&writer, channelConfig, 4);
    put_bits(&writer, request->samplingIndex, 4);
    put_bits(&writer, AOT_AAC_LC, 5);
  } else {
    // With sampling index 4 and 2 channels, the bits 00010 0100 0010 and the three zeros below
    // make the bytes 0x12 0x10.
    put_bits(&writer, AOT_AAC_LC, 5);
    put_bits(&writer, request->samplingIndex, 4);
    put_bits(&writer, channelConfig, 4);
  }
  /* GASpecificConfig: 1024-sample frames, no core coder, no extension. */
  put_bits(&writer, 0, 3);
  if (request->pce) put_pce(&writer, request->pce, request->samplingIndex);
  return (writer.bits + 7) >> 3; /* put_bits stops at ASC_MAX_BYTES */
}

uint32_t pce_channel_count(const ProgConfig *pce) {
  const EleList *lists[] = {&pce->front, &pce->side, &pce->back};
  uint32_t channels = 0;
  for (const EleList *list : lists) {
    uint32_t count = pce_field(list->count, 4);
    // A set flag marks a channel pair. Front flags 0 and 1, one back pair and one LFE give 1 + 2 +
    // 2 + 1 = 6; coupling and data elements add nothing.
    for (uint32_t i = 0; i < count && i < 16; ++i) channels += list->flags[i] ? 2 : 1;
  }
  return channels + pce_field(pce->lfe.count, 2);
}
