#include "frame_check.h"

#include "aacd_codes.h"
#include "asc.h"

namespace {

/* Syntactic element ids of raw_data_block (14496-3, Table 4.85). */
enum : uint32_t { ID_SCE = 0, ID_CPE = 1, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };

/* Reads most significant bit first; bits past the end read as zero and
   mark the reader as overrun. */
struct FrameBits {
  const uint8_t *data;
  uint32_t bytes;
  uint32_t position; /* in bits */
  bool overrun;
};

uint32_t read_bits(FrameBits *bits, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t byte = bits->position >> 3;
    uint32_t bit = 0;
    if (byte < bits->bytes) {
      bit = (bits->data[byte] >> (7 - (bits->position & 7))) & 1u;
      bits->position += 1;
    } else {
      bits->overrun = true;
    }
    value = (value << 1) | bit;
  }
  return value;
}

void skip_bytes(FrameBits *bits, uint32_t count) {
  uint64_t end = bits->position + static_cast<uint64_t>(count) * 8;
  if (end > static_cast<uint64_t>(bits->bytes) * 8) {
    bits->position = bits->bytes * 8;
    bits->overrun = true;
  } else {
    bits->position = static_cast<uint32_t>(end);
  }
}

/* data_stream_element (14496-3, 4.4.2.7); FAAD2 aligns to bytes from the
   start of the frame, as the frame is handed to it. */
void skip_dse(FrameBits *bits) {
  read_bits(bits, 4); // element_instance_tag
  uint32_t align = read_bits(bits, 1);
  uint32_t count = read_bits(bits, 8);
  if (count == 255) count += read_bits(bits, 8);
  if (align && (bits->position & 7)) read_bits(bits, 8 - (bits->position & 7));
  skip_bytes(bits, count);
}

/* fill_element (14496-3, 4.4.2.8). */
void skip_fil(FrameBits *bits) {
  uint32_t count = read_bits(bits, 4);
  if (count == 15) count += read_bits(bits, 8) - 1;
  skip_bytes(bits, count);
}

/* The first element that is not a data stream or fill element. */
uint32_t leading_element(FrameBits *bits) {
  for (;;) {
    uint32_t id = read_bits(bits, 3);
    if (bits->overrun) return ID_END;
    if (id == ID_DSE) {
      skip_dse(bits);
    } else if (id == ID_FIL) {
      skip_fil(bits);
    } else {
      return id;
    }
  }
}

bool elements_match(FrameBits *bits, const EleList *list, uint32_t count) {
  bool same = true;
  for (uint32_t i = 0; i < count; ++i) {
    same &= read_bits(bits, 1) == pce_field(list->flags[i], 1);
    same &= read_bits(bits, 4) == pce_field(list->tags[i], 4);
  }
  return same;
}

/* Whether an in-band program_config_element (14496-3, 4.4.1.1) places the
   channels as the set-up's does. FAAD2 takes it over as its channel map
   while the set-up's own PCE is in force, and then writes channel numbers
   from it into a table of 64 entries without a bound. */
bool pce_matches(FrameBits *bits, const ProgConfig *pce) {
  read_bits(bits, 4 + 2 + 4); // element_instance_tag, object_type, sampling index
  uint32_t front = read_bits(bits, 4);
  uint32_t side = read_bits(bits, 4);
  uint32_t back = read_bits(bits, 4);
  uint32_t lfe = read_bits(bits, 2);
  read_bits(bits, 3 + 4); // assoc data and coupling counts
  if (read_bits(bits, 1)) read_bits(bits, 4);
  if (read_bits(bits, 1)) read_bits(bits, 4);
  if (read_bits(bits, 1)) read_bits(bits, 3);
  if (front != pce_field(pce->front.count, 4) || side != pce_field(pce->side.count, 4) ||
      back != pce_field(pce->back.count, 4) || lfe != pce_field(pce->lfe.count, 2)) {
    return false;
  }
  bool same = elements_match(bits, &pce->front, front) && elements_match(bits, &pce->side, side) &&
              elements_match(bits, &pce->back, back);
  for (uint32_t i = 0; i < lfe; ++i) same &= read_bits(bits, 4) == pce_field(pce->lfe.tags[i], 4);
  return same && !bits->overrun;
}

uint32_t first_channel_element(const ElementSetup *setup) {
  if (!setup->pce) return setup->channelConfig == 2 ? ID_CPE : ID_SCE;
  const EleList *lists[] = {&setup->pce->front, &setup->pce->side, &setup->pce->back};
  for (const EleList *list : lists) {
    if (pce_field(list->count, 4) > 0) return pce_field(list->flags[0], 1) ? ID_CPE : ID_SCE;
  }
  return ID_SCE;
}

} // namespace

int check_frame(const ElementSetup *setup, const uint8_t *frame, uint32_t bytes) {
  FrameBits bits = {frame, bytes, 0, false};
  uint32_t id = leading_element(&bits);
  if (id == ID_PCE) {
    /* Without a PCE set-up FAAD2 parses an in-band PCE and ignores it. */
    if (setup->pce && !pce_matches(&bits, setup->pce)) return AACD_ERROR_PROG_CONFIG;
    return AACD_ERROR_NO_ERROR;
  }
  /* FAAD2 misbehaves when a frame's elements do not match its set-up; a
     frame whose first channel element cannot belong to it is refused. */
  if (id != ID_END && id != first_channel_element(setup)) return AACD_ERROR_DATA_CHN;
  return AACD_ERROR_NO_ERROR;
}
